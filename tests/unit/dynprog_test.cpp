// The score passes against a naive full-matrix Gotoh: every mode,
// NoSelf over one shared buffer, goals, the Shake pass with a minimum end, the
// two-lane kernel in both builds, the cell counts and the one-row step 245.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gotoh_reference.h"
#include "interp_env.h"
#include "kernel/hashtab.h"
#include "kernel/records.h"
#include "math/matrix.h"
#include "seq/alphabet.h"
#include "seq/dayhoff.h"
#include "seq/dynprog.h"
#include "seq/dynprog_kernel.h"

using namespace kernel;
using namespace seq;
using testenv::Cell;
using testenv::error_of;
using testenv::kAmino;
using testenv::kFew;
using testenv::LoadAlignMatrices;
using testenv::random_sequence;
using testenv::Reference;
using testenv::run;

namespace {

// ---- the matrices and the passes ---------------------------------------------------

class DynProg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadAlignMatrices(); }
  static ALGEB matrix(const char* name) { return NAMEVALUE(naminstall(name)); }
};

struct Pass {
  double score;
  int Max1 = -7, Max2 = -7;
};

// One pass of DynProgScoreSS under dm, with NoSelf as given.
Pass score_pass(ALGEB dm, const char* s1, int n1, const char* s2, int n2, int mode, bool noself,
                double goal = MAXDOUBLE) {
  AlignScope scope(dm);
  Align().NoSelf = noself ? 1 : 0;
  Pass p;
  p.score = DynProgScoreSS(SeqCont{s1}, n1, SeqCont{s2}, n2, &p.Max1, &p.Max2, mode, goal);
  return p;
}

const char* mode_name(int mode) {
  static const char* names[] = {"", "Local", "Global", "CFE", "Shake", "CFEright"};
  return names[mode];
}

// Every mode of the general path equals the reference bit for bit, with the
// end cell of the tie rules; the Local mode runs the general path by setting
// NoSelf over two distinct copies (no cell is then forbidden).
TEST_F(DynProg, GeneralPathEqualsReference) {
  std::mt19937 rng(12);
  for (const char* name : {"IntDM", "PamDM"}) {
    ALGEB dm = matrix(name);
    for (int pair = 0; pair < 1000; pair++) {
      const std::string& letters = pair % 2 == 0 ? kAmino : kFew;
      std::string a = random_sequence(rng, letters, 60), b = random_sequence(rng, letters, 60);
      int n1 = static_cast<int>(a.size()), n2 = static_cast<int>(b.size());
      for (int mode = Local; mode <= CFEright; mode++) {
        Reference ref(dm, a.data(), n1, b.data(), n2, mode, false);
        Cell want = ref.best();
        Pass got = score_pass(dm, a.data(), n1, b.data(), n2, mode, mode == Local);
        ASSERT_EQ(got.score, want.score) << name << " " << mode_name(mode) << " " << a << " / " << b;
        if (want.score == MINUSINF) continue;  // no cell to end in (an empty sequence)
        ASSERT_EQ(got.Max1, want.i) << name << " " << mode_name(mode) << " " << a << " / " << b;
        ASSERT_EQ(got.Max2, want.j) << name << " " << mode_name(mode) << " " << a << " / " << b;
      }
    }
  }
}

// NoSelf over two windows of one buffer: a residue never matches itself, the
// repeats still align.
TEST_F(DynProg, NoSelfOnOneBuffer) {
  std::mt19937 rng(5);
  for (const char* name : {"IntDM", "PamDM"}) {
    ALGEB dm = matrix(name);
    for (int pair = 0; pair < 300; pair++) {
      std::string buf = random_sequence(rng, pair % 2 == 0 ? kAmino : kFew, 60);
      int n = static_cast<int>(buf.size());
      int a0 = std::uniform_int_distribution<int>(0, n)(rng), a1 = std::uniform_int_distribution<int>(a0, n)(rng);
      int b0 = std::uniform_int_distribution<int>(0, n)(rng), b1 = std::uniform_int_distribution<int>(b0, n)(rng);
      const char* s1 = buf.data() + a0;
      const char* s2 = buf.data() + b0;
      for (int mode = Local; mode <= CFEright; mode++) {
        Reference ref(dm, s1, a1 - a0, s2, b1 - b0, mode, true);
        Cell want = ref.best();
        Pass got = score_pass(dm, s1, a1 - a0, s2, b1 - b0, mode, true);
        ASSERT_EQ(got.score, want.score) << name << " " << mode_name(mode) << " " << buf;
        if (want.score == MINUSINF) continue;
        ASSERT_EQ(got.Max1, want.i) << name << " " << mode_name(mode) << " " << buf;
        ASSERT_EQ(got.Max2, want.j) << name << " " << mode_name(mode) << " " << buf;
      }
    }
  }
}

// A goal equal to a reachable score stops the general path at the first cell
// reaching it; the kernel's test is strict, so it runs to the end.
TEST_F(DynProg, GoalStopsTheGeneralPathOnly) {
  std::mt19937 rng(7);
  ALGEB dm = matrix("IntDM");
  int stopped = 0;
  for (int pair = 0; pair < 300; pair++) {
    std::string a = random_sequence(rng, kFew, 40), b = random_sequence(rng, kFew, 40);
    int n1 = static_cast<int>(a.size()), n2 = static_cast<int>(b.size());
    for (int mode : {Local, Shake, CFE, CFEright}) {
      Reference ref(dm, a.data(), n1, b.data(), n2, mode, false);
      Cell all = ref.best();
      if (all.score == MINUSINF) continue;
      double goal = ref.h(n1 / 2, n2 / 2);  // some score that a cell reaches
      Cell want = ref.best(goal);
      Pass got = score_pass(dm, a.data(), n1, b.data(), n2, mode, true, goal);
      ASSERT_EQ(got.score, want.score) << mode_name(mode) << " " << a << " / " << b;
      ASSERT_EQ(got.Max1, want.i);
      ASSERT_EQ(got.Max2, want.j);
      stopped += want.score < all.score;
    }
    if (n1 > 0 && n2 > 0) {
      Reference ref(dm, a.data(), n1, b.data(), n2, Local, false);
      double best = ref.best().score;
      Pass kernel = score_pass(dm, a.data(), n1, b.data(), n2, Local, false, best);
      EXPECT_EQ(kernel.score, best);
      if (best > 0) {
        Cell first = ref.first_in_column_order(best);
        EXPECT_EQ(kernel.Max1, first.i);
        EXPECT_EQ(kernel.Max2, first.j);
      }
    }
  }
  EXPECT_GT(stopped, 50);  // the goal really cut passes short
}

// The two-lane kernel, scalar and SSE2, equals the general path for one, two
// and three rows and longer odd and even sequences; its end cell is the first
// in column order. A matrix scoring nothing above 0 leaves the end unwritten.
TEST_F(DynProg, TwoLaneKernelEqualsGeneralPath) {
  std::mt19937 rng(3);
  using Kernel = double (*)(const char*, long, const char*, long, int*, int*, double);
  std::vector<std::pair<const char*, Kernel>> kernels = {{"scalar", DynProgScoreSS_Local_Scalar}};
#if defined(__SSE2__)
  kernels.push_back({"sse2", DynProgScoreSS_Local_SSE2});
#endif
  for (const char* name : {"IntDM", "PamDM", "CheapOpenDM"}) {
    ALGEB dm = matrix(name);
    for (int pair = 0; pair < 600; pair++) {
      const std::string& letters = pair % 3 == 0 ? kFew : kAmino;
      int lengths[] = {1, 2, 3, 4, 5, 37, 38, 60};
      int n1 = lengths[pair % 8];
      std::string a, b = random_sequence(rng, letters, 60);
      for (int k = 0; k < n1; k++) a += letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
      int n2 = static_cast<int>(b.size());
      if (n2 == 0) continue;  // no cell: the general path's best stays at its start
      Reference ref(dm, a.data(), n1, b.data(), n2, Local, false);
      double best = ref.best().score;
      Pass general = score_pass(dm, a.data(), n1, b.data(), n2, Local, true);
      ASSERT_EQ(general.score, best);
      for (auto [kname, kernel] : kernels) {
        AlignScope scope(dm);
        int Max1 = -7, Max2 = -7;
        double before = totcells;
        double s = kernel(a.data(), n1, b.data(), n2, &Max1, &Max2, MAXDOUBLE);
        ASSERT_EQ(s, best) << name << " " << kname << " " << a << " / " << b;
        EXPECT_EQ(totcells - before, static_cast<double>(n1) * n2);
        Cell want = best > 0 ? ref.first_in_column_order(best) : Cell{0, -7, -7};
        if (n1 <= 2 && best > 0) want = ref.best();  // one or two rows run the row-order recurrence
        ASSERT_EQ(Max1, want.i) << name << " " << kname << " " << a << " / " << b;
        ASSERT_EQ(Max2, want.j) << name << " " << kname << " " << a << " / " << b;
      }
    }
  }
}

// A column deletion that leaves the first half of sequence 1 and raises cells
// of the second half (the carry between the lanes).
TEST_F(DynProg, TwoLaneKernelCarriesDeletionsAcrossTheHalves) {
  ALGEB dm = matrix("IntDM");
  for (const char* pair : {"WWWWWWKKKKWWWWWW|WWWWWWWWWWWW", "ACDEFGHIKLMNPQ|ACDEFGPQ", "WWWWKWWWW|WWWWWWWW"}) {
    std::string s(pair);
    std::string a = s.substr(0, s.find('|')), b = s.substr(s.find('|') + 1);
    for (int k = 0; k < 2; k++) {
      Reference ref(dm, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), Local, false);
      Pass kernel = score_pass(dm, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), Local,
                               false);
      EXPECT_EQ(kernel.score, ref.best().score) << a << " / " << b;
      std::swap(a, b);
    }
  }
}

// The Shake pass with a minimum end: only cells at minlen or later in both
// sequences count; minlen 0 is a Shake pass of the general path.
TEST_F(DynProg, ShakeWithMinimumEnd) {
  std::mt19937 rng(9);
  for (const char* name : {"IntDM", "PamDM"}) {
    ALGEB dm = matrix(name);
    for (int pair = 0; pair < 300; pair++) {
      std::string a = random_sequence(rng, pair % 2 ? kAmino : kFew, 30),
                  b = random_sequence(rng, pair % 2 ? kAmino : kFew, 30);
      int n1 = static_cast<int>(a.size()), n2 = static_cast<int>(b.size());
      if (n1 == 0 || n2 == 0) continue;
      Reference ref(dm, a.data(), n1, b.data(), n2, Shake, false);
      int minlen = std::uniform_int_distribution<int>(0, std::min(n1, n2))(rng);
      Cell want = ref.best_from(minlen);
      AlignScope scope(dm);
      int Max1 = -7, Max2 = -7;
      double s = DynProgScoreShake(a.data(), n1, b.data(), n2, &Max1, &Max2, minlen);
      ASSERT_EQ(s, want.score) << name << " " << minlen << " " << a << " / " << b;
      ASSERT_EQ(Max1, want.i);
      ASSERT_EQ(Max2, want.j);
    }
  }
  ALGEB dm = matrix("IntDM");
  AlignScope scope(dm);
  int Max1 = 0, Max2 = 0;
  DynProgScoreShake("ACDE", 4, "ACDEF", 5, &Max1, &Max2, 4);
  EXPECT_EQ(Max1, 4);
  EXPECT_EQ(Max2, 4);
  EXPECT_EQ(error_of([&] { DynProgScoreShake("ACDE", 4, "ACDEF", 5, &Max1, &Max2, 5); }), "MinLength too large");
}

// Borders of empty sequences, and the cells every pass counts.
TEST_F(DynProg, EmptySequencesAndCellCounts) {
  ALGEB dm = matrix("IntDM");
  Pass p = score_pass(dm, "", 0, "ACD", 3, Global, false);
  EXPECT_EQ(p.score, -12);
  EXPECT_EQ(p.Max1, 0);
  EXPECT_EQ(p.Max2, 3);
  EXPECT_EQ(score_pass(dm, "ACDE", 4, "", 0, Global, false).score, -13);

  std::string a(30, 'A'), b(40, 'C');
  double before = totcells;
  score_pass(dm, a.data(), 30, b.data(), 40, Global, false);
  EXPECT_EQ(totcells - before, 1200);
  before = totcells;
  Pass stop = score_pass(dm, "WWW", 3, "AWAW", 4, Local, true, 5);  // stops at (1, 2)
  EXPECT_EQ(stop.score, 5);
  EXPECT_EQ(totcells - before, 2);
}

// Gaps that cost more than the old sentinel: the score stays that of a real
// alignment (all gaps here), never one grown from the sentinel.
TEST_F(DynProg, HugeGapCostsStayExact) {
  run("BigGapDM := copy(IntDM): BigGapDM[FixedDel] := -1e9: BigGapDM[IncDel] := -1e9:");
  ALGEB dm = matrix("BigGapDM");
  Pass p = score_pass(dm, "AAA", 3, "A", 1, Global, false);
  EXPECT_EQ(p.score, 5 - 2e9);
  p = score_pass(dm, "A", 1, "A", 1, Global, true);
  EXPECT_EQ(p.score, -2e9);  // the residue may not match itself: two gaps
}

// Underscores and unmappable characters are language errors.
TEST_F(DynProg, RefusedCharacters) {
  ALGEB dm = matrix("IntDM");
  for (int mode : {Local, Global}) {
    for (bool noself : {false, true}) {
      EXPECT_EQ(error_of([&] { score_pass(dm, "AC", 2, "A_C", 3, mode, noself); }),
                "underscores cannot be used in sequence alignment");
      EXPECT_EQ(error_of([&] { score_pass(dm, "AC_DE", 5, "AC", 2, mode, noself); }),
                "underscores cannot be used in sequence alignment");
      EXPECT_EQ(error_of([&] { score_pass(dm, "AC", 2, "A1C", 3, mode, noself); }),
                "is an invalid symbol in sequence to align");
    }
  }
}

// Probabilistic scores: a one-hot position scores like its residue, within
// rounding, against residues and against another one-hot position.
TEST_F(DynProg, ProbabilisticScores) {
  ALGEB dmx = matrix("PamDM");
  const DayMatrixRec* dm = DM_of(dmx);
  AlignScope scope(dmx);
  int nd = 20;
  std::vector<double> logp(400), w1(400), w2(400), M(400), AF(20);
  math::ListToArray(dm->logPAM1, logp.data(), nd, nd);
  for (double& v : logp) v *= dm->PamNumber;
  math::mexp(logp.data(), w1.data(), w2.data(), M.data(), nd);
  double sum = 0;
  for (int i = 0; i < nd; i++) sum += AF[i] = M[i * nd] / M[i];
  for (double& f : AF) f /= sum;
  for (int r = 0; r < nd; r++) {
    std::vector<double> v(20, 0.0), score(20);
    v[r] = 1;
    ProbScore(v.data(), M.data(), AF.data(), nd, score.data());
    for (int c = 0; c < nd; c++) EXPECT_NEAR(score[c], DM_of(dmx)->Simi()[r * 21 + c], 2e-3) << r << " " << c;
  }
}

// Built-in 245: the worked row, its errors, n = 0 and a new row that is the
// old one.
TEST_F(DynProg, RowSpecial) {
  auto outcome = [](const std::string& statements) {
    std::string err = error_of([&] { run(statements); });
    return err;
  };
  run("sco := 2*[2.5, -2]: rj := [[0, 0, 0], [-20, -20, -20]]: rj1 := [[0, 0, 0], [0, 0, 0]]:");
  EXPECT_EQ(outcome("DynProgRowSpecial(rj, rj1, [1, 2, 1], sco, -10, -1, 0):"), "");
  EXPECT_EQ(ID(run("rj1[1];")), LISTNUM);
  EXPECT_EQ(ID(run("rj[2];")), LISTNUM);
  ALGEB n = run("rj1[1];"), d = run("rj1[2];");
  EXPECT_EQ(std::vector<double>(LISTNUMdata(n), LISTNUMdata(n) + 3), (std::vector<double>{-10, 0, 5}));
  EXPECT_EQ(std::vector<double>(LISTNUMdata(d), LISTNUMdata(d) + 3), (std::vector<double>{-10, -10, -10}));

  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"DynProgRowSpecial(5, rj1, [1, 2, 1], sco, -10, -1, 0)", "invalid rj argument"},
      {"DynProgRowSpecial([[1]], rj1, [1, 2, 1], sco, -10, -1, 0)", "invalid rj argument"},
      {"DynProgRowSpecial(rj, [1, 2, 3], [1, 2, 1], sco, -10, -1, 0)", "invalid rj1 argument"},
      {"DynProgRowSpecial(rj, [rj1[1], [a]], [1, 2, 1], sco, -10, -1, 0)", "rj1[2] not a LISTNUM"},
      {"DynProgRowSpecial([rj[1], [a]], rj1, [1, 2, 1], sco, -10, -1, 0)", "rj[2] not a LISTNUM"},
      {"DynProgRowSpecial(rj, [[a], rj1[2]], [1, 2, 1], sco, -10, -1, 0)", "rj1[1] not a LISTNUM"},
      {"DynProgRowSpecial([[a], rj[2]], rj1, [1, 2, 1], sco, -10, -1, 0)", "rj[1] not a LISTNUM"},
      {"DynProgRowSpecial(rj, [[1, 2], [1, 2]], [1, 2, 1], sco, -10, -1, 0)", "non-matching lengths"},
      {"DynProgRowSpecial(rj, rj1, [1, 2], sco, -10, -1, 0)", "iSeq2 with wrong length"},
      {"DynProgRowSpecial(rj, rj1, [1, 2, 1], [5, -4], -10, -1, 0)", "invalid sco"},
      {"DynProgRowSpecial(rj, rj1, [1, 3, 1], sco, -10, -1, 0)", "invalid entry in iSeq2"},
      {"DynProgRowSpecial(rj, rj1, [1, 0, 1], sco, -10, -1, 0)", "invalid entry in iSeq2"},
      {"DynProgRowSpecial(rj, rj1, [1, x, 1], sco, -10, -1, 0)", "invalid entry in iSeq2"},
      {"DynProgRowSpecial(rj, rj1, [1, 2, 1], sco, x, -1, 0)", "cannot be converted to a number"},
      {"DynProgRowSpecial(rj, rj1, [1, 2, 1], sco, -10, -1)", "DynProgRowSpecial was incorrectly called with 6 arguments"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(std::string(c.call) + ":"), c.message) << c.call;

  // 2.6 rounds to 3, an index of sco's length.
  run("r := [[0, 0], [-20, -20]]: r1 := [[7, 7], [7, 7]]:");
  EXPECT_EQ(outcome("DynProgRowSpecial(r, r1, [1, 2.6], 2*[0.5, 1, 1.5], -10, -1, 0):"), "");
  EXPECT_EQ(LISTNUMdata(run("r1[1];"))[1], 3);

  // n = 0 writes nothing.
  EXPECT_EQ(outcome("DynProgRowSpecial([[], []], [[], []], [], sco, -10, -1, 0):"), "");

  // The new row is the old one: it is read whole before it is written.
  run("same := [[0, 0, 0], [-20, -20, -20]]:");
  EXPECT_EQ(outcome("DynProgRowSpecial(same, same, [1, 2, 1], sco, -10, -1, 0):"), "");
  ALGEB s = run("same[1];");
  EXPECT_EQ(std::vector<double>(LISTNUMdata(s), LISTNUMdata(s) + 3), (std::vector<double>{-10, 0, 5}));
}

}  // namespace
