// What the printer needs from subsystems built on top of the kernel. Each hook
// is null until its subsystem installs it; with a null hook the printer falls
// back to a plain form that needs nothing outside the kernel (see each hook).
#pragma once

#include "object.h"

namespace kernel {

// Offers a structure (a FUNCTION term) or a database to the `lprint` method of
// its class. Returns true when a method existed and printed the value. The
// printer itself zeroes `printlevel` around the call for FUNCTION terms.
// Null: no value has a method, every value prints in its plain form.
extern bool (*PrintMethodHook)(ALGEB value);

// What a three-word LOCAL (a local of a lexically enclosing procedure) stands
// for now: the evaluator's lexical lookup through the active frames, which
// gives the local's NAME. The printer prints it at the level of a LOCAL.
// Null: the name from the enclosing procedure's own locals, which is what the
// lookup gives when no frame runs that procedure.
extern ALGEB (*LexicalLocalHook)(ALGEB local);

// The value held by a COMPRESSED object.
// Null: the object prints as a value that cannot be printed.
extern ALGEB (*DecompressHook)(ALGEB compressed);

// The 1-based number of the entry of database db that holds byte offset off
// (0 when off lies before the first entry).
// Null (or SearchTagHook null): texts inside the database print as strings.
extern long (*EntryNumberHook)(ALGEB db, unsigned long off);

// The contents of the first <tag>...</tag> of the n bytes at text, as a TEXT
// (a view into text when longer than one character); the empty string when
// there is no such tag.
// Null (or EntryNumberHook null): texts inside the database print as strings.
extern ALGEB (*SearchTagHook)(const char* tag, const char* text, long n);

}  // namespace kernel
