// Alignment under arbitrary gap costs: the candidate stacks against a table of
// their rules and against a brute-force maximum, every alignment on every path
// (full matrix, and with a small buffer the two-row passes and the divide and
// conquer) against T11's affine alignment and a naive reference, a long gap
// across the middle line, the pool's chunk count, a 130-row matrix under a
// Mapping, and real proteins against Biopython.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gotoh_reference.h"
#include "tool_env.h"
#include "kernel/hashtab.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "kernel/workstore.h"
#include "seq/align.h"
#include "seq/alphabet.h"
#include "seq/convex_align.h"
#include "seq/convex_dp.h"
#include "seq/dayhoff.h"

using namespace kernel;
using namespace seq;
using testenv::error_of;
using testenv::kAmino;
using testenv::kFew;
using testenv::random_sequence;
using testenv::run;

namespace {


// The full matrix, then two small buffers that force the two-row passes and
// the divide and conquer on all but the smallest problems.
const index_t kBuffers[] = {HIRSCHBERG_BUFFER_SIZE, 0, 61};

class Convex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testenv::LoadAlignMatrices();
    // The affine costs of IntDM as a procedure, and concave logarithmic ones.
    run("DMc := copy(IntDM): DMc[DelCost] := proc(k, pam) -10 - (k - 1) end:");
    run("DMl := copy(IntDM): DMl[DelCost] := proc(k, pam) -(12 + 4 * ln(k)) end:");
  }
  static ALGEB value(const char* name) { return NAMEVALUE(naminstall(name)); }
  void TearDown() override {
    if (WSHeld()) WSReturn();
  }
};

// A pair of sequences mapped under a matrix, and the problem they make.
struct Mapped {
  std::vector<residue_t> q, d;
  ALGEB dm;
  const double* dc;
  Mapped(const std::string& x, const std::string& y, ALGEB m) : dm(m) {
    for (char c : x) q.push_back(static_cast<residue_t>(MapSymbol(static_cast<unsigned char>(c), dm)));
    for (char c : y) d.push_back(static_cast<residue_t>(MapSymbol(static_cast<unsigned char>(c), dm)));
    dc = precompute_scores(dm, static_cast<long>(std::max(q.size(), d.size())) + 1);
  }
  ConvexProblem problem(index_t buffer, PoolCounts* counts = nullptr) const {
    return ConvexProblem{q.data(), q.size(), d.data(), d.size(), DM_of(dm)->Simi(), DM_of(dm)->dim, dc, buffer, counts};
  }
  double sim(residue_t qr, residue_t dr) const { return DM_of(dm)->Simi()[DM_of(dm)->dim * dr + qr]; }
};

// Aligned strings as vectors, with the buffers the core writes into.
struct Strings {
  std::vector<residue_t> qbuf, dbuf;
  AlignedPair out;
  explicit Strings(const Mapped& m) : qbuf(m.q.size() + m.d.size() + 1), dbuf(qbuf.size()) {
    out = AlignedPair{qbuf.data(), dbuf.data()};
  }
  std::vector<residue_t> query() const { return {qbuf.begin(), qbuf.begin() + static_cast<long>(out.length)}; }
  std::vector<residue_t> db() const { return {dbuf.begin(), dbuf.begin() + static_cast<long>(out.length)}; }
};

// The score of aligned strings: a run of gap marks is one gap.
double rescore(const Mapped& m, const Strings& s) {
  const AlignedPair& a = s.out;
  double score = 0;
  for (index_t k = 0; k < a.length;) {
    const residue_t* gaps = a.query_out[k] == GAP_MARK ? a.query_out : a.db_out[k] == GAP_MARK ? a.db_out : nullptr;
    if (gaps == nullptr) {
      score += m.sim(a.query_out[k], a.db_out[k]);
      k++;
      continue;
    }
    index_t r = k;
    while (r < a.length && gaps[r] == GAP_MARK) r++;
    score += m.dc[r - k - 1];
    k = r;
  }
  return score;
}

// The residues of one aligned string, gaps left out.
std::vector<residue_t> degapped(const std::vector<residue_t>& s) {
  std::vector<residue_t> out;
  for (residue_t r : s)
    if (r != GAP_MARK) out.push_back(r);
  return out;
}

std::vector<residue_t> part(const std::vector<residue_t>& s, const Stretch& st) {
  return {s.begin() + static_cast<long>(st.begin), s.begin() + static_cast<long>(st.end)};
}

// The best global or local score by the plain O(nm(n+m)) recurrence, and how
// many optimal alignments reach it (saturated at 2). A local alignment starts
// after the last cell of score 0, as a traceback stops there.
struct Naive {
  double score;
  int count;
};

Naive naive(const Mapped& m, bool local) {
  const size_t n = m.d.size(), w = m.q.size() + 1;
  std::vector<double> H((n + 1) * w);
  std::vector<int> C((n + 1) * w, 1);
  auto at = [&](size_t i, size_t j) -> size_t { return i * w + j; };
  for (size_t j = 1; j < w; j++) H[at(0, j)] = local ? 0 : m.dc[j - 1];
  for (size_t i = 1; i <= n; i++) H[at(i, 0)] = local ? 0 : m.dc[i - 1];
  Naive best{0, 0};
  for (size_t i = 1; i <= n; i++) {
    for (size_t j = 1; j < w; j++) {
      // Every way into (i, j): a substitution, a gap of k along the row or
      // down the column.
      auto each_source = [&](auto&& f) {
        f(H[at(i - 1, j - 1)] + m.sim(m.q[j - 1], m.d[i - 1]), C[at(i - 1, j - 1)]);
        for (size_t k = 1; k <= j; k++) f(H[at(i, j - k)] + m.dc[k - 1], C[at(i, j - k)]);
        for (size_t k = 1; k <= i; k++) f(H[at(i - k, j)] + m.dc[k - 1], C[at(i - k, j)]);
      };
      double h = -HUGE_VAL;
      each_source([&](double v, int) { h = std::max(h, v); });
      int count = 0;
      each_source([&](double v, int c) {
        if (v == h) count = std::min(2, count + c);
      });
      if (local && h <= 0) h = 0, count = 1;
      H[at(i, j)] = h;
      C[at(i, j)] = count;
      if (local && h > 0) {
        if (h > best.score) best = Naive{h, count};
        else if (h == best.score) best.count = std::min(2, best.count + count);
      }
    }
  }
  if (!local) best = Naive{H[at(n, w - 1)], C[at(n, w - 1)]};
  return best;
}

// One problem through every driver on one path.
struct PathResult {
  double global, local;
  Stretch lq, ld;
  std::vector<residue_t> gq, gd, lsq, lsd;  // aligned strings, global and local
};

PathResult run_path(const Mapped& m, index_t buffer) {
  PathResult r;
  ConvexProblem p = m.problem(buffer);
  r.global = DynProgrScore_convex_global(p);
  WSReturn();
  r.local = DynProgrScore_convex_local(p, &r.lq, &r.ld);
  WSReturn();

  Strings g(m);
  EXPECT_EQ(DynProgrBoth_convex_global(p, &g.out), r.global);
  WSReturn();
  EXPECT_EQ(rescore(m, g), r.global);
  EXPECT_EQ(degapped(g.query()), m.q);
  EXPECT_EQ(degapped(g.db()), m.d);
  r.gq = g.query(), r.gd = g.db();

  Strings t(m);
  EXPECT_EQ(DynProgrStrings_convex_global(p, r.global, &t.out), r.global);
  WSReturn();
  EXPECT_EQ(rescore(m, t), r.global);

  Strings l(m);
  Stretch q, d;
  EXPECT_EQ(DynProgrBoth_convex_local(p, &l.out, &q, &d), r.local);
  WSReturn();
  EXPECT_EQ(std::tie(q.begin, q.end, d.begin, d.end), std::tie(r.lq.begin, r.lq.end, r.ld.begin, r.ld.end));
  EXPECT_EQ(rescore(m, l), r.local);
  EXPECT_EQ(degapped(l.query()), part(m.q, q));
  EXPECT_EQ(degapped(l.db()), part(m.d, d));
  r.lsq = l.query(), r.lsd = l.db();
  return r;
}

double affine_score(const std::string& x, const std::string& y, const char* mode) {
  ALGEB t = New5(EXPSEQ, NewTextOf(x.data(), static_cast<long>(x.size())),
                 NewTextOf(y.data(), static_cast<long>(y.size())), NAMEVALUE(naminstall("IntDM")), naminstall(mode));
  return DBL(S(S(DynProgScore(t), 1), 1));
}

// A copy of x with about a fifth of its residues substituted and a few
// insertions and deletions.
std::string mutated(std::mt19937& rng, const std::string& x, const std::string& letters) {
  std::string y;
  auto letter = [&] { return letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)]; };
  for (char c : x) {
    int event = std::uniform_int_distribution<int>(0, 99)(rng);
    if (event < 20) y += letter();
    else if (event < 24) continue;
    else y += c;
    if (event >= 24 && event < 27) y += letter();
  }
  return y;
}

// The pair-th of a series of random pairs: over 20 letters or over 3 (where
// ties abound), every third a mutated copy of its first sequence.
std::pair<std::string, std::string> random_pair(std::mt19937& rng, int pair, int minlen, int maxlen) {
  const std::string& letters = pair % 2 ? kAmino : kFew;
  std::string x = random_sequence(rng, letters, minlen, maxlen);
  std::string y = pair % 3 == 0 ? mutated(rng, x, letters) : random_sequence(rng, letters, minlen, maxlen);
  return {x, y};
}

// ---- candidate stacks -----------------------------------------------------------

using Element = std::tuple<double, index_t, index_t>;  // start_score, start_index, valid_until

std::vector<Element> elements(const stack_element_t* top) {
  std::vector<Element> out;
  for (; top != nullptr; top = top->next) out.emplace_back(top->start_score, top->start_index, top->valid_until);
  return out;
}

// Gap costs whose increments are -3, -2, -2, -2, -1, -1, 0, ...: a straight
// stretch makes two candidates tie over several positions.
const double kTable[] = {-10, -13, -15, -17, -19, -20, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21,
                         -21, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21, -21};

// A stack holding (0, 0, v) offered (c, x0), positions up to 20.
TEST_F(Convex, StackRules) {
  struct Case {
    const char* rule;
    index_t v, x0;
    double c;
    std::vector<Element> want;
  } cases[] = {
      {"1 expired", 3, 3, -50, {{-50, 3, 20}}},
      {"1 not yet expired", 4, 3, -50, {{0, 0, 4}}},
      {"2 better start", 9, 1, 1, {{1, 1, 20}}},
      {"2 tie: the new one", 9, 1, 0, {{0, 1, 20}}},
      {"3 never wins", 9, 1, -5, {{0, 0, 9}}},
      {"3 tie at x0 + 1: the old one", 9, 1, -3, {{0, 0, 9}}},
      {"4 wins the whole interval", 3, 1, -1, {{-1, 1, 20}}},
      {"4 tie at v: the new one", 5, 1, -2, {{-2, 1, 20}}},
      {"5 crossover", 9, 1, -2.5, {{-2.5, 1, 2}, {0, 0, 9}}},
      // Equal at 3, 4 and 5: the bisection stops at the first equality it
      // meets (4), where running on would have given 5.
      {"5 bisection meets equality", 9, 1, -2, {{-2, 1, 4}, {0, 0, 9}}},
  };
  StackPool pool;
  for (const Case& c : cases) {
    stack_element_t* top = pool.push(nullptr, 0, 0, c.v);
    top = DynProgr_convex_updateStack(top, pool, c.c, c.x0, 20, kTable);
    EXPECT_EQ(elements(top), c.want) << c.rule;
    pool.clear(top);
  }
  EXPECT_EQ(pool.live(), 0);
  EXPECT_EQ(DynProgr_convex_bisect(0, 0, -2, 1, 9, kTable), 4u);
  EXPECT_EQ(DynProgr_convex_bisect(0, 0, -2.5, 1, 9, kTable), 2u);
}

// Offered one candidate per position, a stack's top always gives the best gap
// score of every candidate so far, and its order invariant holds.
TEST_F(Convex, StackTopIsTheBestCandidate) {
  const double* dc = precompute_scores(value("DMl"), 100);
  std::mt19937 rng(5);
  StackPool pool;
  for (const double* table : {dc, static_cast<const double*>(kTable)}) {
    const index_t last = table == dc ? 90 : 30;
    for (int trial = 0; trial < 300; trial++) {
      std::vector<std::pair<double, index_t>> offered{{0, 0}};
      stack_element_t* top = pool.push(nullptr, 0, 0, last);
      for (index_t x = 1; x <= last; x++) {
        double best = -HUGE_VAL;
        for (auto& [s, k] : offered) best = std::max(best, s + table[x - k - 1]);
        ASSERT_GE(top->valid_until, x);
        ASSERT_EQ(top->start_score + table[x - top->start_index - 1], best) << trial << " at " << x;
        for (const stack_element_t* e = top; e->next != nullptr; e = e->next) {
          ASSERT_GT(e->start_index, e->next->start_index);
          ASSERT_LT(e->valid_until, e->next->valid_until);
        }
        double c = std::uniform_int_distribution<int>(-120, 40)(rng) / 4.0;
        offered.emplace_back(c, x);
        top = DynProgr_convex_updateStack(top, pool, c, x, last, table);
      }
      pool.clear(top);
    }
  }
  EXPECT_EQ(pool.live(), 0);
}

// ---- alignments on every path ---------------------------------------------------

// Gap costs -10 - (k-1) as a procedure score as the affine matrix with
// FixedDel -10 and IncDel -1; the strings rescore exactly, and each path
// gives the same scores and stretches.
TEST_F(Convex, AffineCostsAsAProcedureScoreAsAffineGaps) {
  std::mt19937 rng(7);
  for (int pair = 0; pair < 300; pair++) {
    auto [x, y] = random_pair(rng, pair, 1, 40);
    Mapped m(x, y, value("DMc"));
    double global = affine_score(x, y, "Global"), local = affine_score(x, y, "Local");
    for (index_t buffer : kBuffers) {
      PathResult r = run_path(m, buffer);
      ASSERT_EQ(r.global, global) << buffer << " " << x << " / " << y;
      ASSERT_EQ(r.local, local) << buffer << " " << x << " / " << y;
    }
  }
}

// Logarithmic gap costs against the naive recurrence: equal scores; strings
// that rescore exactly; the same strings and stretches on every path when the
// optimum is unique.
TEST_F(Convex, ConcaveCostsMatchTheNaiveRecurrence) {
  std::mt19937 rng(9);
  for (int pair = 0; pair < 500; pair++) {
    auto [x, y] = random_pair(rng, pair, 0, 80);
    Mapped m(x, y, value("DMl"));
    Naive g = naive(m, false), l = naive(m, true);
    PathResult first = run_path(m, kBuffers[0]);
    for (index_t buffer : kBuffers) {
      PathResult r = buffer == kBuffers[0] ? first : run_path(m, buffer);
      ASSERT_EQ(r.global, g.score) << buffer << " " << x << " / " << y;
      ASSERT_EQ(r.local, l.score) << buffer << " " << x << " / " << y;
      if (g.count == 1) {
        EXPECT_EQ(r.gq, first.gq) << buffer << " " << x << " / " << y;
        EXPECT_EQ(r.gd, first.gd) << buffer << " " << x << " / " << y;
      }
      if (l.count == 1) {
        EXPECT_EQ(std::tie(r.lq.begin, r.lq.end, r.ld.begin, r.ld.end),
                  std::tie(first.lq.begin, first.lq.end, first.ld.begin, first.ld.end))
            << buffer << " " << x << " / " << y;
        EXPECT_EQ(r.lsq, first.lsq) << buffer << " " << x << " / " << y;
        EXPECT_EQ(r.lsd, first.lsd) << buffer << " " << x << " / " << y;
      }
    }
  }
}

// Local alignments of score 0 and empty sequences, on both paths.
TEST_F(Convex, ZeroScoresAndEmptySequences) {
  struct Case {
    std::string x, y;
    Stretch q, d;
  } cases[] = {
      {"KKKKKK", "WWWWW", {1, 1}, {1, 1}},
      {"", "ACD", {0, 0}, {0, 0}},
      {"ACD", "", {0, 0}, {0, 0}},
      {"", "", {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    Mapped m(c.x, c.y, value("DMc"));
    for (index_t buffer : kBuffers) {
      PathResult r = run_path(m, buffer);
      EXPECT_EQ(r.local, 0) << c.x << " / " << c.y;
      EXPECT_EQ(r.global, naive(m, false).score) << c.x << " / " << c.y;
      EXPECT_EQ(std::tie(r.lq.begin, r.lq.end, r.ld.begin, r.ld.end), std::tie(c.q.begin, c.q.end, c.d.begin, c.d.end))
          << c.x << " / " << c.y << " buffer " << buffer;
      EXPECT_TRUE(r.lsq.empty());
    }
  }
}

// A target the alignment cannot reach has no midpoint.
TEST_F(Convex, UnreachableTargetHasNoMidpoint) {
  Mapped m("ACDEFGHIKLMN", "ACDEWWFGHIKLMN", value("DMc"));
  Strings s(m);
  EXPECT_EQ(error_of([&] { DynProgrStrings_convex_global(m.problem(0), 1000, &s.out); }),
            "no midpoint found - wrong target score?");
}

// 600 db residues inserted in the middle of a 1200-residue query: the
// alignment's 600-residue gap crosses the middle row of the two-row path and
// stays one gap, as on the full matrix.
TEST_F(Convex, GapAcrossTheMiddleLineStaysOneGap) {
  std::mt19937 rng(600);
  std::string a = random_sequence(rng, kAmino, 600, 600), b = random_sequence(rng, kAmino, 600, 600);
  std::string inserted = random_sequence(rng, kAmino, 600, 600);
  Mapped m(a + b, a + inserted + b, value("DMl"));
  Strings two_rows(m), full(m);
  double score = DynProgrBoth_convex_global(m.problem(HIRSCHBERG_BUFFER_SIZE), &two_rows.out);
  WSReturn();
  EXPECT_EQ(DynProgrBoth_convex_global(m.problem(1201 * 1801), &full.out), score);
  WSReturn();
  EXPECT_EQ(two_rows.query(), full.query());
  EXPECT_EQ(two_rows.db(), full.db());
  std::vector<residue_t> q = two_rows.query();
  auto first = std::find(q.begin(), q.end(), GAP_MARK);
  ASSERT_EQ(std::count(q.begin(), q.end(), GAP_MARK), 600);
  EXPECT_TRUE(std::all_of(first, first + 600, [](residue_t r) { return r == GAP_MARK; }));
  EXPECT_EQ(std::count(two_rows.dbuf.begin(), two_rows.dbuf.begin() + 1800, GAP_MARK), 0);
}

// A call makes no more chunks than its most live candidates need, plus one.
TEST_F(Convex, ChunksFollowThePeakOfLiveCandidates) {
  std::mt19937 rng(21);
  for (int size : {30, 700, 1500}) {
    std::string x = random_sequence(rng, kAmino, size, size);
    Mapped m(x, mutated(rng, x, kAmino), value("DMl"));
    for (index_t buffer : kBuffers) {
      PoolCounts counts;
      Strings s(m);
      DynProgrBoth_convex_global(m.problem(buffer, &counts), &s.out);
      WSReturn();
      EXPECT_LE(counts.chunks, (counts.peak + STACK_POOL_CHUNK_ELEMENTS - 1) / STACK_POOL_CHUNK_ELEMENTS + 1)
          << size << " " << buffer;
      if (size >= 700) {
        EXPECT_GT(counts.chunks, 1) << size;
      }
    }
  }
}

// ---- through the language ---------------------------------------------------------

// A 130-row matrix whose Mapping sends letters to rows 95, 128 and 129 scores
// as the naive recurrence, and its strings show the letters given.
TEST_F(Convex, WideMatrixUnderAMapping) {
  run("n := 130: Counts130 := [seq([seq(iff(i = j, 0, 1), j = 1..n)], i = 1..n)]:");
  run("WideDM := CreateOrigDayMatrix(Counts130, [seq(1, i = 1..n)], 250):");
  run("WideDM[Mapping] := proc(c) if c = 'a' then 96 elif c = 'b' then 129 elif c = 'c' then 130 "
      "elif c = 'd' then 1 else 2 fi end:");
  run("WideDM[DelCost] := proc(k, pam) -(6 + 2 * ln(k)) end:");
  run("WideDM[Sim, 96, 96] := 7: WideDM[Sim, 129, 129] := 6: WideDM[Sim, 130, 130] := 5:");
  run("WideDM[Sim, 96, 129] := 2: WideDM[Sim, 129, 130] := -3: WideDM[Sim, 1, 130] := 4:");
  std::mt19937 rng(130);
  for (int pair = 0; pair < 100; pair++) {
    std::string x = random_sequence(rng, "abcde", 1, 25), y = random_sequence(rng, "abcde", 1, 25);
    Mapped m(x, y, value("WideDM"));
    for (const char* mode : {"Local", "Global"}) {
      ALGEB r = run("DynProgBoth('" + x + "', '" + y + "', WideDM, " + mode + ");");
      ALGEB e = S(r, 1);
      ASSERT_EQ(DBL(S(e, 1)), naive(m, mode[0] == 'L').score) << mode << " " << x << " / " << y;
      std::string a1(TEXTCHARS(S(e, 4)), TEXTLEN(S(e, 4))), a2(TEXTCHARS(S(e, 5)), TEXTLEN(S(e, 5)));
      a1.erase(std::remove(a1.begin(), a1.end(), '_'), a1.end());
      a2.erase(std::remove(a2.begin(), a2.end(), '_'), a2.end());
      long f1 = IMMVAL(S(S(e, 2), 1)), t1 = IMMVAL(S(S(e, 2), 2)), f2 = IMMVAL(S(S(e, 3), 1)), t2 = IMMVAL(S(S(e, 3), 2));
      EXPECT_EQ(a1, x.substr(f1 - 1, t1 - f1 + 1)) << mode << " " << x << " / " << y;
      EXPECT_EQ(a2, y.substr(f2 - 1, t2 - f2 + 1)) << mode << " " << x << " / " << y;
    }
  }
}

// Gap costs past the 1000 the matrix keeps are checked as the first 1000 are.
TEST_F(Convex, GapCostsPastTheTableAreChecked) {
  run("Long1200 := '': for i to 1200 do Long1200 := Long1200 . 'A' od:");
  struct Case {
    const char* cost;
    const char* message;
  } cases[] = {
      {"-10 - (k-1)", ""},
      {"iff(k <= 1000, -10 - (k-1), -10 - (k-1) + 2*(k-1000))", "DelCost produces non monotonic decreasing values"},
      {"iff(k <= 1000, -10 - (k-1), 'x')", "procedure DelCost did not return a numerical indel penalty"},
      {"iff(k <= 1000, -10 - k/1024, 1)", "procedure DelCost did not return a negative indel penalty"},
      {"iff(k <= 1000, -10 - k/1024, -10 - k/1024 - (k-1000)^2)", "DelCost has a negataive second derivative"},
  };
  for (const Case& c : cases) {
    run(std::string("LongDM := copy(IntDM): LongDM[DelCost] := proc(k, pam) ") + c.cost + " end:");
    EXPECT_EQ(error_of([] { run("DynProgBoth(Long1200, Long1200, LongDM, Global):"); }), c.message) << c.cost;
  }
}

// An interrupt during an alignment goes back to the top with no working
// storage held, on each path and through the entry point.
TEST_F(Convex, InterruptReturnsWorkingStorage) {
  std::mt19937 rng(3);
  const std::string x = random_sequence(rng, kAmino, 200, 200), y = random_sequence(rng, kAmino, 200, 200);
  Mapped m(x, y, value("DMl"));
  auto code_of = [](auto align) {
    InterruptNow = 1;
    int code = 0;
    try {
      align();
    } catch (const NonLocalExit& e) {
      code = e.code;
    }
    InterruptNow = 0;
    return code;
  };
  for (index_t buffer : kBuffers) {
    Strings s(m);
    EXPECT_EQ(code_of([&] { DynProgrBoth_convex_global(m.problem(buffer), &s.out); }), Main) << buffer;
    EXPECT_FALSE(WSHeld()) << buffer;
  }
  ALGEB args = New4(EXPSEQ, NewTextOf(x.data(), 200), NewTextOf(y.data(), 200), value("DMl"));
  EXPECT_EQ(code_of([&] { DynProgBoth(args); }), Main);
  EXPECT_FALSE(WSHeld());
}

// ---- against Biopython ------------------------------------------------------------

// 100 pairs of real proteins, cut to 150 residues, score as PairwiseAligner's
// with gap functions giving the same costs, locally and globally.
TEST(ConvexRealProteins, ScoresEqualBiopython) {
  if (!testenv::have_biopython()) GTEST_SKIP() << "python3-biopython is not installed";
  std::string out;
  int status = testenv::shell("/usr/bin/python3 tests/tools/convex_vs_biopython.py '" PELMAR_BINARY "' 2>&1", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("200 scores compared, 200 equal"), std::string::npos) << out;
}

}  // namespace
