// Texts: inline strings, views into characters owned elsewhere (another text,
// the one-character table, a mapped file), and the search for the owner of any
// character address that the collector needs to keep views' owners alive.
//
// Invariant: in an inline text, the word after the word holding the
// terminating NUL points back to the text's header.
#pragma once

#include "object.h"

namespace kernel {

constexpr int MAXMAPPED = 256;
constexpr int MAXTextHeads = 10;

extern char OneChars[256];      // character i at position i
extern ALGEB OneChar[256];      // views of length 1 on OneChars; entry 0 is the empty string
extern ALGEB Mapped[MAXMAPPED]; // views of whole mapped files, or 0
// Counts the characters written into texts in place: caches of what texts
// hold compare it to know that they may be stale.
extern unsigned long TextWrites;

// An inline text for len characters, all zero.
ALGEB NewText(long len);
// An inline text holding a copy of len characters.
ALGEB NewTextOf(const char* s, long len);
// A 3-word view of len characters at p.
ALGEB NewView(const char* p, long len);
// The text of a NUL-terminated string (shared entries for lengths 0 and 1).
ALGEB CreateString(const char* s);
// The TEXT owning the character at p, or 0.
ALGEB FindTextHead(const char* p);
// Maps len bytes of fd read-only; the view is kept in Mapped.
ALGEB NewMapped(int fd, long len);
// Unmaps the file of Mapped[slot] and frees the slot (the collector's job).
void UnmapSlot(int slot);
// Empties the cache of owners found by long scans (every collection does).
void ClearTextHeads();
// Builds the one-character table and its views (start-up).
void InitOneChars();

}  // namespace kernel
