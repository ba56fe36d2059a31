// Texts: inline strings, views into characters owned elsewhere (another text,
// the one-character table, a mapped file), and the search for the owner of any
// character address that the collector needs to keep views' owners alive.
//
// Invariant: in an inline text, the word after the word holding the
// terminating NUL points back to the text's header.
#pragma once

#include <csignal>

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
// Whether x is a NAME or a TEXT spelled exactly as word (false for any other value).
bool spelled(ALGEB x, const char* word);
// The TEXT owning the character at p, or 0.
ALGEB FindTextHead(const char* p);
// Maps len bytes of fd read-only; the view is kept in Mapped.
ALGEB NewMapped(int fd, long len);
// Unmaps the file of Mapped[slot] and frees the slot (the collector's job).
void UnmapSlot(int slot);

// A mapped file truncated on disk after it was mapped faults (SIGBUS) where
// it is read past its new end. The handler NewMapped installs puts zero pages
// in place of the part lost, so that the read goes on and sees zeros, and
// counts the fault in MappedFaults; CheckMappedFiles then turns it into a
// language error. (A file rewritten in place without shrinking is read as it
// now stands: nothing faults, so nothing tells.)
extern volatile sig_atomic_t MappedFaults;
// Raises "a file mapped for a database was truncated or rewritten on disk:
// load the database again" once after each fault.
void ReportMappedFault();
inline void CheckMappedFiles() {
  if (MappedFaults != 0) ReportMappedFault();
}
// Whether the mapped view holding p lost part of its file since it was mapped.
bool MappedFileShrank(const char* p);
// Empties the cache of owners found by long scans (every collection does).
void ClearTextHeads();
// Builds the one-character table and its views (start-up).
void InitOneChars();

}  // namespace kernel
