// The parameterised vertex-cover solver: record, reductions and best-first
// search (see vertex_cover2.h).
#include "algo/vertex_cover2.h"

#include <array>
#include <cstdio>
#include <deque>
#include <memory>

#include "algo/invariant.h"
#include "kernel/errors.h"
#include "kernel/output.h"
#include "kernel/session.h"

namespace algo {

namespace {

constexpr int KBOUND = 3;
constexpr int MAXPRIOR = 32767;

int degree(const VC2Graph& g, int v) { return g.inc[static_cast<size_t>(v)]; }
int entry(const VC2Graph& g, int v, int k) { return g.edges[static_cast<size_t>(g.vs[static_cast<size_t>(v)] + k)]; }
int vertices(const VC2Graph& g) { return static_cast<int>(g.inc.size()); }

long edge_count(const VC2Graph& g) {
  long sum = 0;
  for (std::int16_t d : g.inc) sum += d;
  return sum / 2;
}

bool in_cover(const VC2Graph& g, int v) { return std::find(g.VC.begin(), g.VC.end(), v) != g.VC.end(); }

// Whether the containment rule may apply at x, and the marking when the
// neighbours of v change: the rule at x reads the neighbours of x and of each
// of them, so v and its neighbours are to be looked at again.
bool unchecked(const VC2Graph& g, int x) { return (g.unchecked[static_cast<size_t>(x) >> 6] >> (x & 63)) & 1; }
void set_unchecked(VC2Graph& g, int x, bool on) {
  std::uint64_t bit = std::uint64_t{1} << (x & 63);
  if (on) g.unchecked[static_cast<size_t>(x) >> 6] |= bit;
  else g.unchecked[static_cast<size_t>(x) >> 6] &= ~bit;
}
void neighbours_changed(VC2Graph& g, int v) {
  set_unchecked(g, v, true);
  for (int k = 0; k < degree(g, v); k++) set_unchecked(g, entry(g, v, k), true);
}

// Inserts w at the end of u's list; the lists behind it move one place on.
void append_to_list(int u, int w, VC2Graph& g) {
  int at = g.vs[static_cast<size_t>(u)];
  g.edges.insert(g.edges.begin() + at + degree(g, u), static_cast<std::int16_t>(w));
  for (int i = 0; i < vertices(g); i++) {
    int s = g.vs[static_cast<size_t>(i)];
    if (s > at || (s == at && i > u)) g.vs[static_cast<size_t>(i)]++;
  }
  g.inc[static_cast<size_t>(u)]++;
  neighbours_changed(g, u);
}

// Takes the given vertices and all their edges out of g in one sweep over
// the lists, which keep their order and stay packed in vertex order.
void remove_vertices(const std::int16_t* gone_list, int count, VC2Graph& g) {
  std::array<bool, VC2_MAXVS> gone{};
  bool any_edge = false;
  for (int t = 0; t < count; t++) {
    int y = gone_list[t];
    gone[static_cast<size_t>(y)] = true;
    if (degree(g, y) > 0) any_edge = true;
    for (int k = 0; k < degree(g, y); k++) neighbours_changed(g, entry(g, y, k));
  }
  if (any_edge) {
    size_t out = 0;
    for (int i = 0; i < vertices(g); i++) {
      int start = g.vs[static_cast<size_t>(i)];
      if (start < 0 || gone[static_cast<size_t>(i)]) continue;
      int kept = 0;
      for (int k = 0; k < degree(g, i); k++) {
        std::int16_t w = g.edges[static_cast<size_t>(start + k)];
        if (!gone[static_cast<size_t>(w)]) g.edges[out + static_cast<size_t>(kept++)] = w;
      }
      g.vs[static_cast<size_t>(i)] = static_cast<int>(out);
      g.inc[static_cast<size_t>(i)] = static_cast<std::int16_t>(kept);
      out += static_cast<size_t>(kept);
    }
    g.edges.resize(out);
  }
  for (int t = 0; t < count; t++) {
    g.inc[static_cast<size_t>(gone_list[t])] = 0;
    g.vs[static_cast<size_t>(gone_list[t])] = -1;
  }
}

// Puts the given vertices into the cover, in order, and removes them.
void RSVertices(const std::int16_t* xs, int count, VC2Graph& g) {
  g.VC.insert(g.VC.end(), xs, xs + count);
  remove_vertices(xs, count, g);
}

// The lowest vertex of degree d, or -1.
int first_of_degree(const VC2Graph& g, int d) {
  for (int v = 0; v < vertices(g); v++)
    if (degree(g, v) == d) return v;
  return -1;
}

// Marks every neighbour y of x whose neighbours include all of x's other
// neighbours (y then belongs to some smallest cover), and covers them.
int ReduceHighVertex(int x, VC2Graph& g) {
  int dx = degree(g, x);
  if (dx <= 0) return 0;
  static std::array<bool, VC2_MAXVS> near{};  // x's neighbours, cleared again below
  for (int k = 0; k < dx; k++) near[static_cast<size_t>(entry(g, x, k))] = true;
  std::array<std::int16_t, VC2_MAXVS> marked;
  int nmarked = 0;
  for (int k = 0; k < dx; k++) {
    int y = entry(g, x, k), dy = degree(g, y);
    // y needs x and the dx - 1 others among its neighbours.
    int common = 0;
    for (int t = 0; t < dy && common < dx - 1 && common + (dy - t) >= dx - 1; t++)
      if (near[static_cast<size_t>(entry(g, y, t))]) common++;
    if (common == dx - 1) marked[static_cast<size_t>(nmarked++)] = static_cast<std::int16_t>(y);
  }
  for (int k = 0; k < dx; k++) near[static_cast<size_t>(entry(g, x, k))] = false;
  RSVertices(marked.data(), nmarked, g);
  return nmarked > 0 ? 1 : 0;
}

// When x is in the cover and y is not, y takes x's first place in it.
void ChangeVC(int x, int y, VC2Graph& g) {
  if (!in_cover(g, x) || in_cover(g, y)) return;
  *std::find(g.VC.begin(), g.VC.end(), x) = static_cast<std::int16_t>(y);
}

}  // namespace

VC2Graph BuildVC2Graph(int n, const std::vector<std::pair<int, int>>& edges) {
  ALGO_ASSERT(n >= 0 && n <= VC2_MAXVS);
  std::vector<std::vector<std::int16_t>> lists(static_cast<size_t>(n));
  for (const auto& e : edges) {
    lists[static_cast<size_t>(e.first)].push_back(static_cast<std::int16_t>(e.second));
    lists[static_cast<size_t>(e.second)].push_back(static_cast<std::int16_t>(e.first));
  }
  VC2Graph g;
  g.inc.resize(static_cast<size_t>(n));
  g.vs.resize(static_cast<size_t>(n));
  for (int j = 0; j < n; j++) {
    std::vector<std::int16_t>& l = lists[static_cast<size_t>(j)];
    std::sort(l.begin(), l.end());
    if (std::adjacent_find(l.begin(), l.end()) != l.end()) kernel::userror("repeated edges are not allowed");
    g.vs[static_cast<size_t>(j)] = static_cast<int>(g.edges.size());
    g.inc[static_cast<size_t>(j)] = static_cast<std::int16_t>(l.size());
    g.edges.insert(g.edges.end(), l.begin(), l.end());
  }
  if (g.edges.size() != 2 * edges.size()) kernel::userror("VC assertion 1");
  g.unchecked.assign((static_cast<size_t>(n) + 63) / 64, ~std::uint64_t{0});
  return g;
}

void AddEdge(int u, int v, VC2Graph& g) {
  if (u == v) return;
  for (int k = 0; k < degree(g, u); k++)
    if (entry(g, u, k) == v) return;
  append_to_list(u, v, g);
  append_to_list(v, u, g);
}

void MyNewRemoveVertex(int v, VC2Graph& g) {
  std::int16_t one = static_cast<std::int16_t>(v);
  remove_vertices(&one, 1, g);
}

void RSVertex(int x, VC2Graph& g) {
  std::int16_t one = static_cast<std::int16_t>(x);
  RSVertices(&one, 1, g);
}

// A vertex whose degree exceeds what is left of the bound belongs to every
// cover of at most K vertices.
void Kernelize(VC2Graph& g, long K) {
  long k = static_cast<long>(g.VC.size());
  for (int i = 0; i < vertices(g); i++) {
    long left = K - k;
    if (left > 0 && degree(g, i) > left) {
      RSVertex(i, g);
      k++;
    }
  }
}

int ExistPendants(VC2Graph& g) {
  int x = first_of_degree(g, 1);
  if (x < 0) return -1;
  int y = entry(g, x, 0);
  // Down a chain of degree-2 vertices hanging from x, every second one.
  while (degree(g, y) == 2) {
    int y2 = entry(g, y, 0) == x ? entry(g, y, 1) : entry(g, y, 0);
    if (degree(g, y2) != 2) break;
    RSVertex(y, g);
    x = y2;
    y = entry(g, x, 0);
  }
  RSVertex(y, g);
  return 1;
}

int ExistCliqueNode(VC2Graph& g) {
  // A vertex looked at in vain is passed over until its neighbourhood, or
  // that of a neighbour, changes.
  for (int x = 0; x < vertices(g); x++) {
    if (!unchecked(g, x)) continue;
    if (ReduceHighVertex(x, g) != 0) return 1;
    set_unchecked(g, x, false);
  }
  return -1;
}

int ExistDegTwo(VC2Graph& g) {
  int x = first_of_degree(g, 2);
  if (x < 0) return -1;
  int a = entry(g, x, 0), b = entry(g, x, 1);
  MyNewRemoveVertex(x, g);
  int d = degree(g, a);
  for (int k = 0; k < degree(g, b); k++) {
    int w = entry(g, b, k);
    if (w != a) AddEdge(a, w, g);
  }
  for (int k = 0; k < d; k++) {
    int w = entry(g, a, k);
    if (w != b) AddEdge(b, w, g);
  }
  AddEdge(a, b, g);
  g.history.push_back(Fold{a, b, x});
  return 1;
}

void Reduce(VC2Graph& g, long K) {
  for (;;) {
    Kernelize(g, K);
    if (ExistPendants(g) == 1) continue;
    if (ExistCliqueNode(g) == 1) continue;
    if (ExistDegTwo(g) == 1) continue;
    return;
  }
}

void PostProcess(VC2Graph& g) {
  for (auto f = g.history.rbegin(); f != g.history.rend(); ++f) {
    bool a = in_cover(g, f->a), b = in_cover(g, f->b);
    if (a && !b) ChangeVC(f->a, f->x, g);
    else if (!a && b) ChangeVC(f->b, f->x, g);
  }
}

namespace {

// The search: records in a pool, waiting in Q, found in FinalQ, recycled
// through GarbageQ (first in, first out).
class Search {
 public:
  Search(int K, long budget) : K_(K), budget_(budget) {}

  VC2Answer Run(VC2Graph root);

 private:
  using Id = int;
  VC2Graph& rec(Id id) { return *pool_[static_cast<size_t>(id)]; }

  Id GraphAllocate() {
    if (!GarbageQ_.empty()) {
      Id id = GarbageQ_.front();
      GarbageQ_.pop_front();
      return id;
    }
    pool_.push_back(std::make_unique<VC2Graph>());
    return static_cast<Id>(pool_.size() - 1);
  }
  Id CopyOf(const VC2Graph& g) {
    Id id = GraphAllocate();
    rec(id) = g;
    return id;
  }
  void Recycle(Id id) { GarbageQ_.push_back(id); }

  // Nodes close to the bound come first, then (below half of what the
  // bound leaves of the graph) nodes with more edges, then the rest.
  int CalculatePriority(const VC2Graph& g) const {
    long d = K_ - static_cast<long>(g.VC.size());
    if (d < KBOUND) return MAXPRIOR;
    long e = edge_count(g);
    return static_cast<int>(d < (n_ - K_) / 2 ? e + 2000 : e);
  }
  void Enqueue(PriorityFifo<Id>& q, Id id) { q.push(CalculatePriority(rec(id)), id); }

  // Splits g on its lowest vertex of largest degree: g takes the vertex,
  // a copy takes all its neighbours.
  void RemoveDegreeHigh(Id id) {
    VC2Graph& g = rec(id);
    int v = static_cast<int>(std::max_element(g.inc.begin(), g.inc.end()) - g.inc.begin());
    Id id2 = CopyOf(g);
    VC2Graph& g1 = rec(id);
    VC2Graph& g2 = rec(id2);
    RSVertex(v, g1);
    Enqueue(Q_, id);
    std::vector<std::int16_t> neighbours;
    for (int k = 0; k < degree(g2, v); k++) neighbours.push_back(static_cast<std::int16_t>(entry(g2, v, k)));
    RSVertices(neighbours.data(), static_cast<int>(neighbours.size()), g2);
    Enqueue(Q_, id2);
  }

  bool Pass(Id& found);
  bool Select(VC2Answer& answer);

  long K_;
  long budget_;
  long n_ = 0;
  long steps_ = 0;
  std::vector<std::unique_ptr<VC2Graph>> pool_;
  PriorityFifo<Id> Q_, FinalQ_;
  std::deque<Id> GarbageQ_;
};

// One pass: takes nodes until one holds a cover within K, the queue runs
// dry or the budget is spent.
bool Search::Pass(Id& found) {
  bool got = false;
  while (steps_ < budget_ && !Q_.empty()) {
    kernel::PollInterrupt();
    Id id = Q_.pop();
    steps_++;
    VC2Graph& g = rec(id);
    if (static_cast<long>(g.VC.size()) > K_) {
      Recycle(id);
    } else if (edge_count(g) == 0) {
      found = CopyOf(rec(id));
      got = true;
      Recycle(id);
      while (!Q_.empty()) Recycle(Q_.pop());
      break;
    } else {
      Reduce(g, K_);
      RemoveDegreeHigh(id);
    }
  }
  if (steps_ >= budget_) kernel::StdoutPrintf("\n  --- Out of Time ---\n");
  return got;
}

// The answer: the stored cover with one vertex more than the final bound.
// Should the budget have run out before one of that size was stored, the
// smallest of those stored (the first among equals).
bool Search::Select(VC2Answer& answer) {
  Id smallest = -1;
  while (!FinalQ_.empty()) {
    Id id = FinalQ_.pop();
    long size = static_cast<long>(rec(id).VC.size());
    if (size == K_ + 1) {
      smallest = id;
      break;
    }
    if (smallest < 0 || size < static_cast<long>(rec(smallest).VC.size())) smallest = id;
  }
  if (smallest < 0) return false;
  answer.cover.assign(rec(smallest).VC.begin(), rec(smallest).VC.end());
  return true;
}

VC2Answer Search::Run(VC2Graph root) {
  VC2Answer answer;
  n_ = vertices(root);
  Reduce(root, K_);
  if (edge_count(root) == 0) {
    // The reductions alone cover the graph.
    PostProcess(root);
    if (static_cast<long>(root.VC.size()) < K_) {
      answer.found = true;
      answer.cover.assign(root.VC.begin(), root.VC.end());
    }
    return answer;
  }
  Id reduced = CopyOf(root);
  Id first = CopyOf(root);
  Enqueue(Q_, first);
  long ub = K_;
  K_--;
  Id found;
  while (Pass(found)) {
    answer.pass_steps.push_back(steps_);
    PostProcess(rec(found));
    Enqueue(FinalQ_, found);
    K_--;
    Enqueue(Q_, CopyOf(rec(reduced)));
  }
  answer.pass_steps.push_back(steps_);
  if (ub > K_ + 1) answer.found = Select(answer);
  return answer;
}

}  // namespace

VC2Answer SearchVertexCover2(VC2Graph root, int K, long budget) {
  Search search(K, budget);
  return search.Run(std::move(root));
}

}  // namespace algo
