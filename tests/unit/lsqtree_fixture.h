// Random least-squares trees and their splits, for the tree's unit tests
// and its benchmark.
#pragma once

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "algo/lsqtree.h"

namespace lsqfixture {

// A random unrooted binary tree on t.ne >= 3 leaves in the tree's own
// layout: leaves 0 .. n-1, internal nodes from n, every edge length uniform
// in [lo, hi]. Leaves are added one at a time by splitting a random edge.
inline void RandomTree(algo::LsqTree& t, std::mt19937& rng, double lo = 0.1, double hi = 1) {
  const int n = t.ne;
  std::uniform_real_distribution<double> len(lo, hi);
  for (int k = 0; k < 3; k++) t.Edge[k] = {len(rng), 1, k, n};
  int edges = 3;
  for (int leaf = 3; leaf < n; leaf++) {
    const int split = std::uniform_int_distribution<int>(0, edges - 1)(rng);
    const int v = n + leaf - 2, far = t.Edge[split].To;
    t.Edge[split].To = v;
    t.Edge[edges++] = {len(rng), 1, v, far};
    t.Edge[edges++] = {len(rng), 1, leaf, v};
  }
  t.Incidences();
}

// The path lengths between all leaves, by a walk over adjacency lists built
// here (independent of the tree's own walk).
inline std::vector<double> PathMatrix(const algo::LsqTree& t) {
  const int n = t.ne, nodes = 2 * n - 2;
  std::vector<std::vector<std::pair<int, double>>> adj(nodes);
  for (int e = 0; e < t.edge_count(); e++) {
    adj[t.Edge[e].From].push_back({t.Edge[e].To, t.Edge[e].len});
    adj[t.Edge[e].To].push_back({t.Edge[e].From, t.Edge[e].len});
  }
  std::vector<double> p(static_cast<size_t>(n) * n, 0);
  for (int s = 0; s < n; s++) {
    std::vector<double> dist(nodes, -1);
    std::vector<int> stack{s};
    dist[s] = 0;
    while (!stack.empty()) {
      int v = stack.back();
      stack.pop_back();
      for (auto [w, l] : adj[v])
        if (dist[w] < 0) dist[w] = dist[v] + l, stack.push_back(w);
    }
    for (int j = 0; j < n; j++) p[static_cast<size_t>(s) * n + j] = dist[j];
  }
  return p;
}

// The splits of a tree: for each edge, the leaves on the side without leaf
// 0, with the edge's length.
inline std::map<std::vector<int>, double> Splits(algo::LsqTree& t) {
  std::map<std::vector<int>, double> s;
  t.Incidences();
  for (int e = 0; e < t.edge_count(); e++) {
    t.label = 1;
    t.MS_ShortestPath(0, t.Edge[e].From, e);
    t.label = 2;
    t.MS_ShortestPath(0, t.Edge[e].To, e);
    std::vector<int> side;
    for (int i = 0; i < t.ne; i++)
      if (t.ShortestLabel[i] != t.ShortestLabel[0]) side.push_back(i);
    s[side] = t.Edge[e].len;
  }
  return s;
}

}  // namespace lsqfixture
