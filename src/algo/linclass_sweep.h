// The exhaustive direction search of the linear separation
// (LinearClassification_DirOpt2): the order of the projections Ax + h Adx
// changes only at the steps where two points cross. The sweep computes the
// crossing steps of all pairs, keeps those nearest h = 0 in two heaps, and
// passes through them in increasing order of h, updating the order of the
// points and the prefix costs of the threshold search as it goes. It reports
// the first range of steps on which the least cost is attained.
#pragma once

#include <cstdint>
#include <optional>

#include "algo/linclass_dirsearch.h"

namespace algo::linclass {

// The inputs of the sweep, checked: n <= MAXAX0, 0 < sb < n. A point is
// positive when its label is exactly 1; among equal projections the larger
// label comes first.
struct SweepProblem {
  const double* Ax;
  const double* Adx;
  const int64_t* label;
  int n;
  int sb;
  double wneg, wpos;
};

// A crossing: the step h at which the points i1 < i2 exchange their order.
struct CrossingStep {
  double h;
  int i1, i2;
};

// The capacities of the two heaps of kept crossings: m for the steps >= 0
// (n ln n to the nearest integer, at most 266666) and m2 for the negative
// ones (m / 2, or 133333 when m is capped).
struct HeapSizes {
  long m, m2;
};
HeapSizes CrossingHeapSizes(int n);

// Where the sweep starts when no negative crossing was dropped: below the
// smallest kept step s0 (1.1 s0 when s0 < 0).
double SweepStartBelow(double s0);
// The extra step that bounds the last midpoint when no crossing beyond the
// kept ones was dropped: above the largest kept step s (1.1 s when s > 0).
double SweepEndAbove(double s);

// LinearClassification_DirOpt2. Empty when too few distinct crossings were
// kept to sweep: the caller then takes the threshold at the current direction.
std::optional<DirResult> LinearClassificationDirOpt2(const SweepProblem& pr);

}  // namespace algo::linclass
