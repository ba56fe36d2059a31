// The order of a database index: offsets into a text, ordered by the suffixes
// of the text that begin there. One comparator defines it everywhere (the
// sort, the queries' order checks): bytes compare unsigned, the text reads as
// 0 beyond its end, and of two suffixes that compare equal that way the
// shorter comes first (so a proper prefix sorts before the longer suffix).
//
// Nothing here touches the object store: the routines take plain arrays, and
// a poll routine that the caller uses to abandon a long sort (it may throw).
#pragma once

#include <cstdint>

namespace seq {

using PollFn = void (*)();

// <0, 0 or >0 as the suffix of text (n bytes) at a sorts before, equal to
// (a == b) or after the suffix at b; both are known to agree in their first
// depth characters. With lcp, *lcp receives the length of their common
// beginning (from the start, depth included), not counting the zeros beyond
// the end of the text.
int CompareSuffixes(const uint8_t* text, uint64_t n, uint64_t a, uint64_t b, uint64_t depth = 0,
                    uint64_t* lcp = nullptr);

// Sorts the m offsets at pos (each below n, no two equal) by the suffixes of
// text that begin there, calling poll now and then. Offsets are 32-bit for
// texts of at most 0xFFFFFFFF bytes, else 64-bit.
void strsort(const uint8_t* text, uint64_t n, uint32_t* pos, uint64_t m, PollFn poll);
void strsort(const uint8_t* text, uint64_t n, uint64_t* pos, uint64_t m, PollFn poll);

// The two ways strsort may take, exposed for tests and benchmarks. The first
// sorts the offsets by their prefixes and gives up (returning false, with pos
// still a permutation of the offsets) once its work passes a bound that keeps
// it linear in practice; the second builds the order of every suffix of the
// text and keeps those of the offsets, in time linear in n whatever the text.
bool SortByPrefixes(const uint8_t* text, uint64_t n, uint32_t* pos, uint64_t m, PollFn poll);
bool SortByPrefixes(const uint8_t* text, uint64_t n, uint64_t* pos, uint64_t m, PollFn poll);
void SortBySuffixArray(const uint8_t* text, uint64_t n, uint32_t* pos, uint64_t m, PollFn poll);
void SortBySuffixArray(const uint8_t* text, uint64_t n, uint64_t* pos, uint64_t m, PollFn poll);

}  // namespace seq
