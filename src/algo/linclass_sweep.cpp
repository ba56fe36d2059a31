// The crossing sweep of a direction (see linclass_sweep.h).
#include "algo/linclass_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "algo/heap.h"

namespace algo::linclass {

namespace {

constexpr long MAX_KEPT = 266666;  // m2 + m stays below MAXHV

}  // namespace

HeapSizes CrossingHeapSizes(int n) {
  double m = std::nearbyint(n * std::log(static_cast<double>(n)));
  if (m < MAX_KEPT) return HeapSizes{static_cast<long>(m), static_cast<long>(m) / 2};
  return HeapSizes{MAX_KEPT, MAX_KEPT / 2};
}

// Every step below s0 (above s) gives the order the kept steps start (end)
// with; a step of a tenth of the magnitude, at least 0.1, leaves room for
// rounding.
double SweepStartBelow(double s0) { return s0 < 0 ? 1.1 * s0 : s0 - 0.1 * std::max(std::fabs(s0), 1.0); }
double SweepEndAbove(double s) { return s > 0 ? 1.1 * s : s + 0.1 * std::max(std::fabs(s), 1.0); }

namespace {

// Whether two crossing steps are one: EQ, or equal. EQ alone would leave
// apart the crossings at exactly h = 0 of three or more points with equal Ax
// (EQ(0, 0) is false), and sweeping those one by one exchanges points that
// are not neighbours, which corrupts the prefix costs.
bool same_step(double a, double b) { return a == b || EQ(a, b, EQ_DIRECTION); }

// The crossing steps kept: the m2 negative steps nearest zero and the m
// smallest steps >= 0, sorted ascending in steps[0 .. K-1], and whether
// either heap filled up (so that steps beyond it may be missing).
struct KeptCrossings {
  std::vector<CrossingStep> steps;  // room for one more step than kept
  long K = 0;
  bool negative_heap_full = false;
  bool positive_heap_full = false;
};

// The two heaps of kept crossings in one store: the negative heap (key -h,
// its root the most negative step kept) at the front, the other (key h, its
// root the largest step kept) right after it.
class CrossingHeaps {
 public:
  CrossingHeaps(HeapSizes cap, CrossingStep* store) : cap_(cap), neg_(store), pos_(store + cap.m2) {
    // With no room for negative steps, no negative step is ever kept (but
    // -0 is a step >= 0).
    if (cap_.m2 == 0) lo_ = -std::numeric_limits<double>::denorm_min();
  }

  // The window of steps kept now: between the roots of the full heaps
  // (lo < 0 <= hi).
  double lo() const { return lo_; }
  double hi() const { return hi_; }
  // Whether h would be kept now (a NaN step never is).
  bool wanted(double h) const { return h > lo_ && h < hi_; }

  // Keeps the crossing of a wanted step.
  void keep(double h, int i1, int i2) {
    CrossingStep c{h, i1, i2};
    if (h < 0) {
      if (nneg_ < cap_.m2) HeapInsert(neg_, nneg_++, c, neg_key);
      else replace_root(neg_, cap_.m2, c, neg_key);
      if (nneg_ == cap_.m2) lo_ = neg_[0].h;
    } else {
      if (npos_ < cap_.m) HeapInsert(pos_, npos_++, c, pos_key);
      else replace_root(pos_, cap_.m, c, pos_key);
      if (npos_ == cap_.m) hi_ = pos_[0].h;
    }
  }

  // Hands the kept steps over, sorted ascending and side by side.
  void finish(KeptCrossings& kept) const {
    kept.negative_heap_full = nneg_ == cap_.m2;
    kept.positive_heap_full = npos_ == cap_.m;
    if (!kept.negative_heap_full) std::copy(pos_, pos_ + npos_, neg_ + nneg_);
    kept.K = nneg_ + npos_;
    ShellSort(kept.steps.data(), kept.K, [](const CrossingStep& x, const CrossingStep& y) { return x.h < y.h; });
  }

 private:
  static constexpr auto neg_key = [](const CrossingStep& c) { return -c.h; };
  static constexpr auto pos_key = [](const CrossingStep& c) { return c.h; };
  template <class Key>
  static void replace_root(CrossingStep* heap, long size, const CrossingStep& c, Key key) {
    heap[0] = c;
    SiftUp(heap, size, key);
  }

  HeapSizes cap_;
  CrossingStep* neg_;
  CrossingStep* pos_;
  long nneg_ = 0, npos_ = 0;
  double lo_ = -HUGE_VAL, hi_ = HUGE_VAL;  // the roots once their heaps are full
};

using v4d = double __attribute__((vector_size(32)));
using v4l = long __attribute__((vector_size(32)));
constexpr long BLOCK = 4;

// h[k] = (Ax[k] - ax1) / (adx1 - Adx[k]) for k = 0 .. len-1, the steps at
// which point 1 crosses each of the others, four at a time; the blocks of
// four (the last one shorter) holding a step in (lo, hi) are listed by their
// first k in blocks, their number returned. Built for AVX2 and for the
// x86-64 baseline, chosen when the program loads: the same IEEE operations
// either way.
__attribute__((target_clones("avx2", "default"))) long crossing_row(double ax1, double adx1, const double* Ax,
                                                                     const double* Adx, long len, double lo,
                                                                     double hi, double* h, long* blocks) {
  long nblocks = 0, k = 0;
  for (; k + BLOCK <= len; k += BLOCK) {
    v4d ax, adx;
    std::memcpy(&ax, Ax + k, sizeof ax);
    std::memcpy(&adx, Adx + k, sizeof adx);
    v4d q = (ax - ax1) / (adx1 - adx);
    std::memcpy(h + k, &q, sizeof q);
    v4l inside = (q > lo) & (q < hi);
    if ((inside[0] | inside[1] | inside[2] | inside[3]) != 0) blocks[nblocks++] = k;
  }
  if (k < len) {
    for (long j = k; j < len; j++) h[j] = (Ax[j] - ax1) / (adx1 - Adx[j]);
    blocks[nblocks++] = k;
  }
  return nblocks;
}

KeptCrossings keep_crossings(const SweepProblem& pr) {
  HeapSizes cap = CrossingHeapSizes(pr.n);
  KeptCrossings kept;
  kept.steps.resize(static_cast<size_t>(cap.m2 + cap.m + 1));
  CrossingHeaps heaps(cap, kept.steps.data());
  // The steps of a point with all later ones are computed in a row first;
  // only the blocks with a step inside the window of the heaps are looked
  // at again (the window only narrows as steps are kept).
  std::vector<double> row(static_cast<size_t>(pr.n));
  std::vector<long> blocks(static_cast<size_t>(pr.n) / BLOCK + 1);
  for (int i1 = 0; i1 < pr.n; i1++) {
    const double ax1 = pr.Ax[i1], adx1 = pr.Adx[i1];
    const double* Ax = pr.Ax + i1 + 1;
    const double* Adx = pr.Adx + i1 + 1;
    const long len = pr.n - i1 - 1;
    long nblocks = crossing_row(ax1, adx1, Ax, Adx, len, heaps.lo(), heaps.hi(), row.data(), blocks.data());
    for (long b = 0; b < nblocks; b++) {
      long first = blocks[static_cast<size_t>(b)];
      for (long k = first; k < std::min(first + BLOCK, len); k++) {
        double h = row[static_cast<size_t>(k)];
        // Parallel points never cross.
        if (heaps.wanted(h) && adx1 != Adx[k]) heaps.keep(h, i1, i1 + 1 + static_cast<int>(k));
      }
    }
  }
  heaps.finish(kept);
  return kept;
}

// The state of the sweep at the current step: the order of the points, its
// inverse, the projections last computed, the prefix costs and the best
// split found so far with its range of steps.
class Sweep {
 public:
  explicit Sweep(const SweepProblem& pr)
      : pr_(pr),
        werr_(CostTolerance(pr.n, pr.sb, pr.wneg, pr.wpos)),
        AxAdx_(static_cast<size_t>(pr.n)),
        ind_(static_cast<size_t>(pr.n)),
        iind_(static_cast<size_t>(pr.n)),
        falses_(static_cast<size_t>(pr.n) + 1),
        mark_(static_cast<size_t>(pr.n), -1) {}

  // The order at h0 and the best threshold there (no tolerance: every split
  // counts, as in the threshold search's first steps).
  void start(double h0) {
    const int n = pr_.n;
    sort_all_at(h0);
    falses_[0] = pr_.wneg * (n - pr_.sb);
    for (int k = 0; k < n; k++) falses_[k + 1] = falses_[k] + passing_cost(ind_[k]);
    minFalses_ = pr_.wneg * (n - pr_.sb);
    inmin_ = -1;
    a0_ = at(0) - 1;
    if (pr_.wpos * pr_.sb < minFalses_) {
      minFalses_ = pr_.wpos * pr_.sb;
      inmin_ = n - 1;
      a0_ = at(n - 1) + 1;
    }
    for (int i = 0; i < n - 1; i++) {
      if (falses_[i + 1] < minFalses_) {
        minFalses_ = falses_[i + 1];
        inmin_ = i;
        a0_ = (at(i) + at(i + 1)) / 2;
      }
    }
    from_ = to_ = hcur_ = h0;
    open_ = true;
  }

  // Sweeps the steps from k0 on; the last kept step only bounds the last midpoint.
  DirResult run(const KeptCrossings& kept, long k0) {
    const CrossingStep* s = kept.steps.data();
    const long K = kept.K;
    long k = k0;
    while (k < K - 1) {
      if (!same_step(s[k + 1].h, s[k].h)) {
        single_crossing(s[k], (s[k].h + s[k + 1].h) / 2);
        k++;
        continue;
      }
      long e = k + 1;
      while (e + 1 < K && same_step(s[e + 1].h, s[e].h)) e++;
      if (e == K - 1) break;  // no step beyond the group to sweep to
      double hnext = (s[e].h + s[e + 1].h) / 2;
      if (!(10 * (e - k) < K && block_update(s, k, e, hnext))) full_update(s[k].h, hnext);
      hcur_ = hnext;
      k = e + 1;
    }
    if (open_) to_ = hcur_;
    return DirResult{minFalses_, a0_, from_, to_};
  }

 private:
  double at(int position) const { return AxAdx_[static_cast<size_t>(ind_[static_cast<size_t>(position)])]; }
  bool positive(int j) const { return pr_.label[j] == 1; }
  // The change of the cost when point j passes below the threshold.
  double passing_cost(int j) const { return positive(j) ? pr_.wpos : -pr_.wneg; }

  // The points sorted at h: by projection, the larger label first on equal ones.
  void sort_all_at(double h) {
    for (int j = 0; j < pr_.n; j++) AxAdx_[static_cast<size_t>(j)] = pr_.Ax[j] + h * pr_.Adx[j];
    std::iota(ind_.begin(), ind_.end(), 0);
    const double* p = AxAdx_.data();
    const int64_t* B = pr_.label;
    ShellSort(ind_.data(), pr_.n, [p, B](int i, int j) { return p[i] < p[j] || (p[i] == p[j] && B[i] >= B[j]); });
    for (int q = 0; q < pr_.n; q++) iind_[static_cast<size_t>(ind_[static_cast<size_t>(q)])] = q;
  }

  // The range ends keep off the crossing step s, by a few units of its last
  // place, and never pass the neighbouring midpoints.
  void new_best(int p, double a0, double s, double hnext) {
    minFalses_ = falses_[static_cast<size_t>(p) + 1];
    inmin_ = p;
    a0_ = a0;
    from_ = std::min(s + 10 * EPS * std::fabs(s), hnext);
    open_ = true;
  }
  void close_if_left(double s) {
    if (open_ && falses_[static_cast<size_t>(inmin_) + 1] > minFalses_ + werr_) {
      to_ = std::max(s - 10 * EPS * std::fabs(s), hcur_);
      open_ = false;
    }
  }

  // Two neighbours exchange their places; only the cost of the split
  // between them changes, and only when their labels differ.
  void single_crossing(const CrossingStep& c, double hnext) {
    int p1 = iind_[static_cast<size_t>(c.i1)], p2 = iind_[static_cast<size_t>(c.i2)];
    std::swap(iind_[static_cast<size_t>(c.i1)], iind_[static_cast<size_t>(c.i2)]);
    ind_[static_cast<size_t>(p1)] = c.i2;
    ind_[static_cast<size_t>(p2)] = c.i1;
    if (pr_.label[c.i1] != pr_.label[c.i2]) {
      int p = std::min(p1, p2);
      falses_[static_cast<size_t>(p) + 1] = falses_[static_cast<size_t>(p)] + passing_cost(ind_[static_cast<size_t>(p)]);
      if (minFalses_ - werr_ > falses_[static_cast<size_t>(p) + 1]) {
        double a0 = ((pr_.Ax[c.i1] + pr_.Ax[c.i2]) + hnext * (pr_.Adx[c.i1] + pr_.Adx[c.i2])) / 2;
        new_best(p, a0, c.h, hnext);
      } else {
        close_if_left(c.h);
      }
    }
    hcur_ = hnext;
  }

  // The cost of the split after position p, recomputed and compared with
  // the best; s is the first step of the group just passed.
  void recompute_split(int p, double s, double hnext) {
    falses_[static_cast<size_t>(p) + 1] = falses_[static_cast<size_t>(p)] + passing_cost(ind_[static_cast<size_t>(p)]);
    if (minFalses_ - werr_ > falses_[static_cast<size_t>(p) + 1] && !EQ(at(p), at(p + 1), EQ_DIRECTION)) new_best(p, (at(p) + at(p + 1)) / 2, s, hnext);
    else close_if_left(s);
  }

  // A group of simultaneous crossings s[k .. e] whose points stand together
  // in the order: only they are sorted again, at hnext. False when the points
  // are scattered over the order.
  bool block_update(const CrossingStep* s, long k, long e, double hnext) {
    group_.clear();
    group_stamp_++;
    for (long x = k; x <= e; x++) {
      for (int j : {s[x].i1, s[x].i2}) {
        if (mark_[static_cast<size_t>(j)] == group_stamp_) continue;
        mark_[static_cast<size_t>(j)] = group_stamp_;
        group_.push_back(j);
      }
    }
    int lo = pr_.n, up = -1;
    for (int j : group_) {
      lo = std::min(lo, iind_[static_cast<size_t>(j)]);
      up = std::max(up, iind_[static_cast<size_t>(j)]);
    }
    if (up - lo + 1 != static_cast<int>(group_.size())) return false;
    for (int j : group_) AxAdx_[static_cast<size_t>(j)] = pr_.Ax[j] + hnext * pr_.Adx[j];
    SortByKey(group_.data(), static_cast<long>(group_.size()), AxAdx_.data());
    for (size_t t = 0; t < group_.size(); t++) {
      ind_[static_cast<size_t>(lo) + t] = group_[t];
      iind_[static_cast<size_t>(group_[t])] = lo + static_cast<int>(t);
    }
    for (int p = lo; p < up; p++) recompute_split(p, s[k].h, hnext);
    return true;
  }

  void full_update(double s, double hnext) {
    sort_all_at(hnext);
    for (int p = 0; p < pr_.n - 1; p++) recompute_split(p, s, hnext);
  }

  const SweepProblem& pr_;
  double werr_;
  std::vector<double> AxAdx_;
  std::vector<int> ind_, iind_;
  std::vector<double> falses_;  // falses_[k]: the cost with the points at positions 0 .. k-1 below
  std::vector<long> mark_;      // the group a point was last collected for
  std::vector<int> group_;      // i2s: the distinct points of a group
  long group_stamp_ = 0;
  double minFalses_ = 0, a0_ = 0, from_ = 0, to_ = 0, hcur_ = 0;
  int inmin_ = -1;              // the best split lies after this position
  bool open_ = true;            // the sweep has not yet passed the best range's upper end
};

}  // namespace

std::optional<DirResult> LinearClassificationDirOpt2(const SweepProblem& pr) {
  KeptCrossings kept = keep_crossings(pr);
  if (kept.K == 0) return std::nullopt;
  std::vector<CrossingStep>& s = kept.steps;
  double h0;
  long k0;
  if (kept.negative_heap_full) {
    // Steps below the kept ones may be missing: start after the leading
    // steps equal to the first.
    k0 = 1;
    while (k0 < kept.K && same_step(s[static_cast<size_t>(k0)].h, s[static_cast<size_t>(k0) - 1].h)) k0++;
    if (k0 >= kept.K) return std::nullopt;
    h0 = (s[static_cast<size_t>(k0) - 1].h + s[static_cast<size_t>(k0)].h) / 2;
  } else {
    h0 = SweepStartBelow(s[0].h);
    k0 = 0;
  }
  if (!kept.positive_heap_full) {
    CrossingStep last = s[static_cast<size_t>(kept.K) - 1];
    last.h = SweepEndAbove(last.h);
    s[static_cast<size_t>(kept.K)] = last;
    kept.K++;
  }
  Sweep sweep(pr);
  sweep.start(h0);
  return sweep.run(kept, k0);
}

}  // namespace algo::linclass
