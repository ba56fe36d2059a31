// Pinned least-squares fits of four and five subtrees, and the passes that
// rearrange the tree with them.
#include "algo/lsqtree_moves.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "algo/invariant.h"
#include "kernel/errors.h"
#include "kernel/session.h"
#include "math/linalg.h"

namespace algo {

namespace {

constexpr int kMaxEdges = kFiveEdges;
constexpr int kLabelA = 0, kLabelB = 1, kLabelC = 2, kLabelD = 4, kLabelE = 7;
constexpr int kPairSlots = 12;  // pair sums are indexed by label sums 1 .. 11

// The small tree of a fit: its edge count and, per pair of subtrees in the
// fixed pair order, the set of edges on the path between them.
struct SmallTree {
  int edges, pairs;
  const unsigned* path;  // bit k: edge k lies on the path
};

constexpr unsigned bits(std::initializer_list<int> ks) {
  unsigned m = 0;
  for (int k : ks) m |= 1u << k;
  return m;
}

constexpr unsigned kFourPaths[kFourPairs] = {bits({0, 1}),    bits({0, 2, 3}), bits({0, 2, 4}),
                                             bits({1, 2, 3}), bits({1, 2, 4}), bits({3, 4})};
constexpr unsigned kFivePaths[kFivePairs] = {
    bits({0, 1}),       bits({0, 2, 3}),    bits({0, 2, 4, 5}), bits({0, 2, 4, 6}), bits({1, 2, 3}),
    bits({1, 2, 4, 5}), bits({1, 2, 4, 6}), bits({3, 4, 5}),    bits({3, 4, 6}),    bits({5, 6})};
constexpr SmallTree kFour{kFourEdges, kFourPairs, kFourPaths};
constexpr SmallTree kFive{kFiveEdges, kFivePairs, kFivePaths};

// A length counts as too short when below MinLen - eps, eps relative to the
// longest length of the solution.
double tolerance(const double* L, int n) {
  double m = 0;
  for (int i = 0; i < n; i++) m = std::fmax(m, std::fabs(L[i]));
  return 50 * 0x1p-52 * m;
}

bool feasible(const double* L, int n, double MinLen) {
  double eps = tolerance(L, n);
  for (int i = 0; i < n; i++)
    if (L[i] < MinLen - eps) return false;
  return true;
}

double path_length(const double* L, int edges, unsigned path) {
  double s = 0;
  for (int k = 0; k < edges; k++)
    if (path >> k & 1) s += L[k];
  return s;
}

// Q(L) = sum W_P (path length)^2 - 2 sum M_P (path length).
double local_objective(const SmallTree& g, const double* W, const double* M, const double* L) {
  double s1 = 0, s2 = 0;
  for (int p = 0; p < g.pairs; p++) {
    double s = path_length(L, g.edges, g.path[p]);
    s1 += W[p] * (s * s);
  }
  for (int p = 0; p < g.pairs; p++) s2 += M[p] * path_length(L, g.edges, g.path[p]);
  return s1 - 2 * s2;
}

// The fit of the small tree g with every length at MinLen or above: solve,
// pin the first edge that came out too short, solve again, until none does;
// with two or more pins, try releasing some. Returns Q.
double PinnedFit(const SmallTree& g, const double* W, const double* M, double MinLen, double* L,
                 int* restr_out) {
  const int n = g.edges;
  double Z[kMaxEdges * kMaxEdges] = {}, B[kMaxEdges] = {};
  for (int p = 0; p < g.pairs; p++) {
    for (int k = 0; k < n; k++) {
      if (!(g.path[p] >> k & 1)) continue;
      B[k] += M[p];
      for (int l = 0; l < n; l++)
        if (g.path[p] >> l & 1) Z[k * n + l] += W[p];
    }
  }
  int restr = 0;
  SolveRestricted(Z, B, L, n, restr, MinLen);
  for (;;) {
    double eps = tolerance(L, n);
    int i = 0;
    while (i < n && !(L[i] < MinLen - eps)) i++;
    if (i == n) break;
    ALGO_ASSERT((restr & (1<<i)) == 0);
    restr |= 1 << i;
    SolveRestricted(Z, B, L, n, restr, MinLen);
  }
  if (__builtin_popcount(static_cast<unsigned>(restr)) >= 2) {
    double L2[kMaxEdges];
    std::memcpy(L2, L, sizeof(double) * n);
    int r = BestRestrictionRemoval(Z, B, L2, n, restr, MinLen);
    if (r != restr) {
      std::memcpy(L, L2, sizeof(double) * n);
      restr = r;
    }
  }
  double eps = tolerance(L, n);
  for (int i = 0; i < n; i++) ALGO_ASSERT(L[i] >= MinLen-eps);
  if (restr_out != nullptr) *restr_out = restr;
  double Q = local_objective(g, W, M, L);
  if (!std::isfinite(Q)) kernel::userror("unable to represent result");
  return Q;
}

// The subtrees around the edges being fitted: for each, its root, the edge
// that leads to it from the centre and its label.
struct Subtree {
  int root, edge, label;
};

struct PairSums {
  double W[kPairSlots], M[kPairSlots];
};

// Labels every leaf with its subtree and its depth in it, then sums the leaf
// pairs between different subtrees. Each sum takes its pairs in the order
// of (i, j), i < j; grouping the leaves by subtree only skips the pairs that
// lie in one subtree.
PairSums AccumulatePairSums(LsqTree& t, const Subtree* sub, int nsub) {
  const int n = t.ne;
  int slot_of_label[kPairSlots];
  for (int k = 0; k < nsub; k++) {
    t.label = sub[k].label;
    t.MS_ShortestPath(0, sub[k].root, sub[k].edge);
    slot_of_label[sub[k].label] = k;
  }
  // Counting sort of the leaves by subtree, each group in increasing order.
  int start[6] = {}, next[5];
  for (int i = 0; i < n; i++) start[slot_of_label[t.ShortestLabel[i]] + 1]++;
  for (int k = 0; k < nsub; k++) start[k + 1] += start[k];
  for (int k = 0; k < nsub; k++) next[k] = start[k];
  int* group = t.leaves_by_subtree;
  for (int i = 0; i < n; i++) group[next[slot_of_label[t.ShortestLabel[i]]]++] = i;

  PairSums s{};
  int first_after[5];  // per group, the first position holding a leaf above i
  for (int k = 0; k < nsub; k++) first_after[k] = start[k];
  for (int i = 0; i < n; i++) {
    const int li = t.ShortestLabel[i], own = slot_of_label[li];
    const double di = t.ConShortestPath[i];
    for (int k = 0; k < nsub; k++) {
      int p = first_after[k];
      while (p < start[k + 1] && group[p] <= i) p++;
      first_after[k] = p;
      if (k == own) continue;
      const int pair = li + sub[k].label;
      double& W = s.W[pair];
      double& M = s.M[pair];
      for (; p < start[k + 1]; p++) {
        const int j = group[p];
        double w = t.data.W(i, j), weight, target;
        if (w != 0) {
          weight = w, target = t.data.D(i, j);
        } else {
          weight = 1e-10, target = 300;
        }
        W += weight;
        M += weight * (target - di - t.ConShortestPath[j]);
      }
    }
  }
  return s;
}

// The fit of ((x,y),(z,u)) for subtrees given by their labels in that order.
double FourFit(const PairSums& s, const int (&lab)[4], double MinLen, double* L) {
  static constexpr int pairs[kFourPairs][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  double W[kFourPairs], M[kFourPairs];
  for (int p = 0; p < kFourPairs; p++) {
    W[p] = s.W[lab[pairs[p][0]] + lab[pairs[p][1]]];
    M[p] = s.M[lab[pairs[p][0]] + lab[pairs[p][1]]];
  }
  return FourSubtree(W, M, MinLen, L);
}

// The fit of ((x,y),z,(u,v)) for subtrees given by their labels in that order.
double FiveFit(const PairSums& s, const int (&lab)[5], double MinLen, double* L) {
  static constexpr int pairs[kFivePairs][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                               {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  double W[kFivePairs], M[kFivePairs];
  for (int p = 0; p < kFivePairs; p++) {
    W[p] = s.W[lab[pairs[p][0]] + lab[pairs[p][1]]];
    M[p] = s.M[lab[pairs[p][0]] + lab[pairs[p][1]]];
  }
  return FiveSubtree(W, M, MinLen, L);
}

void set_lengths(LsqTree& t, const int* edges, const double* L, int n) {
  for (int k = 0; k < n; k++) t.Edge[edges[k]].len = L[k];
}

void connect(LsqTree& t, int e, int from, int to) {
  t.Edge[e].From = from;
  t.Edge[e].To = to;
}

}  // namespace

void SolveRestricted(const double* Z, const double* B, double* L, int n, int restr, double MinLen) {
  double A[kMaxEdges * kMaxEdges], b[kMaxEdges];
  std::memcpy(A, Z, sizeof(double) * n * n);
  std::memcpy(b, B, sizeof(double) * n);
  for (int k = 0; k < n; k++) {
    if (!(restr >> k & 1)) continue;
    // The pinned equation reads L_k = MinLen, scaled like its column.
    double maxcol = 0;
    for (int j = 0; j < n; j++) maxcol = std::fmax(maxcol, std::fabs(Z[j * n + k]));
    for (int l = 0; l < n; l++) A[k * n + l] = 0;
    A[k * n + k] = 16 * maxcol;
    b[k] = 16 * maxcol * MinLen;
  }
  math::gausselimi(A, b, L, n);
  for (int k = 0; k < n; k++)
    if (!std::isfinite(L[k])) kernel::userror("unable to represent result");
}

int BestRestrictionRemoval(const double* Z, const double* B, double* L, int n, int restr, double MinLen) {
  double best_score = DBL_MAX, best[kMaxEdges];
  int best_restr = restr;
  for (int k = 0; k < n; k++) {
    if (!(restr >> k & 1)) continue;
    const int released = restr & ~(1 << k);
    double L2[kMaxEdges];
    SolveRestricted(Z, B, L2, n, released, MinLen);
    if (!feasible(L2, n, MinLen)) continue;
    int r = BestRestrictionRemoval(Z, B, L2, n, released, MinLen);
    double sum = 0;
    for (int i = 0; i < n; i++) sum += L2[i] * B[i];
    double score = -sum;
    if (score < best_score) {
      best_score = score;
      std::memcpy(best, L2, sizeof(double) * n);
      best_restr = r;
    }
  }
  if (best_restr != restr) std::memcpy(L, best, sizeof(double) * n);
  return best_restr;
}

double FourSubtree(const double* W, const double* M, double MinLen, double* L, int* restr_out) {
  return PinnedFit(kFour, W, M, MinLen, L, restr_out);
}

double FiveSubtree(const double* W, const double* M, double MinLen, double* L, int* restr_out) {
  return PinnedFit(kFive, W, M, MinLen, L, restr_out);
}

void FourOptim(LsqTree& t, bool DoNotModify) {
  t.Incidences();
  for (int e3 = t.edge_count() - 1; e3 >= 0; e3--) {
    const int X = t.Edge[e3].From, Y = t.Edge[e3].To;
    if (t.is_leaf(X) || t.is_leaf(Y)) continue;
    kernel::PollInterrupt();
    auto [e1, e2] = t.other_edges(X, e3);
    auto [e4, e5] = t.other_edges(Y, e3);
    const int a = t.other_end(e1, X), b = t.other_end(e2, X), c = t.other_end(e4, Y), d = t.other_end(e5, Y);
    const Subtree sub[4] = {{a, e1, kLabelA}, {b, e2, kLabelB}, {c, e4, kLabelC}, {d, e5, kLabelD}};
    const PairSums s = AccumulatePairSums(t, sub, 4);
    const int edges[kFourEdges] = {e1, e2, e3, e4, e5};

    double L1[kFourEdges], L2[kFourEdges], L3[kFourEdges];
    const double Q1 = FourFit(s, {kLabelA, kLabelB, kLabelC, kLabelD}, t.MinLen, L1);
    set_lengths(t, edges, L1, kFourEdges);
    const double Q2 = FourFit(s, {kLabelA, kLabelC, kLabelB, kLabelD}, t.MinLen, L2);
    if (DoNotModify) {
      const double Q3 = FourFit(s, {kLabelA, kLabelD, kLabelC, kLabelB}, t.MinLen, L3);
      t.Edge[e3].support = 1 / (1 + std::exp(-(Q2 - Q1) / 2) + 0.5 * std::exp(-(Q3 - Q1)));
      continue;
    }
    double best = Q1;
    if (ReallyLess(Q2, Q1)) {  // ((a,c),(b,d))
      set_lengths(t, edges, L2, kFourEdges);
      connect(t, e1, X, a), connect(t, e2, X, c), connect(t, e4, Y, b), connect(t, e5, Y, d);
      t.Incidences();
      best = Q2;
    }
    const double Q3 = FourFit(s, {kLabelA, kLabelD, kLabelC, kLabelB}, t.MinLen, L3);
    if (ReallyLess(Q3, best)) {  // ((a,d),(c,b))
      set_lengths(t, edges, L3, kFourEdges);
      connect(t, e1, X, a), connect(t, e2, X, d), connect(t, e4, Y, c), connect(t, e5, Y, b);
      t.Incidences();
    }
  }
}

long FiveOptim345(LsqTree& t, int e3, int e4, int e5, int vc, int ix, int iy, int iw) {
  const int centre = t.ne + iw, left = t.ne + ix, right = t.ne + iy;
  auto [e1, e2] = t.other_edges(left, e3);
  auto [e6, e7] = t.other_edges(right, e5);
  const int root[5] = {t.other_end(e1, left), t.other_end(e2, left), vc, t.other_end(e6, right),
                       t.other_end(e7, right)};
  const int lab[5] = {kLabelA, kLabelB, kLabelC, kLabelD, kLabelE};
  const Subtree sub[5] = {{root[0], e1, kLabelA}, {root[1], e2, kLabelB}, {root[2], e4, kLabelC},
                          {root[3], e6, kLabelD}, {root[4], e7, kLabelE}};
  const PairSums s = AccumulatePairSums(t, sub, 5);
  const int edges[kFiveEdges] = {e1, e2, e3, e4, e5, e6, e7};

  // Topology k is ((x,y),z,(u,v)), given as the subtrees x, y, z, u, v
  // (0 = a .. 4 = e): each subtree in the middle in turn, with the three
  // pairings of the other four. Topology 0 is the current tree.
  static constexpr int kTopology[15][5] = {
      {0, 1, 2, 3, 4}, {0, 3, 2, 1, 4}, {0, 4, 2, 3, 1}, {2, 1, 0, 3, 4}, {2, 3, 0, 1, 4},
      {2, 4, 0, 3, 1}, {0, 2, 1, 3, 4}, {0, 3, 1, 2, 4}, {0, 4, 1, 3, 2}, {0, 1, 3, 2, 4},
      {0, 2, 3, 1, 4}, {0, 4, 3, 2, 1}, {0, 1, 4, 3, 2}, {0, 3, 4, 1, 2}, {0, 2, 4, 3, 1}};
  double L[kFiveEdges];
  double best = FiveFit(s, lab, t.MinLen, L);
  set_lengths(t, edges, L, kFiveEdges);
  long NewTopology = 0;
  for (int k = 1; k < 15; k++) {
    const int* r = kTopology[k];
    const int labs[5] = {lab[r[0]], lab[r[1]], lab[r[2]], lab[r[3]], lab[r[4]]};
    double Q = FiveFit(s, labs, t.MinLen, L);
    if (!ReallyLess(Q, best)) continue;
    set_lengths(t, edges, L, kFiveEdges);
    connect(t, e1, left, root[r[0]]), connect(t, e2, left, root[r[1]]);
    connect(t, e4, centre, root[r[2]]);
    connect(t, e6, right, root[r[3]]), connect(t, e7, right, root[r[4]]);
    best = Q;
    NewTopology = k;
  }
  return NewTopology;
}

void FiveOptim(LsqTree& t) {
  const int n = t.ne, internal = n - 2;
  t.Incidences();
  std::vector<char> DoEdge(static_cast<size_t>(internal > 0 ? internal : 0), 1);
  for (int sweep = 0; sweep < 5; sweep++) {
    bool flagged = false;
    for (char f : DoEdge) flagged = flagged || f;
    if (!flagged) return;
    for (int iw = internal - 1; iw >= 0; iw--) {
      if (!DoEdge[iw]) continue;
      kernel::PollInterrupt();
      DoEdge[iw] = 0;
      int e3 = t.inc[iw][0], e4 = t.inc[iw][1], e5 = t.inc[iw][2];
      // Make e3 and e5 the node's internal edges; a node with fewer than
      // two is no centre of five subtrees.
      if (t.has_leaf_end(e3)) {
        if (t.has_leaf_end(e4)) continue;
        std::swap(e3, e4);
      }
      if (t.has_leaf_end(e5)) {
        if (t.has_leaf_end(e4)) continue;
        std::swap(e4, e5);
      }
      const int centre = n + iw, o = t.other_end(e4, centre);
      const int ix = t.other_end(e3, centre) - n, iy = t.other_end(e5, centre) - n;
      long r = FiveOptim345(t, e3, e4, e5, o, ix, iy, iw);
      if (r == 0 && !t.is_leaf(o)) r = FiveOptim345(t, e4, e3, e5, n + ix, o - n, iy, iw);
      if (r == 0 && !t.is_leaf(o)) r = FiveOptim345(t, e3, e5, e4, n + iy, ix, o - n, iw);
      if (r != 0) {
        t.Incidences();
        DoEdge[ix] = DoEdge[iy] = DoEdge[iw] = 1;
      }
    }
  }
}

}  // namespace algo
