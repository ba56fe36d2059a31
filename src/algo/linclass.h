// Weighted separation of two classes of points by a threshold on a line.
// Each point has a projection and a label (negative or positive); a threshold
// classifies the points above it as positive. Its cost is wneg for every
// negative point above it plus wpos for every positive point below it.
//
// This header holds the pieces the threshold search (LinearClassify_X0) and
// the direction searches (linclass_dirsearch.h, linclass_sweep.h) share: the
// equality tolerance, the index sorts, the best-threshold search and the
// partition signature. Points are numbered 0 .. n-1; an order is an array of
// point numbers.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "algo/shellsort.h"

namespace algo::linclass {

constexpr int MAXAX0 = 80000;       // most points a call may have
constexpr int MAXHV = 5 * MAXAX0;   // capacity of the crossing-step store of the sweep
constexpr int MAXH = 100;           // capacity of the interval table of DirOpt4
constexpr double EPS = DBL_EPSILON; // 2^-52

// The tolerance factors of EQ: the threshold search, and the direction searches.
constexpr double EQ_THRESHOLD = 20;
constexpr double EQ_DIRECTION = 8000;

// Two values treated as one: |a - b| < k eps (|a| + |b|). Strict, so two
// exact zeros are not equal.
inline bool EQ(double a, double b, double k) { return std::fabs(a - b) < k * EPS * (std::fabs(a) + std::fabs(b)); }

// SORT: ind[0 .. n-1] in ascending order of key[ind[i]].
inline void SortByKey(int* ind, long n, const double* key) {
  ShellSort(ind, n, [key](int x, int y) { return key[x] < key[y]; });
}

// SORTS: re-sorts ind[lo .. up], nearly in ascending order of key already.
inline void ResortByKey(int* ind, long lo, long up, const double* key) {
  ResortNearlySorted(ind, lo, up, [key](int x, int y) { return key[x] < key[y]; });
}

// The best threshold of an order: its cost, the threshold, and i0, the number
// of points (in the order) below it.
struct Threshold {
  double minFalses;
  double a0;
  int i0;
};

// The problem a threshold search works on: n projections p, the positive
// flags of the points, the stated number of positive points sb and the two
// weights. Costs count from sb, not from the flags.
struct ThresholdProblem {
  const double* p;
  const uint8_t* positive;
  int n;
  int sb;
  double wneg, wpos;
};

// FINDMIN: the cheapest threshold over the order ind (ascending in p), never
// between two points EQ with factor k; the first candidate on ties.
Threshold FindMin(const ThresholdProblem& pr, const int* ind, double k);

// SIGNATURE: identifies the misclassified points of ind split at i0, by the
// products of 2j + 3 over the positive points below and over the negative
// points above, in 32-bit arithmetic that wraps.
int32_t Signature(const uint8_t* positive, const int* ind, int n, int i0);

// The result of the threshold routine: the least cost (exactly 0 within
// rounding noise), its threshold, the signature of its partition and the
// order of the points by projection.
struct X0Result {
  double minFalses;
  double a0;
  int32_t signature;
  std::vector<int> order;
};

// LinearClassify_X0 on checked inputs (n <= MAXAX0, 0 < sb < n). A cost below
// -eps (wneg + wpos) n^2 raises "negative score: sb inconsistent with b".
X0Result LinearClassifyX0(const ThresholdProblem& pr);

}  // namespace algo::linclass
