// Viterbi decoding of dense and sparse automata against references written
// here, on random automata; the SSE2 kernel against its scalar stand-in; the
// in-place conversion of table entries; the diminishing-increment sort; and
// the re-estimation's count tables and pass bound.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "capture_unit.h"
#include "interp_env.h"
#include "tool_env.h"
#include "kernel/names.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "seq/pfareestimate.h"
#include "seq/sparsepfa.h"
#include "seq/viterbi.h"

using namespace kernel;
using namespace seq;
using testenv::error_of;
using testenv::run;

namespace {

// The library's built-in procedures, read once.
void load_builtins() {
  static bool loaded = false;
  if (loaded) return;
  run("printlevel := 0:");
  run("readfile := proc(f) option builtin; 194 end:");
  run("readfile('" PELMAR_SOURCE_DIR "/lib/builtins'):");
  loaded = true;
}

// ---- dense automata -----------------------------------------------------------------

struct RandomDense {
  int m = 0, L = 0;
  std::vector<std::vector<double>> entries;  // (i, k) at i * L + k
  std::vector<double> S;                     // empty: no per-state values
  DenseAutomaton view() const {
    DenseAutomaton a;
    a.m = m;
    a.L = L;
    for (const auto& e : entries) a.entries.push_back(e.data());
    a.S = S.empty() ? nullptr : S.data();
    return a;
  }
  double T(int i, int k, int j) const { return entries[static_cast<size_t>(i * L + k)][static_cast<size_t>(j)]; }
  double Sv(int i) const { return S.empty() ? 0 : S[static_cast<size_t>(i)]; }
};

// Scores uniform in [-4, 0] (or small integers, which tie often), per-state
// values in [0, 2] half of the time.
RandomDense random_dense(std::mt19937& rng, bool integral) {
  RandomDense d;
  d.m = std::uniform_int_distribution<int>(1, 8)(rng);
  d.L = std::uniform_int_distribution<int>(1, 4)(rng);
  std::uniform_real_distribution<double> score(-4, 0), value(0, 2);
  std::uniform_int_distribution<int> small(-3, 0);
  for (int e = 0; e < d.m * d.L; e++) {
    std::vector<double> v(static_cast<size_t>(d.m));
    for (double& s : v) s = integral ? small(rng) : score(rng);
    d.entries.push_back(v);
  }
  if (rng() % 2 == 0)
    for (int i = 0; i < d.m; i++) d.S.push_back(integral ? small(rng) + 3 : value(rng));
  return d;
}

std::vector<int> random_input(std::mt19937& rng, int L) {
  std::vector<int> x(static_cast<size_t>(std::uniform_int_distribution<int>(1, 50)(rng)));
  for (int& s : x) s = std::uniform_int_distribution<int>(0, L - 1)(rng);
  return x;
}

// The optimum, its path (the first best predecessor at every step and the
// lowest best final state) and the smallest amount by which a step of that
// path, or its final state, beats the runner-up, relative to `slack`(y, s):
// the margin left after the variant's tolerance.
struct Reference {
  double opt = 0;
  std::vector<int> path;
  bool clear = true;  // every step wins by more than its slack
};

// A decoder's problem stated once for both kinds of automata: the start
// values y_0 (state 0 at 0; the rest at `others`), the per-state value and
// the score of a step.
template <class Step, class Value>
Reference reference(int m, const std::vector<int>& x, double others, Step step, Value Sv,
                    double tol, double extra) {
  const long n = static_cast<long>(x.size());
  std::vector<std::vector<double>> y(static_cast<size_t>(n + 1), std::vector<double>(static_cast<size_t>(m)));
  std::vector<std::vector<int>> back = std::vector<std::vector<int>>(static_cast<size_t>(n + 1), std::vector<int>(static_cast<size_t>(m)));
  for (int j = 0; j < m; j++) y[0][static_cast<size_t>(j)] = j == 0 ? 0 : others;
  for (long t = 1; t <= n; t++)
    for (int j = 0; j < m; j++) {
      double best = -HUGE_VAL;
      for (int i = 0; i < m; i++) {
        double v = y[static_cast<size_t>(t - 1)][static_cast<size_t>(i)] - Sv(i) + step(i, x[static_cast<size_t>(t - 1)], j);
        if (v > best) {
          best = v;
          back[static_cast<size_t>(t)][static_cast<size_t>(j)] = i;
        }
      }
      y[static_cast<size_t>(t)][static_cast<size_t>(j)] = best;
    }
  Reference r;
  const auto& last = y[static_cast<size_t>(n)];
  int j = static_cast<int>(std::max_element(last.begin(), last.end()) - last.begin());
  r.opt = last[static_cast<size_t>(j)];
  for (int k = 0; k < m; k++)
    if (k != j && !(r.opt - last[static_cast<size_t>(k)] > extra * (1 + std::fabs(r.opt)))) r.clear = false;
  r.path.assign(static_cast<size_t>(n), 0);
  for (long t = n; t >= 1; t--) {
    r.path[static_cast<size_t>(t - 1)] = j;
    double yt = y[static_cast<size_t>(t)][static_cast<size_t>(j)];
    int from = back[static_cast<size_t>(t)][static_cast<size_t>(j)];
    for (int i = 0; i < m; i++) {
      if (i == from) continue;
      double v = y[static_cast<size_t>(t - 1)][static_cast<size_t>(i)] - Sv(i) + step(i, x[static_cast<size_t>(t - 1)], j);
      if (!(yt - v > tol * (std::fabs(Sv(i)) + std::fabs(yt)) + extra * (1 + std::fabs(yt)))) r.clear = false;
    }
    j = from;
  }
  return r;
}

// The score of path in double, starting in state 0 with y_0 as above.
template <class Step, class Value>
double rescore(const std::vector<int>& x, const std::vector<int>& path, Step step, Value Sv) {
  double s = 0;
  int from = 0;
  for (size_t t = 0; t < path.size(); t++) {
    s += step(from, x[t], path[t]) - Sv(from);
    from = path[t];
  }
  return s;
}

struct DenseVariant {
  const char* name;
  Decoding (*decode)(const DenseAutomaton&, const int*, long, bool);
  double tol, extra;
};

Decoding vector_sse(const DenseAutomaton& a, const int* x, long n, bool p) { return ViterbiVector(a, x, n, p); }

const DenseVariant kDense[] = {{"Viterbi", ViterbiDouble, 1e-6, 0},
                               {"ViterbiFast", ViterbiSingle, 1e-6, 1e-4},
                               {"ViterbiFast1", vector_sse, 1.2e-7, 1e-4}};

TEST(DenseViterbi, AgreesWithTheReferenceOnRandomAutomata) {
  std::mt19937 rng(20240519);
  for (int round = 0; round < 600; round++) {
    bool integral = round % 3 == 0;
    RandomDense d = random_dense(rng, integral);
    std::vector<int> x = random_input(rng, d.L);
    DenseAutomaton a = d.view();
    auto step = [&](int i, int k, int j) { return d.T(i, k, j); };
    auto Sv = [&](int i) { return d.Sv(i); };
    for (const DenseVariant& v : kDense) {
      SCOPED_TRACE(std::string(v.name) + " round " + std::to_string(round));
      Reference ref = reference(d.m, x, -HUGE_VAL, step, Sv, v.tol, v.extra);
      Decoding got = v.decode(a, x.data(), static_cast<long>(x.size()), true);
      Decoding score_only = v.decode(a, x.data(), static_cast<long>(x.size()), false);
      ASSERT_EQ(got.path.size(), x.size());
      EXPECT_TRUE(score_only.path.empty());
      double again = rescore(x, got.path, step, Sv);
      // Exact ties (integral tables) go to the lowest state everywhere.
      if (ref.clear || integral) EXPECT_EQ(got.path, ref.path);
      else EXPECT_LE(ref.opt - again, static_cast<double>(x.size()) * (v.tol * (2 + std::fabs(ref.opt)) + v.extra * (1 + std::fabs(ref.opt))));
      if (v.extra == 0) {
        EXPECT_NEAR(got.score, ref.opt, 1e-9 * (1 + std::fabs(ref.opt)));
        EXPECT_EQ(score_only.score, got.score);
      } else {
        EXPECT_NEAR(got.score, again, 1e-12 * (1 + std::fabs(again)));
        EXPECT_NEAR(score_only.score, ref.opt, 1e-5 * (1 + std::fabs(ref.opt)));
      }
    }
  }
}

// The SSE2 kernel and its scalar stand-in compute the same values, for state
// counts on either side of the 16-state rounds and the 4-state tail.
TEST(DenseViterbi, VectorKernelEqualsScalarStandIn) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> score(-4, 0);
  for (int m : {1, 3, 4, 5, 15, 16, 17, 20, 33, 40}) {
    RandomDense d;
    d.m = m;
    d.L = 3;
    for (int e = 0; e < m * d.L; e++) {
      std::vector<double> v(static_cast<size_t>(m));
      for (double& s : v) s = score(rng);
      d.entries.push_back(v);
    }
    for (int i = 0; i < m; i++) d.S.push_back(-score(rng) / 2);
    std::vector<int> x(200);
    for (int& s : x) s = static_cast<int>(rng() % 3);
    DenseAutomaton a = d.view();
    for (bool path : {true, false}) {
      Decoding sse = ViterbiVector(a, x.data(), 200, path, VectorKernel::Sse2);
      Decoding scalar = ViterbiVector(a, x.data(), 200, path, VectorKernel::Scalar);
      EXPECT_EQ(sse.path, scalar.path) << m;
      EXPECT_EQ(sse.score, scalar.score) << m;
    }
  }
}

// A near-tie that only the double precision can see: ViterbiFast keeps the
// lowest state of those within its tolerance, and its rescored score is
// that path's.
TEST(DenseViterbi, SinglePrecisionRescoresItsOwnPath) {
  RandomDense d;
  d.m = 2;
  d.L = 1;
  d.entries = {{-1, -1}, {-1 + 1e-12, -1}};
  std::vector<int> x = {0, 0, 0};
  DenseAutomaton a = d.view();
  Decoding dbl = ViterbiDouble(a, x.data(), 3, true);
  Decoding single = ViterbiSingle(a, x.data(), 3, true);
  EXPECT_EQ(single.path, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(single.score, -3);
  EXPECT_EQ(dbl.score, -3 + 1e-12);
}

TEST(DenseViterbi, ListEntriesBecomeNumericListsInPlace) {
  load_builtins();
  run("VT := [[[-1, -2], [-3, -1]], [[-2, -1], 2 * [-0.5, -1.5]]]:");
  ALGEB before = S(S(S(S(NAMEVALUE(naminstall("VT")), 1), 1), 1), 1);
  ASSERT_EQ(ID(before), LIST);
  run("Viterbi([1, 2], VT):");
  ALGEB rows = S(NAMEVALUE(naminstall("VT")), 1);
  for (long i = 1; i <= 2; i++)
    for (long k = 1; k <= 2; k++) EXPECT_EQ(ID(S(S(S(rows, i), 1), k)), LISTNUM) << i << " " << k;
}

// ---- sparse automata ----------------------------------------------------------------

struct RandomSparse {
  SparseAutomaton a;
  // listed[(i * L + k) * m + j]: the best listed score of i -> j on k, or -inf.
  std::vector<double> listed;
  double step(int i, int k, int j) const {
    return std::max(a.deflt, listed[static_cast<size_t>((i * a.L + k) * a.m + j)]);
  }
};

// Listed scores in [-3, 1] for about a third of the (from, symbol, to)
// triples, some listed twice; the default in [-6, -2]; LogCountS in [0, 2].
RandomSparse random_sparse(std::mt19937& rng) {
  RandomSparse r;
  SparseAutomaton& a = r.a;
  a.m = std::uniform_int_distribution<int>(1, 8)(rng);
  a.L = std::uniform_int_distribution<int>(1, 4)(rng);
  a.deflt = std::uniform_real_distribution<double>(-6, -2)(rng);
  std::uniform_real_distribution<double> cost(-3, 1), lc(0, 2);
  for (int i = 0; i < a.m; i++) a.logcounts.push_back(lc(rng));
  r.listed.assign(static_cast<size_t>(a.m * a.L * a.m), -HUGE_VAL);
  for (int k = 0; k < a.L; k++) {
    a.iit.push_back(static_cast<int>(a.from.size()));
    for (int i = 0; i < a.m; i++)
      for (int j = 0; j < a.m; j++)
        for (int copies = rng() % 3 == 0 ? 1 + static_cast<int>(rng() % 2) : 0; copies > 0; copies--) {
          a.from.push_back(i);
          a.to.push_back(j);
          a.cost.push_back(cost(rng));
          double& best = r.listed[static_cast<size_t>((i * a.L + k) * a.m + j)];
          best = std::max(best, a.cost.back());
        }
  }
  a.iit.push_back(static_cast<int>(a.from.size()));
  for (size_t t = 0; t < a.from.size(); t++) a.indi3.push_back(static_cast<int>(t));
  for (int k = 0; k < a.L; k++)
    DiminishingSort(a.indi3.data() + a.iit[static_cast<size_t>(k)], a.iit[static_cast<size_t>(k + 1)] - a.iit[static_cast<size_t>(k)],
                    [&](int t) { return a.to[static_cast<size_t>(t)]; });
  return r;
}

TEST(SparseViterbi, AgreesWithTheReferenceOnRandomAutomata) {
  std::mt19937 rng(99);
  for (int round = 0; round < 600; round++) {
    SCOPED_TRACE(round);
    RandomSparse r = random_sparse(rng);
    const SparseAutomaton& a = r.a;
    std::vector<int> x = random_input(rng, a.L);
    auto step = [&](int i, int k, int j) { return r.step(i, k, j); };
    auto Sv = [&](int i) { return a.logcounts[static_cast<size_t>(i)]; };
    Reference ref = reference(a.m, x, -100, step, Sv, 1e-10, 1e-12);
    Decoding got = ViterbiSparse(a, x.data(), static_cast<long>(x.size()), true);
    Decoding score_only = ViterbiSparse(a, x.data(), static_cast<long>(x.size()), false);
    EXPECT_NEAR(got.score, ref.opt, 1e-9 * (1 + std::fabs(ref.opt)));
    EXPECT_EQ(score_only.score, got.score);
    ASSERT_EQ(got.path.size(), x.size());
    if (ref.clear) {
      EXPECT_EQ(got.path, ref.path);
    } else {
      // The first state is entered from the best start.
      double again = -HUGE_VAL;
      for (int i = 0; i < a.m; i++)
        again = std::max(again, (i == 0 ? 0 : -100) - Sv(i) + step(i, x[0], got.path[0]));
      std::vector<int> rest(got.path.begin() + 1, got.path.end()), steps(x.begin() + 1, x.end());
      int from = got.path[0];
      for (size_t t = 0; t < rest.size(); t++) {
        again += step(from, steps[t], rest[t]) - Sv(from);
        from = rest[t];
      }
      EXPECT_LE(ref.opt - again, static_cast<double>(x.size()) * 1e-10 * (2 + std::fabs(ref.opt)));
    }
  }
}

TEST(SparseViterbi, DiminishingSortOrdersEveryLength) {
  std::mt19937 rng(3);
  for (int n = 0; n < 300; n++) {
    std::vector<int> keys(static_cast<size_t>(n)), idx(static_cast<size_t>(n));
    for (int& k : keys) k = static_cast<int>(rng() % 10);
    for (int i = 0; i < n; i++) idx[static_cast<size_t>(i)] = i;
    DiminishingSort(idx.data(), n, [&](int i) { return keys[static_cast<size_t>(i)]; });
    for (int i = 1; i < n; i++) EXPECT_LE(keys[static_cast<size_t>(idx[static_cast<size_t>(i - 1)])], keys[static_cast<size_t>(idx[static_cast<size_t>(i)])]);
    std::vector<int> sorted = idx;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < n; i++) EXPECT_EQ(sorted[static_cast<size_t>(i)], i);
  }
}

// ---- re-estimation ----------------------------------------------------------------------

TEST(TransitionCounts, IdentityBelowTheTableSizeProbingAbove) {
  TransitionCounts identity(301402);
  EXPECT_EQ(identity.limit(), 301402);
  EXPECT_EQ(identity.slot(0), 0);
  EXPECT_EQ(identity.slot(301401), 301401);
  EXPECT_EQ(identity.Couh[301401], 301401);

  TransitionCounts probed(301403 * 3);
  EXPECT_EQ(probed.limit(), HASHTRANS);
  EXPECT_EQ(probed.slot(0), 1619);
  EXPECT_EQ(probed.slot(0), 1619);
  EXPECT_EQ(probed.slot(5), 5);
  // 301408 starts at slot 5 too, and moves on by its multiplier 11.
  EXPECT_EQ(probed.slot(301408), 55);
  EXPECT_EQ(probed.slot(301408), 55);
  // Key 0 and its multiples start at 1619 with multiplier 6.
  EXPECT_EQ(probed.slot(301403), 1619 * 6);
}

TEST(TransitionCounts, AFullTableListsItsProbesAndFails) {
  TransitionCounts full(301403 * 2);
  for (long s = 0; s < HASHTRANS; s++) full.Couh[static_cast<size_t>(s)] = static_cast<int32_t>(s + 301403);
  full.Couh[7] = -1;  // free, but on no probe of key 5
  testenv::CaptureUnit unit;
  EXPECT_EQ(error_of([&] { full.slot(5); }), "too many entries in transition hash table, 301402/301403, h=5");
  std::string text = unit.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100);
  EXPECT_EQ(text.substr(0, 25), "j=0, Couh[5]=301408\nj=1, ");
}

TEST(SparsePFAFixedPoint, ThePassBoundEndsACycle) {
  load_builtins();
  run("CM := [1, 2, seq(1, i = 3..255)]:");
  run("P := SparsePFA(2, CM, [2, 2], [[[1, 1, 2, 0.5], [2, 0.5]], [[], [1, 1]]], -1):");
  PfaPassLimit = 1;
  EXPECT_EQ(error_of([] { run("SparsePFA_FixedPoint([[1, 2, 2, 1]], P):"); }),
            "SparsePFA_FixedPoint: no fixed point after 1 passes");
  PfaPassLimit = 1000;
  EXPECT_EQ(error_of([] { run("SparsePFA_FixedPoint([[1, 2, 2, 1]], P):"); }), "");
}

// Tiny random automata re-estimate as the reference in
// tests/tools/pfa_reference.py does, errors included.
TEST(SparsePFAFixedPoint, AgreesWithThePythonReference) {
  std::string out;
  if (testenv::shell("/usr/bin/python3 -c pass 2>/dev/null", &out) != 0) GTEST_SKIP() << "python3 is not installed";
  int status = testenv::shell("/usr/bin/python3 tests/tools/pfa_reference.py '" PELMAR_BINARY "' 300 2>&1", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(", 0 differ"), std::string::npos) << out;
}

}  // namespace
