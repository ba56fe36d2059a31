// The branch-and-bound vertex-cover solver: the record's operations on small
// graphs, the bounds, and the depth the search reaches on graphs that make it
// recurse once per component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "algo/vertex_cover.h"
#include "kernel_env.h"

using namespace algo;

namespace {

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

bool covers(const Pairs& edges, const std::vector<int>& cover) {
  for (const VertexPair& e : edges)
    if (std::find(cover.begin(), cover.end(), e.first) == cover.end() &&
        std::find(cover.begin(), cover.end(), e.second) == cover.end())
      return false;
  return true;
}

std::vector<int> ids(const NodeId* sol, int count) { return std::vector<int>(sol, sol + count); }

TEST(IntersectLists, Table) {
  struct Case {
    std::vector<NodeId> a, b;
    int low;
    std::vector<int> want;
  } cases[] = {
      {{}, {1, 2, 3}, -1, {}},                     // empty first list
      {{1, 4, 6}, {1, 4, 6}, 6, {}},               // nothing above low
      {{1, 4, 6}, {1, 4, 6}, 9, {}},
      {{1, 3, 5, 7, 9}, {2, 3, 4, 7, 9}, -1, {3, 7, 9}},
      {{1, 3, 5, 7, 9}, {2, 3, 4, 7, 9}, 3, {7, 9}},
      {{5, 6}, {1, 2, 3}, 0, {}},                  // b ends first
      {{0, 2, 8}, {8}, 0, {8}},
  };
  for (const Case& c : cases) {
    std::vector<NodeId> r(c.a.size() + 1);
    int n = IntersectLists(c.a.data(), c.b.data(), static_cast<int>(c.a.size()), static_cast<int>(c.b.size()),
                           r.data(), c.low);
    EXPECT_EQ(ids(r.data(), n), c.want) << "low " << c.low;
    // In place: the result may overwrite the first list.
    std::vector<NodeId> a = c.a;
    n = IntersectLists(a.data(), c.b.data(), static_cast<int>(a.size()), static_cast<int>(c.b.size()), a.data(), c.low);
    EXPECT_EQ(ids(a.data(), n), c.want) << "in place, low " << c.low;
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
