// Travelling-salesman orderings: the tour record, the distances of the
// current call, the verification of a tour, and the three moves that reorder
// short stretches of a tour exactly (Reorder7Seq, Graft1into4, Graft2into4),
// all built on the exact stretch search ShortOptimal.
//
// A tour of n cities is an array P[0 .. n+1] of 16-bit cities: P[i] is the
// city at position i (1 .. n), P[n+1] always repeats P[1] (the closing copy)
// and P[0] is not used. Positions are cyclic: the position after n is 1.
#pragma once

#include <cstdint>

#include "kernel/session.h"

namespace algo::tsp {

using city_t = int16_t;

constexpr int MAXN = 2500;  // cities are 1 .. MAXN-1; bounds every tour-sized array

// The distance matrix of the current call: D(a, b) is entry b of row a, both
// counted from 1. Every call sets it before it touches a tour; it means
// nothing between calls. Symmetric, non-negative off the diagonal.
struct Distances {
  const double* const* rows = nullptr;  // rows[a - 1] holds the n entries of row a
  int n = 0;
};
extern Distances Dist;

inline double D(int a, int b) { return Dist.rows[a - 1][b - 1]; }

// The position k steps after position 1 wraps at n: pos(k) for k >= 1.
inline int pos(int k, int n) { return (k - 1) % n + 1; }
inline int next(int i, int n) { return i % n + 1; }

// L(P): the sum of D(P[i], P[i+1]) for i = 1 .. n, in that order.
double TourLength(const city_t* P, int n);

// The tolerance of the window moves, L(P) n 2^-52: rounding differences in
// path sums never count as improvements.
double WindowTolerance(const city_t* P, int n);

// Checks that P is a closed tour over 1 .. n: the closing copy, the range of
// every city, then that every city occurs once. The first failure raises
// "VerifyPermutation failed (FROM): DETAIL\n". Tours given by a caller are
// checked before they are narrowed to 16 bits, hence the wide form.
void VerifyPermutation(const city_t* P, int n, const char* from);
void VerifyPermutation(const long long* P, int n, const char* from);

// Looks for an order of the inner cities SP[1 .. m-2] of a stretch whose path
// SP[0] -> ... -> SP[m-1] is shorter than gain by more than eps. On success
// the order is left in SP and the remaining gain (gain less the new path
// length) returned; otherwise -1, with SP a permutation of what it held.
// With m = 4 the kept order's remaining gain is returned even below eps:
// callers take only a result above eps as success. m < 3 raises
// "ShortOptimal, n<3".
double ShortOptimal(int m, int* SP, double gain, double eps);

// Each improves P in place and returns 1 when it changed the tour. The
// grafts poll the interrupt flag before each position and after each move.
int Reorder7Seq(city_t* P, int n);
int Graft1into4(city_t* P, int n);
int Graft2into4(city_t* P, int n);

// The scan over positions that every move but Reorder7Seq runs: try_at(i)
// applies the first acceptable move it finds at position i and returns the
// position it is anchored at, or 0. After a move the scan goes on from that
// anchor, which also becomes the place where a full circle without a move
// ends it; with polls, an interrupt ends it before the next position.
// Returns whether any move was applied.
template <class TryAt>
bool ScanPositions(int n, bool polls, TryAt try_at) {
  if (n < 2) return false;
  bool changed = false;
  int i = 1, last = n;
  while (!(polls && kernel::InterruptNow != 0)) {
    int anchor = try_at(i);
    if (anchor != 0) {
      changed = true;
      i = last = anchor;
      continue;
    }
    i = next(i, n);
    if (i == last) break;
  }
  return changed;
}

}  // namespace algo::tsp
