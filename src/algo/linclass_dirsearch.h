// The direction searches of the linear separation. Each point has two
// projections, Ax on the current direction and Adx on a change of it; a step
// h gives the projections Ax + h Adx. The least cost of a threshold is a step
// function of h that changes only where two points cross; the searches look
// for the step, and the range of steps around it, where the least cost over
// all steps is attained.
//
// DirOpt3 bisects h in [-1, 1] recursively; DirOpt4 subdivides the whole
// line, with h -> -inf and h -> +inf (the order of Adx alone) at its ends,
// telling partitions apart by their signatures. The exhaustive sweep over
// every crossing is in linclass_sweep.h.
#pragma once

#include <cstdint>

#include "algo/linclass.h"

namespace algo::linclass {

// The inputs of a direction search, checked: n <= MAXAX0, 0 < sb < n.
struct DirProblem {
  const double* Ax;
  const double* Adx;
  const uint8_t* positive;  // per point: nonzero when positive
  int n;
  int sb;
  double wneg, wpos;
};

// The cost tolerance werr = ((n - sb) wneg + sb wpos) eps n.
double CostTolerance(int n, int sb, double wneg, double wpos);

// The result of the searches: the least cost, the threshold at the step
// reported and the range of steps [from, to] reported for that cost.
struct DirResult {
  double wn;
  double a0;
  double from, to;
};

// LinearClassification_DirOpt3: recursive bisection of h in [-1, 1].
DirResult LinearClassificationDirOpt3(const DirProblem& pr);

// The ends of the line in DirOpt4's interval table, and what is reported
// for a best partition found only there.
constexpr double DIROPT4_END = 100;
constexpr double DIROPT4_INFINITY = 1e20;

// Which rule DirOpt4 chooses the next gap by in iteration iter: rule A (the
// pair of records with the least cost) or rule B (the widest gap).
bool DirOpt4TakesRuleA(int iter);

// LinearClassification_DirOpt4: subdivision of the whole line, with an
// interval table of at most max_records records (MAXH in the built-in).
DirResult LinearClassificationDirOpt4(const DirProblem& pr, int max_records = MAXH);

}  // namespace algo::linclass
