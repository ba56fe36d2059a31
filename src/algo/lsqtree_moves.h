// Local moves of the least-squares tree. Around one internal edge the tree
// falls into four subtrees, around two adjacent internal edges into five.
// Holding everything inside the subtrees fixed, the few edges that join them
// are fitted by weighted least squares, each kept at MinLen or above by
// pinning edges to MinLen, and the other ways of joining the same subtrees
// are fitted too: the tree is rearranged when one of them fits really
// better (ReallyLess).
//
// Subtrees carry the labels a = 0, b = 1, c = 2, d = 4, e = 7, so that the
// sum of two different labels names the pair: ab 1, ac 2, bc 3, ad 4, bd 5,
// cd 6, ae 7, be 8, ce 9, de 11. For each pair, W holds the total weight of
// the leaf pairs between the two subtrees and M their weighted residuals
// (target less the depths of both leaves in their subtrees). A leaf pair
// without information counts with weight 1e-10 towards a distance of 300,
// so every pair of subtrees has some weight and every system is regular.
#pragma once

#include "algo/lsqtree.h"

namespace algo {

constexpr int kFourEdges = 5;   // ((a,b),(c,d)): 0 to a, 1 to b, 2 central, 3 to c, 4 to d
constexpr int kFourPairs = 6;   // in the order ab, ac, ad, bc, bd, cd
constexpr int kFiveEdges = 7;   // ((a,b),c,(d,e)): 0 a, 1 b, 2 left-centre, 3 c, 4 centre-right, 5 d, 6 e
constexpr int kFivePairs = 10;  // in the order ab, ac, ad, ae, bc, bd, be, cd, ce, de

// Solves the normal equations Z L = B (n <= 7 unknowns, Z row-major) with
// the edges of the bit mask restr held at exactly MinLen. Z and B stay as
// they are. A length that is not finite is "unable to represent result".
void SolveRestricted(const double* Z, const double* B, double* L, int n, int restr, double MinLen);
// Tries to release pins of restr. Returns restr when no release helps (L
// untouched); otherwise the new mask, with the better lengths in L.
int BestRestrictionRemoval(const double* Z, const double* B, double* L, int n, int restr, double MinLen);
// The pinned fit of ((a,b),(c,d)) from the pair sums: writes L[0..4] and
// returns the local objective Q, which compares directly between topologies
// of the same subtrees. restr_out, when given, receives the final pins.
double FourSubtree(const double* W, const double* M, double MinLen, double* L, int* restr_out = nullptr);
// The same for ((a,b),c,(d,e)): writes L[0..6].
double FiveSubtree(const double* W, const double* M, double MinLen, double* L, int* restr_out = nullptr);

// One pass over the internal edges, from the highest number down. With
// DoNotModify false each edge takes the best of its three quartet
// topologies; with it true only the lengths are refitted and every internal
// edge gets its support. Leaves inc consistent with Edge.
void FourOptim(LsqTree& t, bool DoNotModify);
// The five-subtree move at internal node n + iw, for its internal edges e3
// (to node n + ix) and e5 (to node n + iy) and its third edge e4 (to vc):
// the best of the 15 topologies, ties to the earliest. Returns the number of
// the topology adopted, 0 when the current one stayed; the caller rebuilds
// inc.
long FiveOptim345(LsqTree& t, int e3, int e4, int e5, int vc, int ix, int iy, int iw);
// Up to five sweeps of five-subtree moves over the internal nodes that
// changed or lie next to a change.
void FiveOptim(LsqTree& t);

}  // namespace algo
