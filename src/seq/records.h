// The sequence code's side of the domain records (layouts in
// kernel/records.h): the two accessors of a database's offset arrays, the
// database's field selections, and a constructor of Match records.
//
// A database holds two arrays of character offsets into its text, each either
// 32-bit or 64-bit as the database holds them (DB_Is64): the entry offsets,
// always in this machine's byte order, and the suffix index, which a file
// written on another machine may hold in the opposite byte order (PatSwap 1).
// Every read and write of either array goes through the accessors below.
#pragma once

#include <cstdint>

#include "kernel/object.h"
#include "kernel/records.h"

namespace seq {

constexpr uint8_t PAT_EMPTY = 123;  // PatSwap of a database without an index
constexpr long MAXSEQLEN = 100010;  // the longest sequence an alignment takes

// The database keeps 64-bit offsets (entry offsets and index alike).
inline bool DB_Is64(const kernel::DatabaseRec* db) { return db->EntryOffset == nullptr; }

// Entry offset k (0-based, 0..TotEntries): never swapped.
uint64_t EntryOffsetAt(const kernel::DatabaseRec* db, uint64_t k);
void SetEntryOffset(kernel::DatabaseRec* db, uint64_t k, uint64_t offset);

// Index element k (0-based, below TotAA), swapped when PatSwap is 1. A
// swapped 64-bit index is "Fixme swap64"; an element that is no offset into
// the text (TotChars or more) is "index file is corrupt". Both are language
// errors; a database without an index is "invalid selector for database".
uint64_t PatAt(const kernel::DatabaseRec* db, uint64_t k);
// Stores offset as index element k in the index's byte order.
void SetPat(kernel::DatabaseRec* db, uint64_t k, uint64_t offset);

// The selections DB[FileName], DB[string], DB[string, k], DB[TotChars],
// DB[TotEntries], DB[TotAA], DB[type], DB[entry, k] and DB[Pat, k] over the
// index sequence t from position i; the walk goes on in the selected value
// where more indices follow. val must be 0: databases take no assignment.
kernel::ALGEB DatabaseSel(kernel::ALGEB db, kernel::ALGEB t, long i, kernel::ALGEB val);

// The characters of the text that holds the character at offset off from the
// start of db's text: db's own text, or one live text of the store (a query
// given as a string). False when no text holds it.
struct TextSpan {
  const char* start;
  const char* end;
};
bool TextSpanAt(const kernel::DatabaseRec* db, long off, TextSpan& span);
// A stretch of a Match: len >= 1 characters from offset off, all inside one
// text as TextSpanAt finds it.
bool StretchValid(const kernel::DatabaseRec* db, long off, long len);

// The offset of the character at p from text, as a Match holds it: an address
// difference, wrapping as an integer when p lies in another text.
inline long TextOffset(const char* p, const char* text) {
  return static_cast<long>(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(text));
}

// The character at offset off from text: the inverse of TextOffset.
inline const char* TextAt(const char* text, long off) {
  return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(text) + static_cast<uintptr_t>(off));
}

// A new Match with every field given.
kernel::ALGEB NewMatch(double sim, long offset1, long offset2, float pam, float variance, int32_t length1,
                       int32_t length2);
// The Match of the seven fields t[1..7] in the order Sim, Offset1, Offset2,
// PamNumber, PamVariance, Length1, Length2: numbers, offsets rounded to
// integers, lengths that fit their fields; refused like MatchCons's
// arguments, by position. No database is needed.
kernel::ALGEB MatchFromFields(kernel::ALGEB t);
// A new Match from the argument sequence t (2, 3, 5, 6 or 7 arguments) of
// offsets, or sequences in the database of DB, and scores.
kernel::ALGEB MatchCons(kernel::ALGEB t);

}  // namespace seq
