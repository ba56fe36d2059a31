// Searches over a string of bytes: exact search with and without regard to
// case, the contents of a tag, and the first occurrence of a pattern with at
// most k errors. Positions are 0-based byte offsets into the text searched.
#pragma once

#include <cstdint>

#include "seq/suffixsort.h"

namespace seq {

// The first occurrence of the m bytes of pat in the n bytes of text, or -1;
// 0 when m <= 0.
long CaseSearchString(const char* pat, long m, const char* text, long n);
// The same with the letters A to Z read as a to z on both sides
// (Boyer-Moore-Horspool).
long SearchString(const char* pat, long m, const char* text, long n);

// The contents of the first "<tag>" of text up to the next "</tag>" after it:
// true with their offset and length, false when either tag is missing. A tag
// longer than MAXTAGLEN is "SGML tag too long to search".
constexpr long MAXTAGLEN = 250;
bool FindTagContents(const char* tag, long taglen, const char* text, long n, long* start, long* len);

// ---- approximate search ------------------------------------------------------------

// The start of the first match of the m bytes of pat in the n bytes of text
// with at most k errors (substitutions; with indels also insertions and
// deletions), or -1; the scan begins at text offset start. Letters match
// either case. k must be 1..254 and 0 < m < 1000 with k < m. The column
// automaton calls poll whenever it computes a transition.
long ApproxSearch(const char* pat, long m, const char* text, long n, int k, bool indels, long start, PollFn poll);

// ApproxSearchString's argument checks and cache around ApproxSearch. text_id
// identifies the text object searched (the cache forgets every entry at each
// collection and at each in-place character write). Raises "maximum number
// of errors should be positive", "number of allowed errors is too large" and
// "pattern too long".
long ApproxSearchString(const char* pat, long m, const char* text, long n, const void* text_id, long k, bool indels,
                        PollFn poll);

// Empties the cache of approximate searches.
void ClearApproxCache();

}  // namespace seq
