// MinSquareTree (built-in 266): a least-squares tree fitted to a distance
// matrix, each pair weighted by the reciprocal of its variance, returned
// rooted as nested Tree(Left, Height, Right, Support) and Leaf(Label,
// Height, Index) terms. The optimisation loop is a plain routine the tests
// and the benchmark call directly.
#pragma once

#include "algo/lsqtree.h"
#include "interp/host.h"

namespace algo {

struct LsqOptions {
  bool KeepTopology = false;  // refit the lengths of the starting topology only
  long Trials = 1;            // starting trees tried, the best kept
  bool verbose = false;       // print the warning of a fit that rose
};

struct LsqFit {
  double d1;   // the fit reached (under KeepTopology: the last accepted one)
  long passes; // rearrangement rounds (five-subtree sweeps, then quartets)
};

// Optimises the starting tree in t (all 2n - 3 edges written): n = 3 takes
// the closed form; otherwise rounds of five-subtree and quartet moves until
// the fit stops decreasing, restarting from NJRandom starts while Trials
// lasts and keeping the best tree; then the lengths are refitted and every
// internal edge gets its support.
LsqFit OptimiseLsqTree(LsqTree& t, const LsqOptions& opt);

// MST_Qual: the fit per pair of the n - 2 choose 2 that a tree leaves free
// (the raw fit for n <= 3).
double MstQuality(double d1, int n);

// The sums over the pairs i < j with a variance: their number, the sums of
// the distances and of their squares, and of the weights.
struct PairStatistics {
  double stV0 = 0, stD1 = 0, stD2 = 0, stV1 = 0;
};
// DimensionlessFit: the fit scaled by the spread of the distances; the
// largest double when the distances do not vary.
double DimensionlessFit(const PairStatistics& s, double MST_Qual);

// Built-in 266 on its arguments (Dist, Var [, Labels [, option [, option]]]).
kernel::ALGEB MinSquareTree(interp::BuiltinArgs& b);

}  // namespace algo
