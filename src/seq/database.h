// Loading a sequence database (built-in 151) with its side files, and the
// entry that holds an offset of its text.
//
// A loaded database owns three blocks beside its object: its text (a store
// text, or the mapped file when a valid entry map spared the scan), its entry
// offsets (a store text holding the array) and its index (the mapped index
// file). The collector keeps each alive while any database object refers to
// it, so a copy of a database shares them, and frees them with the last one.
#pragma once

#include <cstdint>

#include "kernel/object.h"
#include "kernel/records.h"

namespace seq {

// Databases of at least this many characters get an entry map (the option
// mapsize of set).
extern long mapsize;
// Databases larger than this many bytes keep 64-bit offsets. Tests lower it
// to load small files with the wide layout.
extern uint64_t DbOffset32Limit;

// Loads the database file named by filename (a string or a name), builds or
// maps its side files, assigns it to DB and returns it. A file that DB already
// holds is returned as it is.
kernel::ALGEB ReadDb(kernel::ALGEB filename);

// The 1-based number of the entry of db that holds offset off: 0 before the
// first entry, TotEntries from the start of the last one on.
long EntryNumberAt(const kernel::DatabaseRec* db, uint64_t off);
// The entry of db (a database object) that holds x: an integer offset (a
// negative one gives 0), or a string whose characters lie in db's text.
// Raises "invalid first argument for GetEntryNumber".
long GetEntryNumber(kernel::ALGEB x, kernel::ALGEB db);
// The offset of the characters of x (a string, or a name made one) in the
// text of db. Raises "string is not in the database".
long GetOffset(kernel::ALGEB x, kernel::ALGEB db);

// The database an optional argument names, else the value of DB. Raises "DB
// must be assigned a database".
kernel::ALGEB DatabaseOf(kernel::ALGEB given);

// The option mapsize of set: an integer, the old value returned.
kernel::ALGEB SetMapsize(kernel::ALGEB v, bool bare);

}  // namespace seq
