// PAM distance estimation of an aligned pair (built-in 215, EstimatePam):
// the score of the alignment under the best-scoring Dayhoff matrix of a list
// sorted by PAM distance, that matrix's distance, and the variance of the
// distance estimated by maximum likelihood. The maximum-likelihood distance
// (or, when the first matrix scores best, a closed-form estimate) is left in
// MLPamDistance and ExpectedPamDistance.
//
// The alignment is reduced once to its residue pairs (as indices into the
// first matrix's scores) and its gaps; every matrix then scores these counts
// in one pass over them.
#pragma once

#include <vector>

#include "interp/host.h"
#include "kernel/object.h"

namespace seq {

constexpr long MAXPAMALIGN = 120009;  // longest alignment EstimatePam takes
constexpr long MAXPAMGAPS = 10000;    // most gaps it counts

// The residue pairs and gaps of an alignment.
struct PamCounts {
  std::vector<int> inds;    // each counted pair's index i * dim + j into the first matrix's scores
  long delF = 0;            // gaps
  long delI = 0;            // gap positions beyond the first of each gap
  std::vector<long> delL;   // the length of every gap, in order
};

// Counts the n aligned positions of a1 and a2 ("_" for a gap) against the
// rows of the matrix m1. A position with a gap in both is skipped; a gap in
// one directly after a gap in the other is a new gap; a pair with "X" is
// not counted when m1 has no Mapping. Errors: "too many deletions for
// EstimatePam", and those of MapSymbol.
PamCounts CountAlignment(const char* a1, const char* a2, long n, kernel::ALGEB m1);

// The score of the counts under dm (of m1's dimension): the gap costs, from
// DelCostArray (or the DelCost procedure beyond it) or FixedDel and IncDel,
// plus the score of every pair, taken from the last to the first.
double ComputeScore(kernel::ALGEB dm, const PamCounts& cnt);

// EstimatePam(a1, a2, dms): dms the elements (an EXPSEQ) of a non-empty list
// of Dayhoff matrices sharing the first one's dimension. Returns
// [Sim, PamNumber, PamVariance].
kernel::ALGEB EstimatePam(kernel::ALGEB a1, kernel::ALGEB a2, kernel::ALGEB dms);

// Binds 215.
void BindPamEstimateBuiltins(interp::BindFn bind);

}  // namespace seq
