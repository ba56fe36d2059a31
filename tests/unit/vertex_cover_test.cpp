// The branch-and-bound vertex-cover solver: the record's operations on small
// graphs, the bounds, and the depth the search reaches on graphs that make it
// recurse once per component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "algo/vertex_cover.h"
#include "graph_checks.h"
#include "kernel_env.h"

using namespace algo;

namespace {

using testenv::covers;
using Pairs = std::vector<VertexPair>;

Pairs complete(int first, int count) {
  Pairs p;
  for (int i = first; i < first + count; i++)
    for (int j = i + 1; j < first + count; j++) p.emplace_back(i, j);
  return p;
}

Pairs cycle(int first, int count) {
  Pairs p;
  for (int i = 0; i < count; i++) p.emplace_back(first + i, first + (i + 1) % count);
  return p;
}

Pairs path(int count) {
  Pairs p;
  for (int i = 0; i + 1 < count; i++) p.emplace_back(i, i + 1);
  return p;
}

// copies disjoint copies of K4, then a five-cycle.
Pairs k4s_and_a_five_cycle(int copies) {
  Pairs p;
  for (int c = 0; c < copies; c++) {
    Pairs k = complete(4 * c, 4);
    p.insert(p.end(), k.begin(), k.end());
  }
  Pairs c5 = cycle(4 * copies, 5);
  p.insert(p.end(), c5.begin(), c5.end());
  return p;
}

// Every pair of the n vertices that edges does not hold.
Pairs complement(int n, const Pairs& edges) {
  std::vector<bool> joined(static_cast<size_t>(n) * static_cast<size_t>(n), false);
  for (const VertexPair& e : edges) {
    joined[static_cast<size_t>(e.first) * n + e.second] = true;
    joined[static_cast<size_t>(e.second) * n + e.first] = true;
  }
  Pairs p;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (!joined[static_cast<size_t>(i) * n + j]) p.emplace_back(i, j);
  return p;
}

std::vector<int> ids(const NodeId* sol, int count) { return std::vector<int>(sol, sol + count); }

// The lower bound as the record's rules state it, on plain sorted lists:
// pendants, then the clique grown from a triangle (the next member always the
// smallest common neighbour above the newest) that is largest with the least
// degree sum, or one with a simplicial member, else disjoint edges of least
// degree sum.
int reference_lower_bound(int n, const Pairs& edges) {
  std::vector<std::vector<int>> adj(static_cast<size_t>(n));
  for (const VertexPair& e : edges) {
    adj[static_cast<size_t>(e.first)].push_back(e.second);
    adj[static_cast<size_t>(e.second)].push_back(e.first);
  }
  for (auto& l : adj) std::sort(l.begin(), l.end());
  auto deg = [&](int v) { return static_cast<int>(adj[static_cast<size_t>(v)].size()); };
  auto remove = [&](int v) {
    for (int u : adj[static_cast<size_t>(v)]) {
      auto& l = adj[static_cast<size_t>(u)];
      l.erase(std::find(l.begin(), l.end(), v));
    }
    adj[static_cast<size_t>(v)].clear();
  };
  auto common_above = [&](const std::vector<int>& a, int v, int low) {
    std::vector<int> r;
    for (int x : a)
      if (x > low && std::binary_search(adj[static_cast<size_t>(v)].begin(), adj[static_cast<size_t>(v)].end(), x))
        r.push_back(x);
    return r;
  };
  int bound = 0;
  for (;;) {
    std::vector<int> stack;
    for (int v = 0; v < n; v++)
      if (deg(v) == 1) stack.push_back(v);
    while (!stack.empty()) {
      int v = stack.back();
      stack.pop_back();
      if (deg(v) != 1) continue;
      int u = adj[static_cast<size_t>(v)][0];
      for (int w : adj[static_cast<size_t>(u)])
        if (deg(w) == 2) stack.push_back(w);
      remove(u);
      bound++;
    }
    std::vector<int> best;
    long best_sum = 0;
    bool simplicial = false;
    for (int a0 = 0; a0 < n && !simplicial; a0++)
      for (size_t x = 0; x < adj[static_cast<size_t>(a0)].size() && !simplicial; x++) {
        int a1 = adj[static_cast<size_t>(a0)][x];
        if (a1 <= a0) continue;
        std::vector<int> common = common_above(adj[static_cast<size_t>(a0)], a1, a1);
        for (size_t y = 0; y < common.size() && !simplicial; y++) {
          std::vector<int> members = {a0, a1, common[y]}, cand = common;
          for (;;) {
            int k = static_cast<int>(members.size());
            if (std::any_of(members.begin(), members.end(), [&](int m) { return deg(m) == k - 1; })) {
              for (int m : members) remove(m);
              bound += k - 1;
              simplicial = true;
              break;
            }
            cand = common_above(cand, members.back(), members.back());
            if (cand.empty()) break;
            members.push_back(cand[0]);
          }
          long sum = 0;
          for (int m : members) sum += deg(m);
          if (!simplicial && (members.size() > best.size() || (members.size() == best.size() && sum < best_sum))) {
            best = members;
            best_sum = sum;
          }
        }
      }
    if (simplicial) continue;
    if (!best.empty()) {
      for (int m : best) remove(m);
      bound += static_cast<int>(best.size()) - 1;
      continue;
    }
    for (;;) {
      int i1 = -1, i2 = -1, least = 0;
      for (int a = 0; a < n; a++)
        for (int b : adj[static_cast<size_t>(a)])
          if (b > a && (i1 < 0 || deg(a) + deg(b) < least)) {
            i1 = a;
            i2 = b;
            least = deg(a) + deg(b);
          }
      if (i1 < 0) return bound;
      remove(i1);
      remove(i2);
      bound++;
    }
  }
}

TEST(PendantRule, TakesTheNeighbourOfEachPendant) {
  // A single edge: the higher vertex leaves the stack first, its neighbour is covered.
  VertexCoverSearch edge(2, {{0, 1}}, false, 0);
  VCGraph g = edge.record();
  NodeId sol[4];
  EXPECT_EQ(edge.RemoveAllPendants(sol, g), 1);
  EXPECT_EQ(sol[0], 0);
  EXPECT_EQ(g.inc, (std::vector<NodeId>{0, 0}));

  VertexCoverSearch p3(3, path(3), false, 0);
  g = p3.record();
  EXPECT_EQ(p3.RemoveAllPendants(sol, g), 1);
  EXPECT_EQ(sol[0], 1);

  // A long path is cleared in one sweep, every second vertex.
  VertexCoverSearch p7(7, path(7), false, 0);
  g = p7.record();
  NodeId long_sol[7];
  int k = p7.RemoveAllPendants(long_sol, g);
  EXPECT_EQ(k, 3);
  EXPECT_TRUE(covers(path(7), ids(long_sol, k)));
}

TEST(VCLowerBound, Table) {
  struct Case {
    const char* name;
    int n;
    Pairs edges;
    int want;
  } cases[] = {
      {"triangle", 3, complete(0, 3), 2},
      {"K4", 4, complete(0, 4), 3},
      {"no edges", 4, {}, 0},
      {"five-cycle", 5, cycle(0, 5), 2},  // no triangle: two disjoint edges
      {"prism", 6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}}, 4},
  };
  for (const Case& c : cases) {
    VertexCoverSearch s(c.n, c.edges, false, 0);
    VCGraph g = s.record();
    EXPECT_EQ(s.VCLowerBound(g), c.want) << c.name;
  }
}

// The record grows its cliques on rows of bits and skips growths that cannot
// matter; the bound is the same.
TEST(VCLowerBound, AgreesWithTheListsOnRandomGraphs) {
  std::mt19937 rng(113);
  for (int t = 0; t < 200; t++) {
    int n = 3 + static_cast<int>(rng() % 60);
    double p = static_cast<double>(1 + rng() % 9) / 10;
    Pairs edges;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++)
        if (std::uniform_real_distribution<double>(0, 1)(rng) < p) edges.emplace_back(i, j);
    VertexCoverSearch s(n, edges, false, 0);
    VCGraph g = s.record();
    ASSERT_EQ(s.VCLowerBound(g), reference_lower_bound(n, edges)) << "n " << n << ", p " << p;
  }
}

TEST(VertexCoverGreedy, K4AndItsCutOffs) {
  VertexCoverSearch s(4, complete(0, 4), false, 0);
  NodeId sol[4];
  // All scores tie and the lowest vertex wins; the last edge goes to the pendant rule.
  VCGraph g = s.record();
  EXPECT_EQ(s.VertexCoverGreedy(g, 10, sol), 3);
  EXPECT_EQ(ids(sol, 3), (std::vector<int>{0, 1, 2}));
  g = s.record();
  EXPECT_EQ(s.VertexCoverGreedy(g, 1, sol), 1);
  EXPECT_EQ(sol[0], 0);
  // The second vertex reaches the bound before the pendant rule runs.
  g = s.record();
  EXPECT_EQ(s.VertexCoverGreedy(g, 2, sol), 2);
  EXPECT_EQ(ids(sol, 2), (std::vector<int>{0, 1}));
}

TEST(ComplementRecord, RefusesWhatDoesNotFit) {
  VertexCoverSearch c(4, {{0, 1}}, true, 0);
  EXPECT_EQ(c.m(), 5);
  EXPECT_EQ(testenv::error_of([] { VertexCoverSearch big(584, {}, true, 0); }), "too many edges in complement graph");
}

TEST(SolveVertexCover, SmallGraphs) {
  struct Case {
    const char* name;
    int n;
    Pairs edges;
    bool clique;
    std::vector<int> want;
    int bound;
  } cases[] = {
      {"no edges", 3, {}, false, {}, 0},
      {"one edge", 2, {{0, 1}}, false, {0}, 1},
      {"path", 3, path(3), false, {1}, 1},
      {"five-cycle", 5, cycle(0, 5), false, {0, 1, 3}, 3},
      {"three isolated nodes", 3, {}, true, {2}, 1},
      {"triangle and a pendant", 4, {{0, 1}, {1, 2}, {0, 2}, {2, 3}}, true, {0, 1, 2}, 3},
  };
  for (const Case& c : cases) {
    VertexCoverAnswer a = SolveVertexCover(c.n, c.edges, c.clique, 1, 0);
    EXPECT_EQ(a.vertices, c.want) << c.name;
    EXPECT_EQ(a.bound, c.bound) << c.name;
  }
}

// The exact second run finds nothing below the first run's cover and returns
// more than that: the bound is the cover's size, not the count returned.
TEST(SolveVertexCover, ExactFailureBoundsByTheFirstCover) {
  Pairs edges = {{5, 13}, {4, 14}, {7, 8},  {9, 10}, {3, 8},  {9, 11}, {4, 11}, {11, 14}, {4, 8}, {4, 5}, {4, 6},
                 {6, 7},  {7, 12}, {7, 14}, {0, 13}, {10, 11}, {6, 7}, {3, 6},  {1, 2},   {3, 14}, {12, 14}};
  VertexCoverAnswer a = SolveVertexCover(15, edges, true, 1, 0);
  EXPECT_EQ(a.vertices.size(), 3u);
  EXPECT_EQ(a.bound, 3);
}

// The first run ends one above the lower bound; the second takes one K4 a
// level through the simplicial rule, about 248 levels deep.
TEST(DeepRecursion, CoverOfManyK4s) {
  Pairs edges = k4s_and_a_five_cycle(248);
  VertexCoverAnswer a = SolveVertexCover(997, edges, false, 1, 0);
  std::printf("depth reached by the cover of 248 K4s and a five-cycle: %d\n", a.depth);
  EXPECT_GE(a.depth, 248);
  EXPECT_EQ(a.vertices.size(), 747u);
  EXPECT_EQ(a.bound, 747);
  EXPECT_TRUE(covers(edges, a.vertices));
}

// The same through the clique: the solver works on the complement of its
// input, here 144 K4s and a five-cycle, about 144 levels deep.
TEST(DeepRecursion, CliqueOfTheComplementOfManyK4s) {
  Pairs input = complement(581, k4s_and_a_five_cycle(144));
  ASSERT_LE(2 * input.size(), static_cast<size_t>(VC_MAXES));
  VertexCoverAnswer a = SolveVertexCover(581, input, true, 1, 0);
  std::printf("depth reached by the clique of 144 K4s and a five-cycle: %d\n", a.depth);
  EXPECT_GE(a.depth, 144);
  EXPECT_EQ(a.vertices.size(), 146u);  // a vertex of each K4 and two of the cycle
  EXPECT_EQ(a.bound, 146);
}

TEST(DeepRecursion, LongPathNeverRecurses) {
  VertexCoverAnswer a = SolveVertexCover(1000, path(1000), false, 1, 0);
  EXPECT_EQ(a.depth, 1);
  EXPECT_EQ(a.vertices.size(), 500u);
  EXPECT_EQ(a.bound, 500);
  EXPECT_TRUE(covers(path(1000), a.vertices));
}

}  // namespace
