// The PAM distance of an aligned nucleotide-peptide match: its fixed
// alignment scored under every Dayhoff matrix of a list ordered by PAM
// distance, the best one found by a golden-section search over the list,
// the match realigned under the best until its score stops improving, and
// the mean and variance of the distance from the weights 10^(score/10)
// around the best, integrated by piecewise cubics.
#pragma once

#include <functional>

#include "geneprot/npregions.h"
#include "kernel/object.h"

namespace geneprot {

// The most matrices the weights of the variance cover.
constexpr long MAXPAMWEIGHTS = 3000;

// The best of the entries 1 .. n of a score profile, and its score, found by
// a golden-section search (the earlier entry on equal scores). A probe
// below both its neighbours is reported on standard output as "concavity
// detected, ..." and the search goes on.
struct PamPeak {
  long best;
  double score;
};
PamPeak BestPamEntry(long n, const std::function<double(long)>& score);

// The mean and variance of the PAM distance around the best entry: weights
// w = 10^((score - ref) / 10), ref the first non-zero score, walking up
// from best and then down from best - 1, each walk stopping after the first
// weight below 1e-10; the integrals of w, x w and x^2 w over the distances x
// of the weighted entries by the cubics through every four consecutive
// ones. Fewer than four weighted entries, or integrals that give no
// positive mass or no finite, non-negative variance, give the weighted mean
// and variance of the weighted entries instead. Raises "DMS too large" when
// the upward walk passes entry 2999.
struct PamEstimate {
  double mean, variance;
};
PamEstimate PamMeanAndVariance(long n, long best, const std::function<double(long)>& score,
                               const std::function<double(long)>& pam);

// 12 times the integral from x1 to x2 of the cubic through (x[k], y[k]),
// k = 0 to 3.
double CubicIntegral12(const double x[4], const double y[4]);

// The costs of a peptide Dayhoff matrix.
NPDayCosts DayCostsOf(kernel::ALGEB dm);

// What a PAM search did.
struct NPPamStats {
  long scoreCalls = 0, searches = 0, realignments = 0;
  long best = 0;  // the entry the last search found best
};

// Built-in 186: the match npm with its Sim, PamNumber and PamVariance found
// under the matrices dms (the elements, an EXPSEQ, of a non-empty list of
// peptide Dayhoff matrices sorted by PAM distance), realigned where a
// better matrix improves it. Raises "Best pam search failed (no
// convergence)" after 100 realignments. The scores of the result's introns
// are rewritten in place under the matrix nearest the mean.
kernel::ALGEB FindNucPepPam(kernel::ALGEB npm, kernel::ALGEB dms, NPPamStats* stats = nullptr);

}  // namespace geneprot
