// The bisection and subdivision searches of a direction (see linclass_dirsearch.h).
#include "algo/linclass_dirsearch.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include "kernel/stackguard.h"

namespace algo::linclass {

double CostTolerance(int n, int sb, double wneg, double wpos) {
  return ((n - sb) * wneg + sb * wpos) * EPS * n;
}

namespace {

// The state of one search: the problem, its cost tolerance and the
// projections at the step evaluated last.
class StepEvaluator {
 public:
  explicit StepEvaluator(const DirProblem& pr)
      : pr_(pr), werr_(CostTolerance(pr.n, pr.sb, pr.wneg, pr.wpos)), AxAdx_(static_cast<size_t>(pr.n)) {}

  const DirProblem& problem() const { return pr_; }
  double werr() const { return werr_; }

  // The best threshold at step h. ind comes in as an order sorted at some
  // other step and leaves sorted at h: by the nearly-sorted re-sort when the
  // two steps are near, else by the full sort.
  Threshold at(double h, int* ind, bool nearly_sorted) {
    for (int j = 0; j < pr_.n; j++) AxAdx_[static_cast<size_t>(j)] = pr_.Ax[j] + h * pr_.Adx[j];
    if (nearly_sorted) ResortByKey(ind, 0, pr_.n - 1, AxAdx_.data());
    else SortByKey(ind, pr_.n, AxAdx_.data());
    return FindMin(over(AxAdx_.data()), ind, EQ_DIRECTION);
  }

  // The threshold problem over the projections p.
  ThresholdProblem over(const double* p) const { return ThresholdProblem{p, pr_.positive, pr_.n, pr_.sb, pr_.wneg, pr_.wpos}; }

 private:
  const DirProblem& pr_;
  double werr_;
  std::vector<double> AxAdx_;
};

// ---- DirOpt3: recursive bisection ------------------------------------------------

// IntervDirOpt: the least cost found in an interval, the range of steps
// attaining it and the number of end intervals behind it.
struct IntervDirOpt {
  double wn;
  double from, to;
  int n;
};

// One end of an interval: its step, the cost there and i0 of its threshold.
struct IntervalEnd {
  double h;
  double wn;
  int i;
};

// The two halves' results joined: equal costs join adjacent ranges or keep
// the wider one; otherwise the cheaper half wins.
IntervDirOpt merge_halves(const IntervDirOpt& r1, const IntervDirOpt& r2) {
  IntervDirOpt r;
  if (EQ(r1.wn, r2.wn, EQ_DIRECTION)) {
    r.wn = r1.wn;
    if (r1.to == r2.from) {
      r.from = r1.from;
      r.to = r2.to;
    } else if (r1.to - r1.from > r2.to - r2.from) {
      r.from = r1.from;
      r.to = r1.to;
    } else {
      r.from = r2.from;
      r.to = r2.to;
    }
  } else {
    r = r2.wn > r1.wn ? r1 : r2;
  }
  r.n = r1.n + r2.n;
  return r;
}

// LinearClassification_DirOpt3R: searches [lo.h, hi.h] given the order ind
// sorted at lo.h, which it leaves unchanged. The width halves on every
// level and the recursion stops below 0.0001, so a top interval of width 2
// goes at most 15 levels deep.
IntervDirOpt DirOpt3R(StepEvaluator& ev, const int* ind, IntervalEnd lo, IntervalEnd hi) {
  const double werr = ev.werr();
  if (std::fabs(lo.wn - hi.wn) < werr && lo.i == hi.i) return IntervDirOpt{lo.wn, lo.h, hi.h, 1};
  if (std::fabs(hi.h - lo.h) < 0.0001) {
    if (hi.wn > lo.wn) return IntervDirOpt{lo.wn, lo.h, lo.h, 1};
    return IntervDirOpt{hi.wn, hi.h, hi.h, 1};
  }
  kernel::CheckStack();
  const int n = ev.problem().n;
  std::vector<int> ind2(ind, ind + n);
  double mid_h = (lo.h + hi.h) / 2;
  Threshold t = ev.at(mid_h, ind2.data(), true);
  IntervalEnd mid{mid_h, t.minFalses, t.i0};
  IntervDirOpt r1, r2;
  // The half whose end lies nearer zero is searched first; when it already
  // stands on many end intervals and is at least as good as the far end of
  // the other half, that half is not searched.
  if (std::fabs(hi.h) > 2 * std::fabs(lo.h)) {
    r1 = DirOpt3R(ev, ind, lo, mid);
    if (r1.n > 20 && r1.wn < hi.wn + werr) return r1;
    r2 = DirOpt3R(ev, ind2.data(), mid, hi);
  } else {
    r2 = DirOpt3R(ev, ind2.data(), mid, hi);
    if (r2.n > 20 && r2.wn < lo.wn + werr) return r2;
    r1 = DirOpt3R(ev, ind, lo, mid);
  }
  return merge_halves(r1, r2);
}

}  // namespace

DirResult LinearClassificationDirOpt3(const DirProblem& pr) {
  StepEvaluator ev(pr);
  std::vector<int> ind(static_cast<size_t>(pr.n));
  double lo = -1, hi = 1;
  // Each round narrows [lo, hi] to the half of the range found that lies
  // nearer zero, until the cost in the middle of the range is the one found.
  for (;;) {
    std::iota(ind.begin(), ind.end(), 0);
    Threshold at_hi = ev.at(hi, ind.data(), false);
    Threshold at_lo = ev.at(lo, ind.data(), false);
    IntervDirOpt r = DirOpt3R(ev, ind.data(), IntervalEnd{lo, at_lo.minFalses, at_lo.i0},
                              IntervalEnd{hi, at_hi.minFalses, at_hi.i0});
    double mid = (r.from + r.to) / 2;
    Threshold at_mid = ev.at(mid, ind.data(), false);
    if (std::fabs(at_mid.minFalses - r.wn) > ev.werr()) {
      if (std::fabs(r.from) < std::fabs(r.to)) {
        lo = r.from;
        hi = mid;
      } else {
        lo = mid;
        hi = r.to;
      }
      continue;
    }
    return DirResult{r.wn, at_mid.a0, r.from, r.to};
  }
}

// ---- DirOpt4: subdivision of the whole line ----------------------------------------

namespace {

// IntervDirOpt4: a partition found, the steps lo .. hi where it is known to
// hold, and the order sorted at lo (none for the record of h -> -inf, whose
// order is never needed: an evaluation starts from the right-hand record).
struct IntervDirOpt4 {
  double wf;
  double a0;
  int32_t sig;
  double lo, hi;
  std::vector<int> ind;
};

constexpr double MIN_GAP = 0.0001;

double gap_after(const std::vector<IntervDirOpt4>& st, size_t j) { return st[j + 1].lo - st[j].hi; }

// Rule A: the pair of neighbouring records with the least cost among those
// whose gap is still open (the first pair taken as it is), the wider gap on
// equal costs.
size_t pair_of_least_cost(const std::vector<IntervDirOpt4>& st) {
  size_t j = 0;
  for (size_t i = 1; i + 1 < st.size(); i++) {
    if (!(gap_after(st, i) > MIN_GAP)) continue;
    double mi = std::min(st[i].wf, st[i + 1].wf);
    double m = std::min(st[j].wf, st[j + 1].wf);
    if (m > mi || (m == mi && gap_after(st, i) > gap_after(st, j))) j = i;
  }
  return j;
}

// Rule B: the pair with the widest gap, the first on ties.
size_t pair_of_widest_gap(const std::vector<IntervDirOpt4>& st) {
  size_t j = 0;
  for (size_t i = 1; i + 1 < st.size(); i++)
    if (gap_after(st, i) > gap_after(st, j)) j = i;
  return j;
}

// Whether the costs of the records first, first + step, ... (six of them)
// fall strictly.
bool six_falling(const std::vector<IntervDirOpt4>& st, long first, long step) {
  for (int k = 0; k < 5; k++)
    if (!(st[static_cast<size_t>(first + k * step)].wf > st[static_cast<size_t>(first + (k + 1) * step)].wf)) return false;
  return true;
}

// Drops an end record of a long table when the costs fall steadily away
// from that end: the search has moved on from it.
void prune_ends(std::vector<IntervDirOpt4>& st) {
  if (st.size() <= 7) return;
  if (six_falling(st, 0, 1)) st.erase(st.begin());
  if (six_falling(st, static_cast<long>(st.size()) - 1, -1)) st.pop_back();
}

}  // namespace

bool DirOpt4TakesRuleA(int iter) { return (44 * iter) % 53 > 13; }

DirResult LinearClassificationDirOpt4(const DirProblem& pr, int max_records) {
  StepEvaluator ev(pr);
  const int n = pr.n;
  std::vector<IntervDirOpt4> st;
  st.reserve(static_cast<size_t>(max_records));

  // h -> +inf: the order of Adx alone; h -> -inf: that order reversed, on -Adx.
  std::vector<int> by_adx(static_cast<size_t>(n));
  std::iota(by_adx.begin(), by_adx.end(), 0);
  SortByKey(by_adx.data(), n, pr.Adx);
  Threshold plus = FindMin(ev.over(pr.Adx), by_adx.data(), EQ_DIRECTION);
  int32_t plus_sig = Signature(pr.positive, by_adx.data(), n, plus.i0);
  std::vector<double> minus_adx(static_cast<size_t>(n));
  for (int j = 0; j < n; j++) minus_adx[static_cast<size_t>(j)] = -pr.Adx[j];
  std::vector<int> reversed(by_adx.rbegin(), by_adx.rend());
  Threshold minus = FindMin(ev.over(minus_adx.data()), reversed.data(), EQ_DIRECTION);
  int32_t minus_sig = Signature(pr.positive, reversed.data(), n, minus.i0);
  st.push_back(IntervDirOpt4{minus.minFalses, minus.a0, minus_sig, -DIROPT4_END, -DIROPT4_END, {}});
  st.push_back(IntervDirOpt4{plus.minFalses, plus.a0, plus_sig, DIROPT4_END, DIROPT4_END, std::move(by_adx)});

  for (int iter = 0; iter < 100; iter++) {
    size_t j = DirOpt4TakesRuleA(iter) ? pair_of_least_cost(st) : pair_of_widest_gap(st);
    // A full table ends the search as a closed gap does.
    if (!(gap_after(st, j) > MIN_GAP) || st.size() >= static_cast<size_t>(max_records)) break;
    double mid = (st[j].hi + st[j + 1].lo) / 2;
    std::vector<int> ind = st[j + 1].ind;
    Threshold t = ev.at(mid, ind.data(), true);
    int32_t sig = Signature(pr.positive, ind.data(), n, t.i0);
    auto same_partition = [&](const IntervDirOpt4& r) { return std::fabs(t.minFalses - r.wf) < 1e-9 && sig == r.sig; };
    if (same_partition(st[j])) {
      st[j].hi = mid;
    } else if (same_partition(st[j + 1])) {
      st[j + 1].ind = std::move(ind);
      st[j + 1].lo = mid;
    } else {
      st.insert(st.begin() + static_cast<long>(j) + 1, IntervDirOpt4{t.minFalses, t.a0, sig, mid, mid, std::move(ind)});
    }
    prune_ends(st);
  }

  size_t best = 0;
  for (size_t i = 1; i < st.size(); i++)
    if (st[i].wf < st[best].wf) best = i;
  const IntervDirOpt4& r = st[best];
  // A partition seen only at an end of the line lies beyond every finite step.
  if (r.lo == DIROPT4_END) return DirResult{r.wf, r.a0 * DIROPT4_INFINITY, DIROPT4_INFINITY, DIROPT4_INFINITY};
  if (r.hi == -DIROPT4_END) return DirResult{r.wf, r.a0 * DIROPT4_INFINITY, -DIROPT4_INFINITY, -DIROPT4_INFINITY};
  return DirResult{r.wf, r.a0, r.lo, r.hi};
}

}  // namespace algo::linclass
