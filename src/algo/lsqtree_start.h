// Starting trees of the least-squares tree: from an initial tree the caller
// gives as Tree(Left, Height, Right), or by agglomeration, repeatedly joining
// the two clusters of smallest weighted average distance (average linkage
// with the weights as weights), deterministically or accepting a later,
// better join only with some probability. Each writes all 2n - 3 edges
// (len, From, To) of the tree; the caller resets the supports and rebuilds
// the incidences.
#pragma once

#include "algo/lsqtree.h"
#include "kernel/object.h"

namespace algo {

// How the agglomeration picks its joins.
enum class StartMode {
  Deterministic = 0,  // the first pair of smallest weighted average distance
  Random = 1,         // a later, better pair is taken with probability MST_Prob
  NJRandom = 2,       // ... with probability 1.8 / ln(number of clusters)
};

// Adds, over the leaf pairs (x, y) with x in a and y in b, w(x, y) D(x, y)
// to di[0] and w(x, y) to di[1], x taken in the order of a, y of b.
void SubSubDist(const LsqData& data, const std::vector<int>& a, const std::vector<int>& b, double di[2]);

// The agglomerative start. Under Random, MST_Prob is the acceptance
// probability; a value that is not above 0 makes the start run as NJRandom.
// Draws from the process's random generator. A join that finds no pair of
// clusters with any weight between them is the error "too many distances
// ignored (Var=0), tree is disconnected". Needs n >= 2.
void MST_ApproxTree(LsqTree& t, StartMode mode, double MST_Prob = 0);

// The initial tree `option`, a Tree(Left, Height, Right) term, mapped onto
// the points through `labels` (an EXPSEQ of the n labels, which must be
// pairwise different): each Leaf's first field names a point, lengths come
// from the differences of the Heights (max(MinLen, 1) where either is no
// number) and the root node is dropped, its two edges becoming one. Errors
// name the offending part of the term.
void MapInitialTree(LsqTree& t, kernel::ALGEB option, kernel::ALGEB labels);

}  // namespace algo
