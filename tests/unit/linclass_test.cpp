// The linear separation: the sorts and heaps it shares, the threshold search
// against a brute force over the admissible thresholds, the signature's
// wrap-around, the interval table's rules, and the three direction searches
// against brute forces over every step between crossings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "algo/heap.h"
#include "algo/linclass.h"
#include "algo/linclass_dirsearch.h"
#include "algo/linclass_sweep.h"
#include "algo/shellsort.h"
#include "kernel_env.h"

namespace {

using namespace algo;
using namespace algo::linclass;

// ---- sorts and heaps -----------------------------------------------------------------

std::vector<long> gaps_from(long n) {
  std::vector<long> gaps;
  long g = n;
  do {
    g = NextShellGap(g);
    gaps.push_back(g);
  } while (g > 1);
  return gaps;
}

TEST(LinClassSorts, GapsFollowFiveElevenths) {
  EXPECT_EQ(gaps_from(12), (std::vector<long>{5, 2, 1}));
  EXPECT_EQ(gaps_from(4), (std::vector<long>{1}));
  EXPECT_EQ(gaps_from(80000), (std::vector<long>{36363, 16528, 7512, 3414, 1551, 704, 319, 144, 65, 29, 13, 5, 2, 1}));
}

TEST(LinClassSorts, EqualKeysAreNeverExchangedWithinAChain) {
  std::vector<double> key(12, 7.0);
  std::vector<int> ind(12);
  std::iota(ind.begin(), ind.end(), 0);
  SortByKey(ind.data(), 12, key.data());
  for (int i = 0; i < 12; i++) EXPECT_EQ(ind[static_cast<size_t>(i)], i);
  // Below five points there is only the gap 1: equal keys keep their order.
  std::vector<double> k4 = {2, 1, 2, 1};
  std::vector<int> i4 = {0, 1, 2, 3};
  SortByKey(i4.data(), 4, k4.data());
  EXPECT_EQ(i4, (std::vector<int>{1, 3, 0, 2}));
}

// The nearly-sorted re-sort, counting its comparisons: one exchange is put
// right by the first cycle alone (5 + 2 comparisons, the next two cycles and
// the Shell passes have nothing left); a reversed order of 8 leaves, after
// the three cycles (7 + 6 + 5 + 4 + 3 + 2 comparisons), the range 3 .. 4
// out of order, and the Shell passes over all 8 start from its width 2, that
// is with the gap 1 (8 comparisons), not from the gap 3 that the count 8
// would give.
TEST(LinClassSorts, ResortRunsThreeCyclesThenTheShellPasses) {
  struct Case {
    std::vector<int> a;
    int comparisons;
  };
  const Case cases[] = {{{0, 1, 3, 2, 4, 5}, 7}, {{7, 6, 5, 4, 3, 2, 1, 0}, 35}};
  for (const Case& c : cases) {
    std::vector<int> a = c.a;
    int count = 0;
    ResortNearlySorted(a.data(), 0, static_cast<long>(a.size()) - 1, [&count](int x, int y) {
      count++;
      return x < y;
    });
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    EXPECT_EQ(count, c.comparisons);
  }
  // A sub-range is re-sorted alone.
  std::vector<double> key = {9, 5, 4, 3, 2, 1, 0};
  std::vector<int> ind = {0, 1, 2, 3, 4, 5, 6};
  ResortByKey(ind.data(), 2, 5, key.data());
  EXPECT_EQ(ind, (std::vector<int>{0, 1, 5, 4, 3, 2, 6}));
}

struct Entry {
  double key;
  int tag;
};
double entry_key(const Entry& e) { return e.key; }

TEST(LinClassHeaps, TiesStayWhereTheyAre) {
  std::vector<Entry> h(8);
  long size = 0;
  for (Entry e : {Entry{5, 0}, Entry{5, 1}, Entry{3, 2}, Entry{5, 3}}) HeapInsert(h.data(), size++, e, entry_key);
  // An equal parent stops an entry on its way up.
  EXPECT_EQ(h[0].tag, 0);
  EXPECT_EQ(h[1].tag, 1);
  EXPECT_EQ(h[3].tag, 3);
  HeapInsert(h.data(), size++, Entry{6, 4}, entry_key);
  EXPECT_EQ(h[0].tag, 4);
  // Moving down: towards the first child on equal keys, and not past an
  // equal key.
  h[0] = Entry{1, 5};
  SiftUp(h.data(), size, entry_key);
  EXPECT_EQ(h[0].tag, 0);
  std::vector<Entry> t = {{4, 0}, {4, 1}, {4, 2}};
  SiftUp(t.data(), 3, entry_key);
  EXPECT_EQ(t[0].tag, 0);
  t[0] = Entry{2, 3};
  SiftUp(t.data(), 3, entry_key);
  EXPECT_EQ(t[0].tag, 1);
  EXPECT_EQ(t[1].tag, 3);
  // The second child only counts while it lies inside the heap.
  std::vector<Entry> u = {{0, 0}, {1, 1}, {9, 2}};
  SiftUp(u.data(), 2, entry_key);
  EXPECT_EQ(u[0].tag, 1);
  EXPECT_EQ(u[2].tag, 2);
}

TEST(LinClassSweep, HeapSizes) {
  struct Case {
    int n;
    long m, m2;
  };
  for (Case c : {Case{2, 1, 0}, Case{3, 3, 1}, Case{10, 23, 11}, Case{100, 461, 230}, Case{1000, 6908, 3454},
                 Case{26210, 266658, 133329}, Case{26211, 266666, 133333}, Case{80000, 266666, 133333}}) {
    HeapSizes s = CrossingHeapSizes(c.n);
    EXPECT_EQ(s.m, c.m) << c.n;
    EXPECT_EQ(s.m2, c.m2) << c.n;
    EXPECT_LE(s.m + s.m2, MAXHV - 1);
  }
}

TEST(LinClassSweep, StartAndEndStepsLieOutsideTheKeptSteps) {
  for (double s : {0.0, 1e-300, 0.25, 3.0, 1e10, -1e-300, -0.25, -7.0, -1e10}) {
    EXPECT_LT(SweepStartBelow(s), s) << s;
    EXPECT_GT(SweepEndAbove(s), s) << s;
  }
  EXPECT_EQ(SweepStartBelow(-2.0), 1.1 * -2.0);
  EXPECT_EQ(SweepEndAbove(2.0), 1.1 * 2.0);
}

// ---- the threshold search ---------------------------------------------------------------

// A random problem: positive flags with sb their true count (so costs are
// misclassification counts), dyadic weights (so every sum is exact).
struct Problem {
  std::vector<double> Ax, Adx;
  std::vector<uint8_t> positive;
  int sb = 0;
  double wneg = 1, wpos = 1;
  int n() const { return static_cast<int>(Ax.size()); }
  DirProblem dir() const { return DirProblem{Ax.data(), Adx.data(), positive.data(), n(), sb, wneg, wpos}; }
};

void random_labels(Problem& p, std::mt19937& rng) {
  const int n = p.n();
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> w(0, 3);
  const double weights[] = {0.5, 1, 2, 3};
  p.positive.assign(static_cast<size_t>(n), 0);
  for (auto& f : p.positive) f = static_cast<uint8_t>(coin(rng));
  p.positive[0] = 1;
  p.positive[static_cast<size_t>(n) - 1] = 0;
  std::shuffle(p.positive.begin(), p.positive.end(), rng);
  p.sb = static_cast<int>(std::count(p.positive.begin(), p.positive.end(), 1));
  p.wneg = weights[w(rng)];
  p.wpos = weights[w(rng)];
}

// The cost of the split of ind with i0 points below: misclassified points counted.
double split_cost(const Problem& pr, const std::vector<int>& ind, int i0) {
  double c = 0;
  for (int i = 0; i < pr.n(); i++) {
    bool pos = pr.positive[static_cast<size_t>(ind[static_cast<size_t>(i)])] != 0;
    if (i < i0 && pos) c += pr.wpos;
    if (i >= i0 && !pos) c += pr.wneg;
  }
  return c;
}

// FINDMIN by brute force: the candidates in their order (all above, all
// below, then each admissible split), the first of least cost.
Threshold brute_findmin(const Problem& pr, const std::vector<double>& p, const std::vector<int>& ind, double k) {
  const int n = pr.n();
  std::vector<Threshold> candidates = {{split_cost(pr, ind, 0), p[static_cast<size_t>(ind[0])] - 1, 0},
                                       {split_cost(pr, ind, n), p[static_cast<size_t>(ind[static_cast<size_t>(n) - 1])] + 1, n}};
  for (int i = 0; i + 1 < n; i++) {
    double a = p[static_cast<size_t>(ind[static_cast<size_t>(i)])], b = p[static_cast<size_t>(ind[static_cast<size_t>(i) + 1])];
    if (!EQ(a, b, k)) candidates.push_back({split_cost(pr, ind, i + 1), (a + b) / 2, i + 1});
  }
  Threshold best = candidates[0];
  for (const Threshold& c : candidates)
    if (c.minFalses < best.minFalses) best = c;
  return best;
}

TEST(LinClassThreshold, FindMinAgainstBruteForce) {
  std::mt19937 rng(2718);
  for (int round = 0; round < 3000; round++) {
    Problem pr;
    int n = std::uniform_int_distribution<int>(2, 60)(rng);
    std::uniform_int_distribution<int> small(-3, 3), kind(0, 2);
    // Small integers (many ties, exact zeros), values a few ulps apart, or spread values.
    for (int j = 0; j < n; j++) {
      double v = small(rng);
      if (kind(rng) == 1) v = v * (1 + 3 * EPS * std::uniform_int_distribution<int>(0, 4)(rng));
      else if (kind(rng) == 2) v = std::uniform_real_distribution<double>(-5, 5)(rng);
      pr.Ax.push_back(v);
    }
    random_labels(pr, rng);
    std::vector<int> ind(static_cast<size_t>(n));
    std::iota(ind.begin(), ind.end(), 0);
    SortByKey(ind.data(), n, pr.Ax.data());
    ASSERT_TRUE(std::is_sorted(ind.begin(), ind.end(), [&](int x, int y) { return pr.Ax[static_cast<size_t>(x)] < pr.Ax[static_cast<size_t>(y)]; }));
    ThresholdProblem tp{pr.Ax.data(), pr.positive.data(), n, pr.sb, pr.wneg, pr.wpos};
    for (double k : {EQ_THRESHOLD, EQ_DIRECTION}) {
      Threshold got = FindMin(tp, ind.data(), k), want = brute_findmin(pr, pr.Ax, ind, k);
      ASSERT_EQ(got.minFalses, want.minFalses) << round;
      ASSERT_EQ(got.a0, want.a0) << round;
      ASSERT_EQ(got.i0, want.i0) << round;
    }
  }
}

TEST(LinClassThreshold, ExactZerosAreNotEqual) {
  EXPECT_FALSE(EQ(0, 0, EQ_THRESHOLD));
  EXPECT_TRUE(EQ(1, 1 + 19 * EPS, EQ_THRESHOLD));
  EXPECT_FALSE(EQ(1, 1 + 41 * EPS, EQ_THRESHOLD));
}

TEST(LinClassThreshold, SignatureWrapsAround) {
  const int n = 40;
  std::vector<int> ind(n);
  std::iota(ind.begin(), ind.end(), 0);
  std::vector<uint8_t> positive(n, 1);
  uint64_t product = 1;
  for (int j = 0; j < n; j++) product = (product * static_cast<uint64_t>(2 * j + 3)) & 0xffffffffU;
  // Every point positive and below: the product of all 2j + 3, wrapped, less 1.
  EXPECT_EQ(Signature(positive.data(), ind.data(), n, n), static_cast<int32_t>(static_cast<uint32_t>(product) - 1U));
  // Every point negative and above: 1 less that product.
  std::vector<uint8_t> negative(n, 0);
  EXPECT_EQ(Signature(negative.data(), ind.data(), n, 0), static_cast<int32_t>(1U - static_cast<uint32_t>(product)));
}

// ---- the direction searches ---------------------------------------------------------------

// Projections at step h sorted, and their best threshold.
Threshold evaluate_at(const Problem& pr, double h) {
  std::vector<double> p(static_cast<size_t>(pr.n()));
  for (int j = 0; j < pr.n(); j++) p[static_cast<size_t>(j)] = pr.Ax[static_cast<size_t>(j)] + h * pr.Adx[static_cast<size_t>(j)];
  std::vector<int> ind(static_cast<size_t>(pr.n()));
  std::iota(ind.begin(), ind.end(), 0);
  std::stable_sort(ind.begin(), ind.end(), [&p](int x, int y) { return p[static_cast<size_t>(x)] < p[static_cast<size_t>(y)]; });
  return FindMin(ThresholdProblem{p.data(), pr.positive.data(), pr.n(), pr.sb, pr.wneg, pr.wpos}, ind.data(), EQ_DIRECTION);
}

// The least cost on the order of Adx alone (sign +1) or of -Adx (sign -1).
double cost_at_infinity(const Problem& pr, double sign) {
  Problem q = pr;
  for (size_t j = 0; j < q.Ax.size(); j++) q.Ax[j] = sign * pr.Adx[j];
  return evaluate_at(q, 0).minFalses;
}

// The distinct crossing steps of the problem, ascending.
std::vector<double> crossings(const Problem& pr) {
  std::vector<double> c;
  for (int i1 = 0; i1 < pr.n(); i1++)
    for (int i2 = i1 + 1; i2 < pr.n(); i2++)
      if (pr.Adx[static_cast<size_t>(i1)] != pr.Adx[static_cast<size_t>(i2)])
        c.push_back((pr.Ax[static_cast<size_t>(i2)] - pr.Ax[static_cast<size_t>(i1)]) /
                    (pr.Adx[static_cast<size_t>(i1)] - pr.Adx[static_cast<size_t>(i2)]));
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
  return c;
}

// The cost on each interval between crossings, the two unbounded ones
// included: cost[a] holds between c[a - 1] and c[a].
std::vector<double> interval_costs(const Problem& pr, const std::vector<double>& c) {
  if (c.empty()) return {evaluate_at(pr, 0).minFalses};
  std::vector<double> cost = {evaluate_at(pr, c.front() - 1).minFalses};
  for (size_t a = 0; a + 1 < c.size(); a++) cost.push_back(evaluate_at(pr, (c[a] + c[a + 1]) / 2).minFalses);
  cost.push_back(evaluate_at(pr, c.back() + 1).minFalses);
  return cost;
}

Problem random_points(int n, std::mt19937& rng, bool integral) {
  Problem pr;
  std::uniform_int_distribution<int> small(-4, 4);
  std::normal_distribution<double> gauss(0, 1);
  for (int j = 0; j < n; j++) {
    pr.Ax.push_back(integral ? small(rng) : gauss(rng));
    pr.Adx.push_back(integral ? small(rng) : gauss(rng));
  }
  random_labels(pr, rng);
  return pr;
}

bool has_identical_points(const Problem& pr) {
  for (int i = 0; i < pr.n(); i++)
    for (int j = i + 1; j < pr.n(); j++)
      if (pr.Ax[static_cast<size_t>(i)] == pr.Ax[static_cast<size_t>(j)] && pr.Adx[static_cast<size_t>(i)] == pr.Adx[static_cast<size_t>(j)]) return true;
  return false;
}

// Whether both heaps of the sweep stay below their capacity.
bool heaps_not_full(const Problem& pr) {
  HeapSizes cap = CrossingHeapSizes(pr.n());
  long neg = 0, pos = 0;
  for (int i1 = 0; i1 < pr.n(); i1++)
    for (int i2 = i1 + 1; i2 < pr.n(); i2++) {
      double d = pr.Adx[static_cast<size_t>(i1)] - pr.Adx[static_cast<size_t>(i2)];
      if (d == 0) continue;
      ((pr.Ax[static_cast<size_t>(i2)] - pr.Ax[static_cast<size_t>(i1)]) / d < 0 ? neg : pos)++;
    }
  return neg < cap.m2 && pos < cap.m;
}

TEST(LinClassSweep, LeastCostAndFirstRangeAgainstEveryInterval) {
  std::mt19937 rng(31415);
  int checked = 0;
  for (int round = 0; checked < 1500; round++) {
    Problem pr = random_points(std::uniform_int_distribution<int>(3, 7)(rng), rng, round % 2 == 0);
    if (has_identical_points(pr) || !heaps_not_full(pr)) continue;
    std::vector<int64_t> label(pr.positive.begin(), pr.positive.end());
    auto r = LinearClassificationDirOpt2(SweepProblem{pr.Ax.data(), pr.Adx.data(), label.data(), pr.n(), pr.sb, pr.wneg, pr.wpos});
    std::vector<double> c = crossings(pr);
    if (!r) {
      EXPECT_TRUE(c.empty()) << round;
      continue;
    }
    std::vector<double> cost = interval_costs(pr, c);
    double best = *std::min_element(cost.begin(), cost.end());
    ASSERT_EQ(r->wn, best) << round;
    size_t a = 0;
    while (cost[a] != best) a++;
    size_t b = a;
    while (b + 1 < cost.size() && cost[b + 1] == best) b++;
    double start = a == 0 ? -HUGE_VAL : c[a - 1], end = b + 1 == cost.size() ? HUGE_VAL : c[b];
    auto slack = [](double x) { return 1e-12 * std::max(1.0, std::fabs(x)); };
    EXPECT_GE(r->from, start - slack(start)) << round;
    EXPECT_LE(r->from, r->to) << round;
    EXPECT_LE(r->to, end + slack(end)) << round;
    checked++;
  }
}

// The reported cost holds at the reported step (on the order of Adx alone
// for the ends of the line).
double cost_at_reported(const Problem& pr, const DirResult& r) {
  if (r.from == DIROPT4_INFINITY) return cost_at_infinity(pr, 1);
  if (r.from == -DIROPT4_INFINITY) return cost_at_infinity(pr, -1);
  // A record extended from h -> -inf was last confirmed at its upper end.
  return evaluate_at(pr, r.from == -DIROPT4_END ? r.to : r.from).minFalses;
}

// Gaussian points: at a step where projections tie at exactly 0 the cost
// would depend on the order of the tied points (a threshold may stand
// between two exact zeros).
TEST(LinClassDirSearch, ReportedCostHoldsAtTheReportedStep) {
  std::mt19937 rng(16180);
  for (int round = 0; round < 300; round++) {
    Problem pr = random_points(std::uniform_int_distribution<int>(2, 120)(rng), rng, false);
    double werr = CostTolerance(pr.n(), pr.sb, pr.wneg, pr.wpos);
    DirResult r3 = LinearClassificationDirOpt3(pr.dir());
    EXPECT_GE(r3.from, -1) << round;
    EXPECT_LE(r3.to, 1) << round;
    EXPECT_NEAR(r3.wn, evaluate_at(pr, r3.from).minFalses, werr) << round;
    DirResult r4 = LinearClassificationDirOpt4(pr.dir());
    EXPECT_NEAR(r4.wn, cost_at_reported(pr, r4), werr) << round;
    // A table of 4 records fills up and ends the search early.
    DirResult small = LinearClassificationDirOpt4(pr.dir(), 4);
    EXPECT_NEAR(small.wn, cost_at_reported(pr, small), werr) << round;
  }
}

// Small integers: ties everywhere, identical points, exact zeros, parallel
// and simultaneous crossings. Every search ends with an ordered range inside
// its bounds and a cost that counts misclassified points.
TEST(LinClassDirSearch, TiesAndIdenticalPoints) {
  std::mt19937 rng(777);
  for (int round = 0; round < 400; round++) {
    Problem pr = random_points(std::uniform_int_distribution<int>(2, 40)(rng), rng, true);
    if (round % 4 == 1) std::fill(pr.Adx.begin(), pr.Adx.end(), 0.0);
    if (round % 4 == 2) std::fill(pr.Ax.begin(), pr.Ax.end(), 1.0);
    double werr = CostTolerance(pr.n(), pr.sb, pr.wneg, pr.wpos);
    double worst = pr.wneg * (pr.n() - pr.sb) + pr.wpos * pr.sb;
    auto plausible = [&](const DirResult& r) {
      EXPECT_LE(r.from, r.to) << round;
      EXPECT_GE(r.wn, -werr) << round;
      EXPECT_LE(r.wn, worst) << round;
    };
    DirResult r3 = LinearClassificationDirOpt3(pr.dir());
    plausible(r3);
    EXPECT_GE(r3.from, -1) << round;
    EXPECT_LE(r3.to, 1) << round;
    DirResult r4 = LinearClassificationDirOpt4(pr.dir());
    plausible(r4);
    if (std::fabs(r4.from) != DIROPT4_INFINITY) {
      EXPECT_GE(r4.from, -DIROPT4_END) << round;
      EXPECT_LE(r4.to, DIROPT4_END) << round;
    }
    std::vector<int64_t> label(pr.positive.begin(), pr.positive.end());
    auto r2 = LinearClassificationDirOpt2(SweepProblem{pr.Ax.data(), pr.Adx.data(), label.data(), pr.n(), pr.sb, pr.wneg, pr.wpos});
    if (r2) plausible(*r2);
  }
}

TEST(LinClassDirSearch, IntervalTableRules) {
  for (int iter : {0, 5}) EXPECT_FALSE(DirOpt4TakesRuleA(iter)) << iter;
  for (int iter : {1, 2, 3, 4, 6, 7, 8, 9}) EXPECT_TRUE(DirOpt4TakesRuleA(iter)) << iter;
  // A table with room for the two end records only: the search ends at once.
  std::mt19937 rng(5);
  Problem pr = random_points(30, rng, false);
  DirResult r = LinearClassificationDirOpt4(pr.dir(), 2);
  EXPECT_EQ(std::fabs(r.from), DIROPT4_INFINITY);
  EXPECT_EQ(r.from, r.to);
  EXPECT_EQ(r.wn, cost_at_infinity(pr, r.from > 0 ? 1 : -1));
}

// How often the searches reach the least cost: 263 over [-1, 1], 264 and 262
// over the whole line (printed for the record; the sweep is exact whenever
// it keeps every crossing).
TEST(LinClassDirSearch, HowOftenTheLeastCostIsReached) {
  std::mt19937 rng(42);
  int rounds = 0, hits3 = 0, hits4 = 0, hits2 = 0;
  for (int round = 0; round < 40; round++) {
    Problem pr = random_points(std::uniform_int_distribution<int>(5, 200)(rng), rng, false);
    std::vector<double> c = crossings(pr);
    std::vector<double> cost = interval_costs(pr, c);
    double global = std::min({*std::min_element(cost.begin(), cost.end()), cost_at_infinity(pr, 1), cost_at_infinity(pr, -1)});
    double inside = evaluate_at(pr, -1).minFalses;
    for (size_t a = 0; a < c.size(); a++)
      if (c[a] > -1 && c[a] < 1) {
        double next = a + 1 < c.size() ? std::min(c[a + 1], 1.0) : 1.0;
        inside = std::min(inside, evaluate_at(pr, (c[a] + next) / 2).minFalses);
      }
    inside = std::min(inside, evaluate_at(pr, 1).minFalses);
    double werr = CostTolerance(pr.n(), pr.sb, pr.wneg, pr.wpos);
    std::vector<int64_t> label(pr.positive.begin(), pr.positive.end());
    auto r2 = LinearClassificationDirOpt2(SweepProblem{pr.Ax.data(), pr.Adx.data(), label.data(), pr.n(), pr.sb, pr.wneg, pr.wpos});
    rounds++;
    hits3 += LinearClassificationDirOpt3(pr.dir()).wn <= inside + werr;
    hits4 += LinearClassificationDirOpt4(pr.dir()).wn <= global + werr;
    hits2 += r2 && r2->wn <= global + werr;
  }
  std::printf("least cost reached in %d rounds: DirOpt3 %d (over [-1, 1]), DirOpt4 %d, DirOpt2 %d\n", rounds, hits3, hits4, hits2);
  EXPECT_GT(hits3, rounds / 2);
  EXPECT_GT(hits4, rounds / 2);
}

}  // namespace
