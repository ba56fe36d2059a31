// Queries answered from a database's index: the index positions of a prefix,
// repeats between neighbouring suffixes, and the most frequent substrings.
// Index positions are 0-based here; the built-ins give them 1-based.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/records.h"
#include "seq/suffixsort.h"

namespace seq {

// The first and last index positions whose suffix begins with the len
// characters at t; (p, p - 1) when there are none, p being where they would
// stand.
struct PatRange {
  long first, last;
};
PatRange SearchPepDFR(const kernel::DatabaseRec* db, const char* t, long len);

// A repeat between two suffixes: their text offsets and common length.
struct Repeat {
  uint64_t offset1, offset2;
  uint64_t length;
};

// The neighbouring pair of index positions with the longest common beginning
// among the left-maximal ones (their preceding characters differ, or the
// first is no amino-acid letter), the first on ties; false when no pair is.
// A common beginning ends at the first difference or at a "<" both reach.
bool LongestRepeat(const kernel::DatabaseRec* db, Repeat* best, PollFn poll);
// Every left-maximal pair (j, i) of index positions, in order of i and then of
// decreasing j, whose common length (plus bonus when both reach "<" there)
// is at least len, the scan for each i ending at the first pair below it.
std::vector<Repeat> RepeatsOfLength(const kernel::DatabaseRec* db, long len, long bonus, PollFn poll);
// A pair whose suffixes stand in the wrong order is "Pat index out of order".

// The most frequent substrings of length k or more: index ranges each of
// whose suffixes begins with the same k amino-acid letters, at most n of them,
// the least frequent first.
struct GramRange {
  long from, to;  // inclusive index positions
};
std::vector<GramRange> MostFrequentGrams(const kernel::DatabaseRec* db, long n, long k, PollFn poll);
// How many of a range's occurrences of its first l characters do not overlap
// (cy bounds the periods looked at, as l does).
long compute_maxk(const kernel::DatabaseRec* db, long from, long to, long l, long cy);

}  // namespace seq
