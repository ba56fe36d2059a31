// The parameterised vertex-cover solver: the record's operations and rules
// on small graphs, folds that take a record past the input's 5000 entries,
// the hand-out order of the search's queues, and the step budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "algo/vertex_cover2.h"
#include "graph_checks.h"
#include "kernel_env.h"

using namespace algo;

namespace {

using testenv::covers;
using Pairs = std::vector<std::pair<int, int>>;

std::vector<int> list_of(const VC2Graph& g, int v) {
  std::vector<int> l;
  for (int k = 0; k < g.inc[static_cast<size_t>(v)]; k++) l.push_back(g.edges[static_cast<size_t>(g.vs[static_cast<size_t>(v)] + k)]);
  return l;
}

std::vector<int> cover_of(const VC2Graph& g) { return std::vector<int>(g.VC.begin(), g.VC.end()); }

// Lists lie one behind the other in vertex order and fill edges exactly; they
// are symmetric and hold neither their own vertex nor a repeat.
void expect_sound(const VC2Graph& g) {
  size_t at = 0;
  for (int v = 0; v < static_cast<int>(g.inc.size()); v++) {
    if (g.vs[static_cast<size_t>(v)] < 0) {
      EXPECT_EQ(g.inc[static_cast<size_t>(v)], 0) << "removed vertex " << v;
      continue;
    }
    EXPECT_EQ(static_cast<size_t>(g.vs[static_cast<size_t>(v)]), at) << "start of " << v;
    at += static_cast<size_t>(g.inc[static_cast<size_t>(v)]);
    std::vector<int> l = list_of(g, v);
    std::vector<int> sorted = l;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "repeat in " << v;
    for (int w : l) {
      EXPECT_NE(w, v);
      std::vector<int> back = list_of(g, w);
      EXPECT_NE(std::find(back.begin(), back.end(), v), back.end()) << v << " - " << w;
    }
  }
  EXPECT_EQ(at, g.edges.size());
}

TEST(VC2Record, AddEdgeAndRemoval) {
  VC2Graph g = BuildVC2Graph(4, {{0, 1}, {1, 2}});
  VC2Graph before = g;
  AddEdge(1, 1, g);
  AddEdge(2, 1, g);
  EXPECT_EQ(g.edges, before.edges);
  EXPECT_EQ(g.inc, before.inc);
  EXPECT_EQ(g.vs, before.vs);
  // A new edge goes to the end of both lists.
  AddEdge(2, 0, g);
  EXPECT_EQ(list_of(g, 0), (std::vector<int>{1, 2}));
  EXPECT_EQ(list_of(g, 2), (std::vector<int>{1, 0}));
  expect_sound(g);
  // An empty vertex below others keeps its place when it gains an edge.
  AddEdge(3, 0, g);
  expect_sound(g);
  MyNewRemoveVertex(1, g);
  expect_sound(g);
  EXPECT_EQ(list_of(g, 0), (std::vector<int>{2, 3}));
  VC2Graph lone = BuildVC2Graph(3, {{1, 2}});
  MyNewRemoveVertex(0, lone);
  EXPECT_EQ(lone.inc[0], 0);
  EXPECT_EQ(lone.vs[0], -1);
  EXPECT_EQ(lone.edges, (std::vector<std::int16_t>{2, 1}));
  EXPECT_EQ(testenv::error_of([] { BuildVC2Graph(3, {{1, 1}}); }), "repeated edges are not allowed");
  EXPECT_EQ(testenv::error_of([] { BuildVC2Graph(3, {{0, 1}, {1, 0}}); }), "repeated edges are not allowed");
}

TEST(VC2Rules, PendantsStarsAndTriangles) {
  // Down a path from its pendant end: every second vertex in one call.
  VC2Graph p = BuildVC2Graph(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  Kernelize(p, 5);
  EXPECT_EQ(ExistPendants(p), 1);
  EXPECT_EQ(cover_of(p), (std::vector<int>{1, 3}));
  EXPECT_TRUE(p.edges.empty());

  Pairs star = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}};
  VC2Graph s5 = BuildVC2Graph(6, star);
  Kernelize(s5, 5);
  EXPECT_TRUE(s5.VC.empty());  // 5 is not above 5
  EXPECT_EQ(ExistPendants(s5), 1);
  EXPECT_EQ(cover_of(s5), (std::vector<int>{0}));
  VC2Graph s4 = BuildVC2Graph(6, star);
  Kernelize(s4, 4);
  EXPECT_EQ(cover_of(s4), (std::vector<int>{0}));
  VC2Graph spent = BuildVC2Graph(6, star);
  spent.VC = {5, 5, 5, 5};
  Kernelize(spent, 4);  // nothing is left of the bound
  EXPECT_EQ(spent.VC.size(), 4u);

  VC2Graph t = BuildVC2Graph(3, {{0, 1}, {1, 2}, {0, 2}});
  EXPECT_EQ(ExistPendants(t), -1);
  EXPECT_EQ(ExistCliqueNode(t), 1);
  EXPECT_EQ(cover_of(t), (std::vector<int>{1, 2}));
  EXPECT_EQ(ExistCliqueNode(t), -1);
}

TEST(VC2Rules, FourCycleFoldAndPostProcess) {
  VC2Graph g = BuildVC2Graph(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
  EXPECT_EQ(ExistPendants(g), -1);
  EXPECT_EQ(ExistCliqueNode(g), -1);
  EXPECT_EQ(ExistDegTwo(g), 1);
  ASSERT_EQ(g.history.size(), 1u);
  EXPECT_EQ(g.history[0].a, 1);
  EXPECT_EQ(g.history[0].b, 3);
  EXPECT_EQ(g.history[0].x, 0);
  EXPECT_EQ(list_of(g, 1), (std::vector<int>{2, 3}));
  expect_sound(g);
  EXPECT_EQ(ExistCliqueNode(g), 1);
  EXPECT_EQ(cover_of(g), (std::vector<int>{2, 3}));
  PostProcess(g);
  EXPECT_EQ(cover_of(g), (std::vector<int>{2, 0}));
}

// The containment rule passes over vertices it looked at in vain until
// their surroundings change; it applies where a full scan would.
TEST(VC2Rules, ContainmentSkipsOnlyWhatCannotApply) {
  std::mt19937 rng(4118);
  for (int t = 0; t < 300; t++) {
    int n = 4 + static_cast<int>(rng() % 40);
    // Sparse graphs fold often (their degree-2 vertices), denser ones contain.
    double p = t % 2 == 0 ? static_cast<double>(2 + rng() % 4) / n : static_cast<double>(1 + rng() % 9) / 20;
    Pairs edges;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++)
        if (std::uniform_real_distribution<double>(0, 1)(rng) < p) edges.emplace_back(i, j);
    VC2Graph g = BuildVC2Graph(n, edges);
    long K = n / 2;
    for (;;) {
      Kernelize(g, K);
      if (ExistPendants(g) == 1) continue;
      VC2Graph full = g;
      std::fill(full.unchecked.begin(), full.unchecked.end(), ~std::uint64_t{0});
      int applied = ExistCliqueNode(g);
      ASSERT_EQ(applied, ExistCliqueNode(full)) << "graph " << t;
      ASSERT_EQ(g.VC, full.VC) << "graph " << t;
      if (applied == 1) continue;
      if (ExistDegTwo(g) == 1) continue;
      break;
    }
  }
}

// A degree-2 vertex whose two neighbours each lead to 120 others of a dense
// rest: on an input of exactly 5000 entries the fold adds 241 edges.
TEST(VC2Rules, FoldsPastTheInputsEntries) {
  std::mt19937 rng(5000);
  Pairs edges = {{0, 1}, {0, 2}};
  for (int k = 0; k < 120; k++) {
    edges.emplace_back(1, 3 + k);
    edges.emplace_back(2, 123 + k);
  }
  std::vector<std::pair<int, int>> rest;
  for (int i = 3; i < 350; i++)
    for (int j = i + 1; j < 350; j++) rest.emplace_back(i, j);
  std::shuffle(rest.begin(), rest.end(), rng);
  rest.resize(2500 - edges.size());
  edges.insert(edges.end(), rest.begin(), rest.end());
  ASSERT_EQ(2 * edges.size(), static_cast<size_t>(VC2_MAXES));

  VC2Graph g = BuildVC2Graph(350, edges);
  ASSERT_EQ(ExistPendants(g), -1);
  ASSERT_EQ(ExistCliqueNode(g), -1);
  ASSERT_EQ(ExistDegTwo(g), 1);
  EXPECT_EQ(g.edges.size(), static_cast<size_t>(VC2_MAXES) - 4 + 2 * 241);
  expect_sound(g);
  Reduce(g, 350);
  expect_sound(g);

  // The search works through folds on such records; what it answers is a cover.
  VC2Answer a = SearchVertexCover2(BuildVC2Graph(350, edges), 350, 500);
  if (a.found) {
    EXPECT_TRUE(covers(edges, a.cover));
  }
}

// The queue as the search specifies it: a chain of rising priorities from
// the root, each node's right subtree holding the priorities up to the next.
struct QNode {
  int prior, value;
  QNode* left = nullptr;
  QNode* right = nullptr;
};

QNode* Enqueue2(QNode* added, QNode* pq) {
  if (pq == nullptr) return added;
  if (pq->prior >= added->prior) {
    added->left = pq;
    return added;
  }
  for (QNode* f = pq;; f = f->left) {
    QNode* a = f->left;
    if (a == nullptr) {
      f->left = added;
      return pq;
    }
    if (added->prior <= a->prior) {
      f->right = Enqueue2(added, f->right);
      return pq;
    }
  }
}

QNode* Dequeue(QNode* pq, QNode** removed) {
  if (pq->left == nullptr) {
    *removed = pq;
    return nullptr;
  }
  if (pq->left->left == nullptr) {
    *removed = pq->left;
    pq->left = pq->right;
    pq->right = nullptr;
    return pq;
  }
  pq->left = Dequeue(pq->left, removed);
  return pq;
}

std::vector<int> hand_out(const std::vector<int>& priorities) {
  PriorityFifo<int> q;
  for (size_t k = 0; k < priorities.size(); k++) q.push(priorities[k], static_cast<int>(k) + 1);
  std::vector<int> order;
  while (!q.empty()) order.push_back(q.pop());
  return order;
}

TEST(PriorityFifo, HandOutOrder) {
  EXPECT_EQ(hand_out({5, 5, 5}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(hand_out({1, 7, 7, 3}), (std::vector<int>{2, 3, 4, 1}));
}

TEST(PriorityFifo, AgreesWithTheTreeOnRandomRuns) {
  std::mt19937 rng(119);
  for (int run = 0; run < 200; run++) {
    std::vector<QNode> nodes(400);
    QNode* tree = nullptr;
    PriorityFifo<int> q;
    size_t used = 0, held = 0;
    int range = 1 + run % 12;
    for (int op = 0; op < 400; op++) {
      bool push = held == 0 || std::uniform_int_distribution<int>(0, 2)(rng) != 0;
      if (push) {
        int prior = std::uniform_int_distribution<int>(0, range)(rng);
        nodes[used] = QNode{prior, static_cast<int>(used)};
        tree = Enqueue2(&nodes[used], tree);
        q.push(prior, static_cast<int>(used));
        used++;
        held++;
      } else {
        QNode* removed = nullptr;
        tree = Dequeue(tree, &removed);
        ASSERT_EQ(q.pop(), removed->value) << "run " << run << ", operation " << op;
        held--;
      }
    }
  }
}

// When the step that spends the budget finds a cover, the cover is kept,
// and the next pass stops at once: the message comes twice. No stored cover
// then has one vertex more than the final bound; the smallest stored is the
// answer.
TEST(VC2Search, BudgetSpentByTheStepThatFindsACover) {
  Pairs cube = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  VC2Answer full = SearchVertexCover2(BuildVC2Graph(8, cube), 8);
  ASSERT_TRUE(full.found);
  EXPECT_EQ(full.cover.size(), 4u);
  ASSERT_GE(full.pass_steps.size(), 2u);
  long first = full.pass_steps[0];

  testing::internal::CaptureStdout();
  VC2Answer cut = SearchVertexCover2(BuildVC2Graph(8, cube), 8, first);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\n  --- Out of Time ---\n\n  --- Out of Time ---\n");
  ASSERT_TRUE(cut.found);
  EXPECT_TRUE(covers(cube, cut.cover));

  testing::internal::CaptureStdout();
  VC2Answer none = SearchVertexCover2(BuildVC2Graph(8, cube), 8, first - 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n  --- Out of Time ---\n");
  EXPECT_FALSE(none.found);
}

}  // namespace
