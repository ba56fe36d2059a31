// Starting trees: agglomeration by weighted average linkage, and the mapping
// of an initial tree given as nested Tree and Leaf terms.
#include "algo/lsqtree_start.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/session.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "math/random.h"

namespace algo {

using namespace kernel;

void SubSubDist(const LsqData& data, const std::vector<int>& a, const std::vector<int>& b, double di[2]) {
  for (int x : a) {
    for (int y : b) {
      double w = data.W(x, y);
      di[0] += w * data.D(x, y);
      di[1] += w;
    }
  }
}

void MST_ApproxTree(LsqTree& t, StartMode mode, double MST_Prob) {
  const int n = t.ne;
  double p = 0;
  if (mode == StartMode::Random) {
    if (MST_Prob > 0)
      p = MST_Prob;
    else
      mode = StartMode::NJRandom;
  }
  // The clusters: their root nodes, their heights (half the weighted
  // average distance they were formed at) and their leaves, in the order
  // of the children (first joined first).
  std::vector<int> node(n);
  std::vector<double> height(n, 0.0);
  std::vector<std::vector<int>> members(n);
  for (int i = 0; i < n; i++) node[i] = i, members[i] = {i};

  for (int r = n; r > 2; r--) {
    PollInterrupt();
    if (mode == StartMode::NJRandom) p = 1.8 / std::log(r);
    double mind = 1e30;
    int im = 0, jm = 0;
    for (int i = 0; i < r; i++) {
      for (int j = i + 1; j < r; j++) {
        double di[2] = {0, 0};
        SubSubDist(t.data, members[i], members[j], di);
        // Pairs without any weight are never candidates; the first candidate
        // is always taken, a later, better one with probability p.
        if (!(di[0] < mind * di[1])) continue;
        if (mode == StartMode::Deterministic || mind > 9.9e29 || p > math::mrand()) {
          mind = di[0] / di[1];
          im = i, jm = j;
        }
      }
    }
    if (mind > 9.9e29) userror("too many distances ignored (Var=0), tree is disconnected");
    const int g = 2 * n - r, e = 2 * (n - r);
    const double f = mind / 2;
    t.Edge[e] = {f - height[im], 1, g, node[im]};
    t.Edge[e + 1] = {f - height[jm], 1, g, node[jm]};
    node[im] = g, height[im] = f;
    members[im].insert(members[im].end(), members[jm].begin(), members[jm].end());
    if (jm != r - 1) {
      node[jm] = node[r - 1], height[jm] = height[r - 1];
      members[jm] = std::move(members[r - 1]);
    }
  }
  double di[2] = {0, 0};
  SubSubDist(t.data, members[0], members[1], di);
  t.Edge[2 * n - 4] = {di[1] != 0 ? di[0] / di[1] - height[0] - height[1] : 1, 1, node[0], node[1]};
  for (int e = 0; e < t.edge_count(); e++) t.Edge[e].len = std::max(t.Edge[e].len, t.MinLen);
  t.RequireFiniteLengths();
}

namespace {

// The mapping of one initial tree onto the tree's arrays.
class InitialTreeMap {
 public:
  InitialTreeMap(LsqTree& t, ALGEB option, ALGEB labels)
      : t_(t), option_(option), labels_(labels), used_(t.ne, 0),
        tree_(naminstall("Tree")), leaf_(naminstall("Leaf")) {}

  void Map() {
    RequireDistinctLabels();
    if (fields(option_) < 3) userror2(option_, "Tree node is too short");
    const int U = MapSubtree(field(option_, 1));
    const int V = MapSubtree(field(option_, 3));
    if (NewInternalNode != t_.ne - 2 || NewEdgeIndex != 2 * t_.ne - 4)
      userror2(option_, "Initial tree is not of the right size");
    // The root node is dropped: its two edges become one.
    const double len = EdgeLength(option_, field(option_, 1)) + EdgeLength(option_, field(option_, 3));
    t_.Edge[NewEdgeIndex] = {len, 1, U, V};
    t_.RequireFiniteLengths();
  }

 private:
  static long fields(ALGEB f) { return LENGTH(f) - 2; }
  static ALGEB field(ALGEB f, long k) { return S(f, k + 1); }

  void RequireDistinctLabels() {
    for (int i = 1; i <= t_.ne; i++)
      for (int j = i + 1; j <= t_.ne; j++)
        if (interp::Equal(S(labels_, i), S(labels_, j), 0))
          userror2(S(labels_, i), "duplicate Leaf label, cannot use initial tree");
  }

  enum class NodeKind { Tree, Leaf, Other };

  NodeKind KindOf(ALGEB x) const {
    if (IMMINT(x) || ID(x) != FUNCTION) return NodeKind::Other;
    ALGEB head = S(x, 1);
    if (head == tree_) return NodeKind::Tree;
    if (head == leaf_) return NodeKind::Leaf;
    if (IMMINT(head) || ID(head) != TEXT) return NodeKind::Other;
    if (interp::matches_keyword(head, "Leaf")) return NodeKind::Leaf;
    if (interp::matches_keyword(head, "Tree")) return NodeKind::Tree;
    return NodeKind::Other;
  }

  // The length of the edge between a node and its child: the difference of
  // their Heights when both are numbers.
  double EdgeLength(ALGEB parent, ALGEB child) const {
    ALGEB h1 = field(parent, 2), h2 = field(child, 2);
    if (numeric(h1) && numeric(h2)) return std::fabs(DBL(h1) - DBL(h2));
    return std::max(t_.MinLen, 1.0);
  }

  int MapLeaf(ALGEB x) {
    if (fields(x) < 2) userror2(x, "Leaf node is too short");
    ALGEB label = field(x, 1);
    for (int i = 0; i < t_.ne; i++) {
      if (!interp::Equal(S(labels_, i + 1), label, 0)) continue;
      if (used_[i]) userror2(label, "duplicate Leaf label, cannot use initial tree");
      used_[i] = 1;
      return i;
    }
    userror2(label, "label in Initial tree not found in label list");
  }

  int MapSubtree(ALGEB x) {
    CheckStack();
    switch (KindOf(x)) {
      case NodeKind::Leaf:
        return MapLeaf(x);
      case NodeKind::Tree:
        break;
      case NodeKind::Other:
        userror2(x, "initial Tree has incorrect subtree");
    }
    if (fields(x) < 3) userror2(x, "Tree node is too short");
    // Counted before descending, so that a tree too large for the points
    // is refused before it writes past the arrays (and the descent stays
    // below n levels).
    if (NewInternalNode >= t_.ne - 2) userror2(option_, "Initial tree is not of the right size");
    const int v = t_.ne + NewInternalNode++;
    const int l = MapSubtree(field(x, 1));
    const int r = MapSubtree(field(x, 3));
    const int e = NewEdgeIndex;
    t_.Edge[e] = {EdgeLength(x, field(x, 1)), 1, l, v};
    t_.Edge[e + 1] = {EdgeLength(x, field(x, 3)), 1, r, v};
    NewEdgeIndex += 2;
    return v;
  }

  LsqTree& t_;
  ALGEB option_, labels_;
  std::vector<char> used_;  // leaves already placed
  ALGEB tree_, leaf_;
  int NewInternalNode = 0, NewEdgeIndex = 0;
};

}  // namespace

void MapInitialTree(LsqTree& t, ALGEB option, ALGEB labels) { InitialTreeMap(t, option, labels).Map(); }

}  // namespace algo
