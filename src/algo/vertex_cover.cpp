// The branch-and-bound vertex-cover solver: record, reductions, bounds and
// the search (see vertex_cover.h).
#include "algo/vertex_cover.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "algo/invariant.h"
#include "kernel/errors.h"
#include "kernel/output.h"
#include "kernel/session.h"
#include "kernel/stackguard.h"

namespace algo {

namespace {

constexpr int SIGNSHIFT = 14;
constexpr int MAXSIGN = 1 << SIGNSHIFT;  // entries of the memo of explored vertex sets

}  // namespace

// The scratch of one recursion level that branches: the copy each branch
// works on, the cover list the branches fill, and the clique branched on.
struct VertexCoverSearch::Level {
  VCGraph copy;
  std::vector<NodeId> cover;
  Clique clique;
};

VertexCoverSearch::VertexCoverSearch(int n, const std::vector<VertexPair>& pairs, bool complement, long printlevel)
    : n_(n), complement_(complement), printlevel_(printlevel) {
  ALGO_ASSERT(n >= 0 && n <= VC_MAXVS);
  std::vector<std::vector<NodeId>> lists(static_cast<size_t>(n));
  for (const VertexPair& e : pairs) {
    lists[static_cast<size_t>(e.first)].push_back(static_cast<NodeId>(e.second));
    lists[static_cast<size_t>(e.second)].push_back(static_cast<NodeId>(e.first));
  }
  vs_.assign(static_cast<size_t>(n) + 1, 0);
  root_.inc.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; i++) {
    std::vector<NodeId>& l = lists[static_cast<size_t>(i)];
    std::sort(l.begin(), l.end());
    l.erase(std::unique(l.begin(), l.end()), l.end());
    if (complement) {
      std::vector<NodeId> others;
      size_t at = 0;
      for (int j = 0; j < n; j++) {
        if (j == i) continue;
        if (at < l.size() && l[at] == j) {
          at++;
          continue;
        }
        if (at < l.size() && l[at] < j) kernel::userror("VC-5");
        others.push_back(static_cast<NodeId>(j));
      }
      if (vs_[static_cast<size_t>(i)] + static_cast<long>(others.size()) > VC_MAXES)
        kernel::userror("too many edges in complement graph");
      ALGO_ASSERT(static_cast<int>(l.size() + others.size()) == n - 1);
      l.swap(others);
    }
    root_.inc[static_cast<size_t>(i)] = static_cast<NodeId>(l.size());
    vs_[static_cast<size_t>(i) + 1] = vs_[static_cast<size_t>(i)] + static_cast<int>(l.size());
    root_.edges.insert(root_.edges.end(), l.begin(), l.end());
  }
  m_ = vs_[static_cast<size_t>(n)] / 2;

  int maxdeg = n == 0 ? 0 : *std::max_element(root_.inc.begin(), root_.inc.end());
  // Room for NeighWei[2] always: the greedy's first cap reads it.
  NeighWei_.assign(static_cast<size_t>(std::max(maxdeg, 2)) + 1, 0.0f);
  if (maxdeg > 1)
    for (int d = 1; d <= maxdeg; d++) NeighWei_[static_cast<size_t>(d)] = static_cast<float>(std::pow(d, -1.6));
  stack_.reserve(static_cast<size_t>(n));
  words_ = (n + 63) / 64;
  rows_.resize(static_cast<size_t>(n) * static_cast<size_t>(words_));
  common_bits_.resize(static_cast<size_t>(words_));
  cand_bits_.resize(static_cast<size_t>(words_));
  members_.resize(static_cast<size_t>(n));
  lb_cover_.resize(static_cast<size_t>(n));
  neighbour_weight_.resize(static_cast<size_t>(n));
  last_score_.resize(static_cast<size_t>(n));
  growth_when_scored_.resize(static_cast<size_t>(n));
  score_bound_.resize(static_cast<size_t>(n));
  present_.reserve(static_cast<size_t>(n));
  frozen_length_.resize(static_cast<size_t>(n));
  lb_clique_.members.resize(static_cast<size_t>(n));
  VCsign_.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) VCsign_[static_cast<size_t>(i)] = i == 0 ? 1 : VCsign_[static_cast<size_t>(i) - 1] * 131;
  VCsignature_.assign(MAXSIGN, 0);
}

VertexCoverSearch::~VertexCoverSearch() = default;

VertexCoverSearch::Level& VertexCoverSearch::level(int depth) {
  while (static_cast<int>(levels_.size()) <= depth) {
    auto l = std::make_unique<Level>();
    l->cover.resize(static_cast<size_t>(n_));
    l->clique.members.resize(static_cast<size_t>(n_));
    levels_.push_back(std::move(l));
  }
  return *levels_[static_cast<size_t>(depth)];
}

bool VertexCoverSearch::has_edge(const VCGraph& g) const {
  return std::any_of(g.inc.begin(), g.inc.end(), [](NodeId d) { return d > 0; });
}

void VertexCoverSearch::RemoveVertex(int v, VCGraph& g) const {
  const NodeId* lv = list(g, v);
  for (int k = 0; k < g.inc[static_cast<size_t>(v)]; k++) {
    int u = lv[k];
    NodeId* lu = list(g, u);
    NodeId* end = lu + g.inc[static_cast<size_t>(u)];
    NodeId* at = std::lower_bound(lu, end, v);
    std::copy(at + 1, end, at);
    g.inc[static_cast<size_t>(u)]--;
  }
  g.inc[static_cast<size_t>(v)] = 0;
}

void VertexCoverSearch::DropVertex(int v, VCGraph& g) const {
  const NodeId* lv = list(g, v);
  for (int k = 0; k < frozen_length_[static_cast<size_t>(v)]; k++)
    if (g.inc[static_cast<size_t>(lv[k])] > 0) g.inc[static_cast<size_t>(lv[k])]--;
  g.inc[static_cast<size_t>(v)] = 0;
}

int VertexCoverSearch::RemoveAllPendants(NodeId* sol, VCGraph& g) { return RemovePendants<false>(sol, g); }

template <bool kFrozenLists>
int VertexCoverSearch::RemovePendants(NodeId* sol, VCGraph& g) {
  // Frozen lists still hold the removed vertices (degree 0), which the
  // tests below pass over just as they pass over absent entries.
  auto length = [&](int v) -> int {
    return kFrozenLists ? frozen_length_[static_cast<size_t>(v)] : g.inc[static_cast<size_t>(v)];
  };
  stack_.clear();
  for (int v = 0; v < n_; v++)
    if (g.inc[static_cast<size_t>(v)] == 1) stack_.push_back(static_cast<NodeId>(v));
  int count = 0;
  while (!stack_.empty()) {
    int v = stack_.back();
    stack_.pop_back();
    if (g.inc[static_cast<size_t>(v)] != 1) continue;
    const NodeId* lv = list(g, v);
    while (g.inc[static_cast<size_t>(*lv)] == 0) lv++;
    int u = *lv;
    // Each neighbour of degree 2 becomes pendant once u is gone.
    const NodeId* lu = list(g, u);
    for (int k = 0; k < length(u); k++)
      if (g.inc[static_cast<size_t>(lu[k])] == 2) stack_.push_back(lu[k]);
    if (kFrozenLists) DropVertex(u, g);
    else RemoveVertex(u, g);
    sol[count++] = static_cast<NodeId>(u);
  }
  return count;
}

void VertexCoverSearch::BuildRows(const VCGraph& g) {
  std::fill(rows_.begin(), rows_.end(), 0);
  for (int v = 0; v < n_; v++) {
    Word* row = this->row(v);
    const NodeId* l = list(g, v);
    for (int k = 0; k < g.inc[static_cast<size_t>(v)]; k++) row[l[k] >> 6] |= Word{1} << (l[k] & 63);
  }
}

inline int VertexCoverSearch::IntersectAbove(Word* r, const Word* a, const Word* b, int low) const {
  int first = (low + 1) >> 6, count = 0;
  std::fill(r, r + first, 0);
  for (int w = first; w < words_; w++) {
    Word x = a[w] & b[w];
    if (w == first) x &= ~Word{0} << ((low + 1) & 63);
    r[w] = x;
    count += __builtin_popcountll(x);
  }
  return count;
}

inline int VertexCoverSearch::NextMember(const Word* s, int after) const {
  int v = after + 1;
  for (int w = v >> 6; w < words_; w++) {
    Word x = s[w];
    if (w == v >> 6) x &= ~Word{0} << (v & 63);
    if (x != 0) return w * 64 + __builtin_ctzll(x);
  }
  return n_;
}

// The growth counts bits at every step: the popcnt instruction where the
// machine has it.
template <class AtSize, class AtComplete>
__attribute__((target_clones("popcnt", "default"))) bool VertexCoverSearch::GrowCliques(const VCGraph& g,
                                                                                     const int& floor, AtSize at_size,
                                                                                     AtComplete at_complete) {
  BuildRows(g);
  // A growth that can neither reach the best size so far nor meet a member
  // of its own size less one (a simplicial member) cannot matter: its bound
  // is below the floor and no vertex has so small a degree.
  int min_degree = n_;
  for (NodeId d : g.inc)
    if (d > 0) min_degree = std::min<int>(min_degree, d);
  auto futile = [&](int bound) { return bound < floor && bound <= min_degree; };
  Word* common = common_bits_.data();
  Word* cand = cand_bits_.data();
  NodeId* members = members_.data();
  for (int a0 = 0; a0 < n_; a0++) {
    kernel::PollInterrupt();
    const NodeId* l0 = list(g, a0);
    int d0 = g.inc[static_cast<size_t>(a0)];
    for (int x = 0; x < d0; x++) {
      int a1 = l0[x];
      if (a1 <= a0) continue;
      int nc = IntersectAbove(common, row(a0), row(a1), a1);
      for (int a2 = NextMember(common, a1), rank = 1; a2 < n_; a2 = NextMember(common, a2), rank++) {
        if (futile(2 + nc - rank + 1)) break;  // a2 and the common neighbours above it
        members[0] = static_cast<NodeId>(a0);
        members[1] = static_cast<NodeId>(a1);
        members[2] = static_cast<NodeId>(a2);
        int k = 3;
        long j = g.inc[static_cast<size_t>(a0)] + g.inc[static_cast<size_t>(a1)] + g.inc[static_cast<size_t>(a2)];
        std::copy(common, common + words_, cand);
        for (;;) {
          if (at_size(members, k, j)) return true;
          int newest = members[k - 1];
          int left = IntersectAbove(cand, cand, row(newest), newest);
          if (left == 0) {
            if (at_complete(members, k, j)) return true;
            break;
          }
          if (futile(k + left)) break;
          int next = NextMember(cand, newest);
          members[k++] = static_cast<NodeId>(next);
          j += g.inc[static_cast<size_t>(next)];
        }
      }
    }
  }
  return false;
}

int VertexCoverSearch::SimplicialMember(const VCGraph& g, const NodeId* members, int k) const {
  for (int t = 0; t < k; t++)
    if (g.inc[static_cast<size_t>(members[t])] == k - 1) return t;
  return -1;
}

bool VertexCoverSearch::ExtremeEdge(const VCGraph& g, bool fewest, int& i1, int& i2) const {
  long best = 0;
  bool found = false;
  for (int a = 0; a < n_; a++) {
    const NodeId* la = list(g, a);
    for (int k = 0; k < g.inc[static_cast<size_t>(a)]; k++) {
      int b = la[k];
      if (b <= a) continue;
      long s = g.inc[static_cast<size_t>(a)] + g.inc[static_cast<size_t>(b)];
      if (!found || (fewest ? s < best : s > best)) {
        best = s;
        i1 = a;
        i2 = b;
        found = true;
      }
    }
  }
  return found;
}

int VertexCoverSearch::VCLowerBound(VCGraph& g) {
  int LowBound = 0;
  Clique& best = lb_clique_;
  for (;;) {
    LowBound += RemoveAllPendants(lb_cover_.data(), g);
    best.size = 0;
    // A simplicial member makes its clique a part of its own: any cover
    // spends k - 1 vertices on it.
    bool removed = GrowCliques(
        g, best.size,
        [&](const NodeId* members, int k, long) {
          if (SimplicialMember(g, members, k) < 0) return false;
          for (int t = 0; t < k; t++) RemoveVertex(members[t], g);
          LowBound += k - 1;
          return true;
        },
        [&](const NodeId* members, int k, long j) {
          if (k > best.size || (k == best.size && j < best.degree_sum)) {
            std::copy(members, members + k, best.members.begin());
            best.size = k;
            best.degree_sum = j;
          }
          return false;
        });
    if (removed) continue;
    if (best.size > 0) {
      if (printlevel_ > 12) {
        kernel::StdoutPrintf("VC lb: found %d-clique:", best.size);
        for (int t = 0; t < best.size; t++) kernel::StdoutPrintf(" %d", best.members[static_cast<size_t>(t)] + 1);
        kernel::StdoutPrintf("\n");
      }
      for (int t = 0; t < best.size; t++) RemoveVertex(best.members[static_cast<size_t>(t)], g);
      LowBound += best.size - 1;
      continue;
    }
    // No triangle is left: disjoint edges, each costing a cover one vertex.
    int i1, i2;
    while (ExtremeEdge(g, true, i1, i2)) {
      if (printlevel_ > 14) kernel::StdoutPrintf("VC lb: removing pair (%d,%d)\n", i1 + 1, i2 + 1);
      RemoveVertex(i1, g);
      RemoveVertex(i2, g);
      LowBound++;
    }
    return LowBound;
  }
}

int VertexCoverSearch::VertexCoverGreedy(VCGraph& g, int upb, NodeId* sol) {
  // A score summed at one step bounds the score at a later one: it can grow
  // by no more than what the weights of the vertices whose degree fell have
  // grown together (growth, summed over the call); a vertex whose bound
  // cannot beat the best so far is passed over without summing its score.
  // Only vertices that still have edges are looked at (present, ascending).
  // Lists are frozen as they are on entry: a removal only lowers degrees,
  // and a removed vertex weighs 0, which leaves every float sum as it was.
  double growth = 0;
  present_.clear();
  for (int u = 0; u < n_; u++) {
    int d = g.inc[static_cast<size_t>(u)];
    frozen_length_[static_cast<size_t>(u)] = static_cast<NodeId>(d);
    if (d == 0) continue;
    present_.push_back(static_cast<NodeId>(u));
    neighbour_weight_[static_cast<size_t>(u)] = NeighWei_[static_cast<size_t>(d)];
    growth_when_scored_[static_cast<size_t>(u)] = -1;
  }
  int k = 0;
  for (;;) {
    kernel::PollInterrupt();
    // What each vertex adds to the score of a neighbour now, and what each
    // score can be.
    int min_degree = n_;
    size_t kept = 0;
    for (NodeId u : present_) {
      int d = g.inc[static_cast<size_t>(u)];
      if (d == 0) {
        neighbour_weight_[static_cast<size_t>(u)] = 0;
        continue;
      }
      present_[kept++] = u;
      min_degree = std::min(min_degree, d);
      float w = NeighWei_[static_cast<size_t>(d)];
      float& was = neighbour_weight_[static_cast<size_t>(u)];
      if (w > was) growth += static_cast<double>(w) - static_cast<double>(was);
      was = w;
    }
    present_.resize(kept);
    for (NodeId u : present_) {
      double then = growth_when_scored_[static_cast<size_t>(u)];
      score_bound_[static_cast<size_t>(u)] =
          then < 0 ? HUGE_VAL : ScoreBound(last_score_[static_cast<size_t>(u)], growth - then, growth);
    }
    // No neighbour adds more than the weight of the smallest degree, and
    // none more than NeighWei[2] (no vertex has degree 1 here). The first
    // cap, widened by more than the rounding of a float sum of up to 1000
    // terms, skips only vertices whose score cannot beat the best.
    double cap = min_degree < n_ ? NeighWei_[static_cast<size_t>(min_degree)] * (1 + 1e-4) : 0;
    float best = 0;
    int bi = 0;
    // Both caps grow with the degree: a vertex is scored when its degree
    // reaches the least one whose caps exceed the best score so far.
    int need = 1;
    auto raise_need = [&] {
      for (; need < n_; need++) {
        float d = static_cast<float>(need);
        if (d * NeighWei_[2] > best && d * cap > best) break;
      }
    };
    raise_need();
    auto may_win = [&](int i) {
      return g.inc[static_cast<size_t>(i)] >= need && score_bound_[static_cast<size_t>(i)] > best;
    };
    // Scores are summed a few vertices at a time, each in its own list
    // order, so that the additions of one vertex overlap those of the
    // others; the candidates are then judged in vertex order as before.
    constexpr int kLanes = 4;
    int batch[kLanes];
    float score[kLanes];
    for (size_t next = 0; next < present_.size();) {
      int lanes = 0;
      for (; next < present_.size() && lanes < kLanes; next++)
        if (may_win(present_[next])) batch[lanes++] = present_[next];
      SumScores(g, batch, lanes, score);
      for (int b = 0; b < lanes; b++) {
        int i = batch[b];
        bool judged = may_win(i);
        last_score_[static_cast<size_t>(i)] = score[b];
        growth_when_scored_[static_cast<size_t>(i)] = growth;
        if (judged && score[b] > best) {
          best = score[b];
          bi = i;
          raise_need();
        }
      }
    }
    if (best == 0) return k;
    sol[k++] = static_cast<NodeId>(bi);
    if (k >= upb) return upb;
    DropVertex(bi, g);
    k += RemovePendants<true>(sol + k, g);
    if (k >= upb) return upb;
  }
}

double VertexCoverSearch::ScoreBound(float score, double grown, double growth) {
  // The float sums, of at most 1000 terms, are within a relative 1e-4 of
  // the exact sums of their terms; growth sums at most 340000 exact
  // differences in double, within a relative 1e-9. The margins below are
  // wider than both.
  return (static_cast<double>(score) * (1 + 3e-4) + grown + growth * 1e-9) * (1 + 3e-4);
}

void VertexCoverSearch::SumScores(const VCGraph& g, const int* batch, int lanes, float* score) const {
  const float* w = neighbour_weight_.data();
  int common = n_;
  for (int b = 0; b < lanes; b++) {
    score[b] = 0;
    common = std::min<int>(common, frozen_length_[static_cast<size_t>(batch[b])]);
  }
  if (lanes == 4) {
    const NodeId *l0 = list(g, batch[0]), *l1 = list(g, batch[1]), *l2 = list(g, batch[2]), *l3 = list(g, batch[3]);
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int t = 0; t < common; t++) {
      s0 += w[l0[t]];
      s1 += w[l1[t]];
      s2 += w[l2[t]];
      s3 += w[l3[t]];
    }
    score[0] = s0;
    score[1] = s1;
    score[2] = s2;
    score[3] = s3;
  } else {
    common = 0;
  }
  for (int b = 0; b < lanes; b++) {
    const NodeId* l = list(g, batch[b]);
    float s = score[b];
    for (int t = common; t < frozen_length_[static_cast<size_t>(batch[b])]; t++) s += w[l[t]];
    score[b] = s;
  }
}

void VertexCoverSearch::VCDisplayInfo(const VCGraph& g) const {
  int vertices = 0;
  long degrees = 0;
  for (NodeId d : g.inc) {
    if (d != 0) vertices++;
    degrees += d;
  }
  kernel::StdoutPrintf(", non-singl=%d, edges=%ld", vertices, degrees / 2);
  if (printlevel_ > 14) {
    kernel::StdoutPrintf(", incid:");
    for (NodeId d : g.inc) kernel::StdoutPrintf(" %d", d);
  }
  kernel::StdoutPrintf("\n");
}

bool VertexCoverSearch::FindDegreeTwoTwins(const VCGraph& g, int& a, int& b) {
  // Keys (neighbour pair) in vertex order; the first vertex whose key occurs
  // twice starts the first twin pair in (i, j) order.
  twin_keys_.clear();
  for (int i = 0; i < n_; i++)
    if (g.inc[static_cast<size_t>(i)] == 2) {
      const NodeId* l = list(g, i);
      twin_keys_.push_back(static_cast<std::uint64_t>(l[0]) << 16 | static_cast<std::uint64_t>(l[1]));
    }
  if (twin_keys_.size() < 2) return false;
  size_t count = twin_keys_.size();
  twin_keys_.resize(2 * count);
  std::copy(twin_keys_.begin(), twin_keys_.begin() + static_cast<long>(count), twin_keys_.begin() + static_cast<long>(count));
  auto sorted_begin = twin_keys_.begin() + static_cast<long>(count);
  std::sort(sorted_begin, twin_keys_.end());
  for (size_t t = 0; t < count; t++) {
    std::uint64_t key = twin_keys_[t];
    auto range = std::equal_range(sorted_begin, twin_keys_.end(), key);
    if (range.second - range.first >= 2) {
      a = static_cast<int>(key >> 16);
      b = static_cast<int>(key & 0xffff);
      return true;
    }
  }
  return false;
}

int VertexCoverSearch::VertexCoverR(VCGraph& g, int upb, double iter, NodeId* sol, std::uint64_t h) {
  struct DepthGuard {
    VertexCoverSearch& s;
    explicit DepthGuard(VertexCoverSearch& s) : s(s) { s.max_depth_ = std::max(s.max_depth_, ++s.depth_); }
    ~DepthGuard() { s.depth_--; }
  } depth_guard(*this);
  int retv = 0;
  int v = 0, d = 0;
  for (;;) {
    if (upb <= 0) return retv + upb;
    if (upb == 1) return retv + (has_edge(g) ? 1 : 0);
    kernel::CheckStack();
    kernel::PollInterrupt();
    if (printlevel_ > 14) {
      kernel::StdoutPrintf("enter VertexCoverR: upb=%d, iter=%g", upb, iter);
      VCDisplayInfo(g);
    }
    int p = RemoveAllPendants(sol, g);
    if (p > 0) {
      for (int t = 0; t < p; t++) h += VCsign_[static_cast<size_t>(sol[t])];
      retv += p;
      upb -= p;
      sol += p;
      continue;
    }
    if (h != 0) {
      std::uint64_t& slot = VCsignature_[h & (MAXSIGN - 1)];
      if (slot == h) return retv + upb;  // this set of chosen vertices was explored already
      slot = h;
    }
    v = static_cast<int>(std::max_element(g.inc.begin(), g.inc.end()) - g.inc.begin());
    d = n_ == 0 ? 0 : g.inc[static_cast<size_t>(v)];
    if (d < upb) break;
    // A vertex of degree upb or more is in every cover with fewer than upb vertices.
    sol[0] = static_cast<NodeId>(v);
    RemoveVertex(v, g);
    retv++;
    upb--;
    sol++;
    h += VCsign_[static_cast<size_t>(v)];
  }

  if (d <= 2) {
    // Only cycles are left (the pendant rule cleared the paths).
    int c = 0;
    for (int w = 0; w < n_; w++) {
      if (g.inc[static_cast<size_t>(w)] == 0) continue;
      sol[c++] = static_cast<NodeId>(w);
      RemoveVertex(w, g);
      c += RemoveAllPendants(sol + c, g);
    }
    return retv + c;
  }

  int a, b;
  if (FindDegreeTwoTwins(g, a, b)) {
    sol[0] = static_cast<NodeId>(a);
    sol[1] = static_cast<NodeId>(b);
    RemoveVertex(a, g);
    RemoveVertex(b, g);
    return retv + 2 + VertexCoverR(g, upb - 2, iter, sol + 2, h + VCsign_[static_cast<size_t>(a)] + VCsign_[static_cast<size_t>(b)]);
  }

  if (iter <= 1) {
    int k;
    if (VCexact_) {
      lb_copy_ = g;
      int LB = VCLowerBound(lb_copy_);
      k = VertexCoverGreedy(g, upb, sol);
      if (LB < k) VCexact_ = false;
    } else {
      k = VertexCoverGreedy(g, upb, sol);
    }
    return retv + k;
  }

  Clique& best = level(depth_).clique;
  best.size = 0;
  int simplicial_size = 0;
  GrowCliques(
      g, best.size,
      [&](const NodeId* members, int k, long j) {
        if (k > best.size || (k == best.size && j > best.degree_sum)) {
          std::copy(members, members + k, best.members.begin());
          best.size = k;
          best.degree_sum = j;
        }
        int s = SimplicialMember(g, members, k);
        if (s < 0) return false;
        // Every cover can take all members but the simplicial one.
        int at = 0;
        for (int t = 0; t < k; t++)
          if (t != s) sol[at++] = members[t];
        simplicial_size = k;
        return true;
      },
      [](const NodeId*, int, long) { return false; });
  if (simplicial_size > 0) {
    int taken = simplicial_size - 1;
    for (int t = 0; t < taken; t++) {
      RemoveVertex(sol[t], g);
      h += VCsign_[static_cast<size_t>(sol[t])];
    }
    return retv + taken + VertexCoverR(g, upb - taken, iter, sol + taken, h);
  }
  if (best.size == 0) {
    int i1, i2;
    if (ExtremeEdge(g, false, i1, i2)) {
      best.members[0] = static_cast<NodeId>(i1);
      best.members[1] = static_cast<NodeId>(i2);
      best.size = 2;
    }
  }
  int k3 = best.size;
  ALGO_ASSERT(k3 != 0);
  return retv + Branch(g, upb, iter, sol, h, best, depth_);
}

int VertexCoverSearch::Branch(VCGraph& g, int upb, double iter, NodeId* sol, std::uint64_t h, const Clique& best,
                              int depth) {
  int t = best.size;
  if (printlevel_ > 13) {
    kernel::StdoutPrintf("tree-search branching on a %d-clique:", t);
    for (int q = 0; q < t; q++) kernel::StdoutPrintf(" %d", best.members[static_cast<size_t>(q)] + 1);
    kernel::StdoutPrintf("\n");
  }
  // Every cover holds all members of a clique but at most one.
  Level& here = level(depth);
  for (int i = 0; i < t; i++) {
    here.copy = g;
    int k = 0;
    std::uint64_t h2 = h;
    for (int q = 0; q < t; q++) {
      if (q == i) continue;
      NodeId w = best.members[static_cast<size_t>(q)];
      here.cover[static_cast<size_t>(k++)] = w;
      RemoveVertex(w, here.copy);
      h2 += VCsign_[static_cast<size_t>(w)];
    }
    int r = k + VertexCoverR(here.copy, upb - k, iter / t, here.cover.data() + k, h2);
    if (r < upb) {
      std::copy(here.cover.begin(), here.cover.begin() + r, sol);
      upb = r;
    }
  }
  return upb;
}

int VertexCoverSearch::Solve(double iter_factor, std::vector<int>& cover) {
  VCGraph g = root_;
  int LowBound = VCLowerBound(g);
  if (printlevel_ > 4) {
    if (complement_) kernel::StdoutPrintf("Clique: upper bound for the size of the answer is %d\n", n_ - LowBound);
    else kernel::StdoutPrintf("VertexCover: lower bound for the size of the answer is %d\n", LowBound);
  }
  std::vector<NodeId> sol(static_cast<size_t>(n_) + 1), sol2(static_cast<size_t>(n_) + 1);
  g = root_;
  VCexact_ = false;
  int k = VertexCoverR(g, n_, 1, sol.data(), 0);
  ALGO_ASSERT(k >= LowBound);
  const std::vector<NodeId>* answer = &sol;
  if (k > LowBound) {
    g = root_;
    VCexact_ = true;
    std::fill(VCsignature_.begin(), VCsignature_.end(), 0);
    int k2 = VertexCoverR(g, k, iter_factor * 0.4 * n_ * n_, sol2.data(), 0);
    ALGO_ASSERT(k2 >= LowBound);
    // An exact run proves its own cover smallest, or, failing, that none is
    // smaller than the first run's (whatever larger count it returns then).
    if (VCexact_) LowBound = std::min(k2, k);
    if (k2 < k) {
      answer = &sol2;
      k = k2;
    }
  }
  cover.assign(answer->begin(), answer->begin() + k);
  return LowBound;
}

VertexCoverAnswer SolveVertexCover(int n, const std::vector<VertexPair>& pairs, bool clique, double iter_factor,
                                   long printlevel) {
  VertexCoverAnswer answer;
  auto all_but = [n](const std::vector<int>& taken) {
    std::vector<bool> in(static_cast<size_t>(n), false);
    for (int v : taken) in[static_cast<size_t>(v)] = true;
    std::vector<int> rest;
    for (int v = 0; v < n; v++)
      if (!in[static_cast<size_t>(v)]) rest.push_back(v);
    return rest;
  };
  // The pairs are distinct here: a complete graph is its own largest clique.
  if (clique && static_cast<long>(pairs.size()) == static_cast<long>(n) * (n - 1) / 2) {
    answer.vertices = all_but({});
    answer.bound = n;
    return answer;
  }
  if (n <= 1 || (!clique && pairs.empty())) return answer;
  if (n == 2) {
    answer.vertices = {0};
    answer.bound = 1;
    return answer;
  }
  VertexCoverSearch search(n, pairs, clique, printlevel);
  std::vector<int> cover;
  int LowBound = search.Solve(iter_factor, cover);
  std::sort(cover.begin(), cover.end());
  answer.vertices = clique ? all_but(cover) : cover;
  answer.bound = clique ? n - LowBound : LowBound;
  answer.depth = search.max_depth();
  return answer;
}

}  // namespace algo
