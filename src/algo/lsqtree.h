// The least-squares tree: an unrooted tree over n points whose internal
// nodes have degree three, and whose edge lengths fit a matrix of distances
// in the weighted least-squares sense. This module holds the tree itself
// (edges, incidences, the walk that measures paths), the fit every move
// minimises, the relative comparison that decides every improvement and the
// closed form for three points. The moves (lsqtree_moves), the starting
// trees (lsqtree_start) and the built-in (lsqtree_builtin) work on it.
//
// Nodes 0 .. n-1 are the leaves (leaf i is the point of row i + 1); nodes
// n .. 2n-3 are the internal nodes. Edges 0 .. 2n-4 are in use.
//
// Nothing here touches the store: the distances and weights are private
// copies, so a caller's matrices are never written.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

namespace algo {

constexpr int MXS = 2000;               // most points a tree takes
constexpr int MaxEdges = 2 * MXS - 3;   // edges of a tree of MXS leaves

// True when a is below b by more than a relative 1e-12: what "decreases" and
// "better" mean everywhere in the least-squares tree.
inline bool ReallyLess(double a, double b) { return b - a > 1e-12 * (std::fabs(b) + std::fabs(a)); }

// The problem a fit works on: n points, their distances and the weights of
// the pairs (1/variance, 0 where nothing is known), both n x n row-major.
// Only the entries off the diagonal are read.
struct LsqData {
  int n = 0;
  std::vector<double> dist;
  std::vector<double> weight;
  double MinLen = 0;  // the least edge length a fit allows
  double D(int i, int j) const { return dist[static_cast<size_t>(i) * n + j]; }
  double W(int i, int j) const { return weight[static_cast<size_t>(i) * n + j]; }
};

struct TreeEdge {
  double len;
  double support;  // confidence of an internal edge, 1 elsewhere
  int From, To;    // the orientation means nothing outside the rooting
};

// The tree of one fit, sized for MXS points (about 250 KB: callers keep it
// on the heap). It reads its problem through `data`, which must outlive it.
struct LsqTree {
  explicit LsqTree(const LsqData& d) : data(d), ne(d.n), MinLen(d.MinLen) {}

  const LsqData& data;
  int ne;         // n, the number of points
  double MinLen;  // copied from data: read in every fit

  TreeEdge Edge[MaxEdges];
  TreeEdge BestEdge[MaxEdges];  // the best tree of earlier trials
  // For internal node v, row v - n holds its three edges. Incidences fills
  // them from the highest edge number down, so slot 0 holds the highest.
  int inc[MXS - 2][3];

  // Walk results: for each leaf, the path length from the start of the last
  // walk that reached it, and that walk's label.
  double ConShortestPath[MXS];
  int ShortestLabel[MXS];
  int label = 0;  // the label the next walk writes
  // The walk's own stack: each internal node pushes at most two steps.
  struct WalkStep {
    int node, excluded;
    double len;
  };
  WalkStep walk_stack[2 * MXS];
  // Scratch of the moves: the leaves grouped by the subtree they lie in.
  int leaves_by_subtree[MXS];

  int edge_count() const { return 2 * ne - 3; }
  bool is_leaf(int v) const { return v < ne; }
  int other_end(int e, int v) const { return Edge[e].From == v ? Edge[e].To : Edge[e].From; }
  bool has_leaf_end(int e) const { return is_leaf(Edge[e].From) || is_leaf(Edge[e].To); }
  // The two edges of internal node v other than e, in slot order.
  std::pair<int, int> other_edges(int v, int e) const {
    const int* slot = inc[v - ne];
    if (slot[0] == e) return {slot[1], slot[2]};
    if (slot[1] == e) return {slot[0], slot[2]};
    return {slot[0], slot[1]};
  }

  // Rebuilds inc from Edge, in the slot order stated above.
  void Incidences();
  // Walks from node `from`, reached with path length len, away from edge
  // ExcludedEdge: every leaf beyond records its path length and `label`.
  // At an internal node the edges are followed in slot order.
  void MS_ShortestPath(double len, int from, int ExcludedEdge);
  // The fit of the current edges: the sum over pairs i < j of
  // w(i, j) (path(i, j) - D(i, j))^2.
  double DistanceFit();
  // The closed-form lengths for three points, raised to MinLen.
  void ThreeOptim();
  // Sets the support of every edge in use to 1.
  void ResetSupports();
  // A start whose lengths overflowed is "unable to represent result".
  void RequireFiniteLengths() const;
};

}  // namespace algo
