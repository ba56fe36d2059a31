// The crossing sweep of a direction (see linclass_sweep.h).
#include "algo/linclass_sweep.h"

#include <algorithm>
#include <cmath>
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
// smallest steps >= 0, sorted ascending in steps[0 .. K-1], and whether a
// crossing was dropped on either side.
struct KeptCrossings {
  std::vector<CrossingStep> steps;  // room for one more step than kept
  long K = 0;
  bool negatives_dropped = false;   // the negative heap was full
  bool positives_dropped = false;   // the heap of steps >= 0 was full
};

KeptCrossings keep_crossings(const SweepProblem& pr) {
  HeapSizes cap = CrossingHeapSizes(pr.n);
  KeptCrossings kept;
  kept.steps.resize(static_cast<size_t>(cap.m2 + cap.m + 1));
  // One store: the negative heap (key -h, its root the most negative step
  // kept) at the front, the other (key h, its root the largest step kept)
  // right after it.
  CrossingStep* neg = kept.steps.data();
  CrossingStep* pos = neg + cap.m2;
  auto neg_key = [](const CrossingStep& c) { return -c.h; };
  auto pos_key = [](const CrossingStep& c) { return c.h; };
  long nneg = 0, npos = 0;
  for (int i1 = 0; i1 < pr.n; i1++) {
    const double ax1 = pr.Ax[i1], adx1 = pr.Adx[i1];
    for (int i2 = i1 + 1; i2 < pr.n; i2++) {
      if (adx1 == pr.Adx[i2]) continue;  // parallel: they never cross
      double h = (pr.Ax[i2] - ax1) / (adx1 - pr.Adx[i2]);
      if (h < 0) {
        if (nneg < cap.m2) {
          HeapInsert(neg, nneg++, CrossingStep{h, i1, i2}, neg_key);
        } else if (cap.m2 > 0 && h > neg[0].h) {
          neg[0] = CrossingStep{h, i1, i2};
          SiftUp(neg, cap.m2, neg_key);
        }
      } else {
        if (npos < cap.m) {
          HeapInsert(pos, npos++, CrossingStep{h, i1, i2}, pos_key);
        } else if (h < pos[0].h) {
          pos[0] = CrossingStep{h, i1, i2};
          SiftUp(pos, cap.m, pos_key);
        }
      }
    }
  }
  kept.negatives_dropped = nneg == cap.m2;
  kept.positives_dropped = npos == cap.m;
  if (!kept.negatives_dropped) std::copy(pos, pos + npos, neg + nneg);
  kept.K = nneg + npos;
  ShellSort(kept.steps.data(), kept.K, [](const CrossingStep& x, const CrossingStep& y) { return x.h < y.h; });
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
  if (kept.negatives_dropped) {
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
  if (!kept.positives_dropped) {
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
