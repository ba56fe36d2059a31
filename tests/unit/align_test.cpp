// The alignment entry points: properties of DynProgScore and DynProgStrings on
// random pairs under two matrices, probabilistic sequences, the Shake
// iteration and MinLength against references written here, the Match form
// over a database built by the test, real proteins against Biopython, and a
// long traceback under an 8 MB stack.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gotoh_reference.h"
#include "tool_env.h"
#include "kernel/hashtab.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "math/matrix.h"
#include "program_env.h"
#include "seq/align.h"
#include "seq/alphabet.h"
#include "seq/dayhoff.h"
#include "seq/dynprog.h"
#include "seq/records.h"

using namespace kernel;
using namespace seq;
using testenv::error_of;
using testenv::random_sequence;
using testenv::run;
using testenv::shell;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const std::string kAmino = "ARNDCQEGHILKMFPSTWYV";
const std::string kFew = "AWC";

class Alignment : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (value("IntDM") != nullptr) return;  // a derived suite: already loaded
    testenv::LoadAlignMatrices();
    run("ReadProgram('" PELMAR_SOURCE_DIR "/lib/DynProgScore_MinLength'):");
  }
  static ALGEB value(const char* name) { return NAMEVALUE(naminstall(name)); }
};

// [Sim, a..b, c..d] or [Sim] read back.
struct Result {
  double sim = 0;
  long a = 0, b = 0, c = 0, d = 0;
  bool ranges = false;
};

Result read_result(ALGEB r) {
  Result out;
  ALGEB e = S(r, 1);
  out.sim = DBL(S(e, 1));
  if (LENGTH(e) == 4) {
    out.ranges = true;
    out.a = IMMVAL(S(S(e, 2), 1)), out.b = IMMVAL(S(S(e, 2), 2));
    out.c = IMMVAL(S(S(e, 3), 1)), out.d = IMMVAL(S(S(e, 3), 2));
  }
  return out;
}

ALGEB text(const std::string& s) { return NewTextOf(s.data(), static_cast<long>(s.size())); }

// DynProgScore(x, y, dm[, modifier]) for values x, y and a modifier value.
Result score(ALGEB x, ALGEB y, ALGEB dm, ALGEB modifier = nullptr) {
  ALGEB t = modifier == nullptr ? New4(EXPSEQ, x, y, dm) : New5(EXPSEQ, x, y, dm, modifier);
  return read_result(DynProgScore(t));
}
Result score(const std::string& x, const std::string& y, ALGEB dm, const char* mode) {
  return score(text(x), text(y), dm, naminstall(mode));
}

// ProbSeq(P) of one-hot rows for the residues of s.
ALGEB one_hot(const std::string& s) {
  std::vector<double> p(s.size() * 20, 0.0);
  for (size_t k = 0; k < s.size(); k++) p[k * 20 + kAmino.find(s[k])] = 1;
  ALGEB P = s.empty() ? EmptyList : math::NewMatrix(p.data(), static_cast<long>(s.size()), 20);
  return New3(FUNCTION, naminstall("ProbSeq"), P);
}

std::string reversed(std::string s) { return std::string(s.rbegin(), s.rend()); }

// ---- a full-matrix reference for the anchored passes ----------------------

struct Best {
  double score;
  int i, j;
};

// The Shake pass (start at (0,0), end anywhere, first best cell in row order)
// and the local pass with a minimum end, over full matrices.
Best full_pass(ALGEB dmx, const std::string& x, const std::string& y, bool local, int minlen) {
  const DayMatrixRec* dm = DM_of(dmx);
  double F = dm->FixedDel, I = dm->IncDel;
  int n1 = static_cast<int>(x.size()), n2 = static_cast<int>(y.size());
  std::vector<std::vector<double>> H(n1 + 1, std::vector<double>(n2 + 1)), E = H, R = H;
  for (int j = 1; j <= n2; j++) H[0][j] = local ? 0 : F + (j - 1) * I, E[0][j] = MINUSINF;
  for (int i = 1; i <= n1; i++) H[i][0] = local ? 0 : F + (i - 1) * I, R[i][0] = MINUSINF;
  Best best{local ? 0 : MINUSINF, 0, 0};
  for (int i = 1; i <= n1; i++) {
    for (int j = 1; j <= n2; j++) {
      E[i][j] = std::max(E[i - 1][j] + I, H[i - 1][j] + F);
      R[i][j] = std::max(R[i][j - 1] + I, H[i][j - 1] + F);
      double sim = DM_of(dmx)->Simi()[MapSymbol(x[i - 1], dmx) * dm->dim + MapSymbol(y[j - 1], dmx)];
      H[i][j] = std::max(H[i - 1][j - 1] + sim, std::max(E[i][j], R[i][j]));
      if (local) H[i][j] = std::max(H[i][j], 0.0);
      if (H[i][j] > best.score && i >= minlen && j >= minlen) best = Best{H[i][j], i, j};
    }
  }
  return best;
}

Result shake_reference(ALGEB dm, const std::string& x, const std::string& y) {
  Best f = full_pass(dm, x, y, false, 0);
  Best r = full_pass(dm, reversed(x.substr(0, f.i)), reversed(y.substr(0, f.j)), false, 0);
  long b1 = f.i + 1 - r.i, b2 = f.j + 1 - r.j, e1 = f.i, e2 = f.j;
  if (r.score == f.score) return Result{r.score, b1, e1, b2, e2, true};
  double prev = r.score;
  for (;;) {
    Best g = full_pass(dm, x.substr(b1 - 1), y.substr(b2 - 1), false, 0);
    if (g.score - prev < 1e-10) return Result{g.score, b1, e1, b2, e2, true};
    e1 = b1 - 1 + g.i, e2 = b2 - 1 + g.j;
    Best back = full_pass(dm, reversed(x.substr(0, e1)), reversed(y.substr(0, e2)), false, 0);
    if (back.score - g.score < 1e-10) return Result{g.score, b1, e1, b2, e2, true};
    prev = back.score, b1 = e1 + 1 - back.i, b2 = e2 + 1 - back.j;
  }
}

Result minlength_reference(ALGEB dm, const std::string& x, const std::string& y, int n) {
  Best end = full_pass(dm, x, y, true, n);
  if (end.i == 0) return Result{0, 1, 0, 1, 0, true};
  Best start = full_pass(dm, reversed(x.substr(0, end.i)), reversed(y.substr(0, end.j)), false, 1);
  return Result{end.score, end.i - start.i + 1, end.i, end.j - start.j + 1, end.j, true};
}

std::string stretch(const std::string& s, long from, long to) { return s.substr(from - 1, to - from + 1); }

std::string degapped(ALGEB t) {
  std::string out;
  for (long k = 0; k < TEXTLEN(t); k++)
    if (TEXTCHARS(t)[k] != '_') out += TEXTCHARS(t)[k];
  return out;
}

// ---- properties -------------------------------------------------------------

// A Local or CFE result re-aligned globally over its stretches scores the
// same; swapping the sequences keeps the optimum of each mode. (Shake's
// passes climb to a fixed point that depends on which sequence runs down the
// rows.)
TEST_F(Alignment, StretchesRescoreAndSwapsKeepScores) {
  std::mt19937 rng(11);
  for (const char* name : {"IntDM", "PamDM"}) {
    ALGEB dm = value(name);
    for (int pair = 0; pair < 300; pair++) {
      const std::string& letters = pair % 2 ? kAmino : kFew;
      std::string x = random_sequence(rng, letters, 1, 40), y = random_sequence(rng, letters, 1, 40);
      for (const char* mode : {"Local", "CFE"}) {
        Result r = score(x, y, dm, mode);
        if (r.b < r.a) {
          EXPECT_EQ(r.sim, 0) << mode;
          continue;
        }
        Result g = score(stretch(x, r.a, r.b), stretch(y, r.c, r.d), dm, "Global");
        ASSERT_EQ(g.sim, r.sim) << name << " " << mode << " " << x << " / " << y;
      }
      for (const char* mode : {"Local", "Global", "CFE"})
        ASSERT_EQ(score(x, y, dm, mode).sim, score(y, x, dm, mode).sim) << name << " " << mode << " " << x << " / " << y;
    }
  }
}

// DynProgStrings of each Global optimum gives back the sequences without the
// gaps and rescores to the optimum exactly; so it does under NoSelf, for a
// sequence against itself (one text) and against a copy.
TEST_F(Alignment, StringsOfGlobalOptimaRescoreExactly) {
  std::mt19937 rng(13);
  ALGEB alignment = naminstall("Alignment");
  for (const char* name : {"IntDM", "PamDM"}) {
    ALGEB dm = value(name);
    for (int pair = 0; pair < 300; pair++) {
      const std::string& letters = pair % 2 ? kAmino : kFew;
      std::string xs = random_sequence(rng, letters, 0, 50), ys = random_sequence(rng, letters, 0, 50);
      bool noself = pair % 3 == 0;
      ALGEB x = text(xs), y = noself && pair % 2 ? x : text(ys);
      if (y == x) ys = xs;
      ALGEB modes = run(noself ? "{Global, NoSelf}:" : "{Global}:");
      double sim = score(x, y, dm, modes).sim;
      ALGEB al = New9(FUNCTION, alignment, x, y, NewNumber(sim), dm, cons0, cons0, modes);
      ALGEB r = DynProgStrings(nullptr, nullptr, al, false);
      ALGEB e = S(r, 1);
      ASSERT_EQ(DBL(S(e, 1)), sim) << name << " " << xs << " / " << ys;
      ASSERT_EQ(TEXTLEN(S(e, 2)), TEXTLEN(S(e, 3)));
      ASSERT_EQ(degapped(S(e, 2)), xs);
      ASSERT_EQ(degapped(S(e, 3)), ys);
      if (noself && x == y) {  // no residue faces itself
        long i1 = 0, i2 = 0;
        for (long c = 0; c < TEXTLEN(S(e, 2)); c++) {
          bool r1 = TEXTCHARS(S(e, 2))[c] != '_', r2 = TEXTCHARS(S(e, 3))[c] != '_';
          ASSERT_FALSE(r1 && r2 && i1 == i2) << name << " " << xs << " column " << c;
          i1 += r1, i2 += r2;
        }
      }
    }
  }
}

// A one-hot probabilistic sequence scores like its string; given second it
// reports its range second.
TEST_F(Alignment, OneHotProbSeqsFollowTheirStrings) {
  std::mt19937 rng(17);
  ALGEB dm = value("PamDM");
  for (int pair = 0; pair < 300; pair++) {
    std::string x = random_sequence(rng, kAmino, 1, 40), y = random_sequence(rng, kAmino, 1, 40);
    for (const char* mode : {"Local", "Global", "CFE"}) {
      ALGEB m = naminstall(mode);
      Result plain = score(text(x), text(y), dm, m);
      EXPECT_NEAR(score(one_hot(x), text(y), dm, m).sim, plain.sim, 1e-6) << mode << " " << x << " / " << y;
      EXPECT_NEAR(score(one_hot(x), one_hot(y), dm, m).sim, plain.sim, 1e-6) << mode << " " << x << " / " << y;
      Result first = score(one_hot(y), text(x), dm, m), second = score(text(x), one_hot(y), dm, m);
      ASSERT_EQ(second.sim, first.sim);
      EXPECT_EQ(std::vector<long>({second.a, second.b, second.c, second.d}),
                std::vector<long>({first.c, first.d, first.a, first.b}))
          << mode << " " << x << " / " << y;
    }
  }
}

// The Shake iteration and the MinLength procedure against the references;
// their stretches rescore globally to the score they report.
TEST_F(Alignment, ShakeAndMinLengthFollowTheReferences) {
  std::mt19937 rng(19);
  ALGEB shake = naminstall("Shake");
  for (const char* name : {"IntDM", "PamDM"}) {
    ALGEB dm = value(name);
    for (int pair = 0; pair < 150; pair++) {
      const std::string& letters = pair % 2 ? kAmino : kFew;
      std::string x = random_sequence(rng, letters, 1, 16), y = random_sequence(rng, letters, 1, 16);
      Result want = shake_reference(dm, x, y), got = score(text(x), text(y), dm, shake);
      ASSERT_EQ(got.sim, want.sim) << name << " Shake " << x << " / " << y;
      ASSERT_EQ(std::vector<long>({got.a, got.b, got.c, got.d}), std::vector<long>({want.a, want.b, want.c, want.d}))
          << name << " Shake " << x << " / " << y;
      EXPECT_EQ(score(stretch(x, got.a, got.b), stretch(y, got.c, got.d), dm, "Global").sim, got.sim);

      int n = std::uniform_int_distribution<int>(1, static_cast<int>(std::min(x.size(), y.size())))(rng);
      ALGEB modifier = New3(FUNCTION, naminstall("MinLength"), MakeImm(n));
      want = minlength_reference(dm, x, y, n);
      got = score(text(x), text(y), dm, modifier);
      ASSERT_EQ(std::vector<double>({got.sim, double(got.a), double(got.b), double(got.c), double(got.d)}),
                std::vector<double>({want.sim, double(want.a), double(want.b), double(want.c), double(want.d)}))
          << name << " MinLength(" << n << ") " << x << " / " << y;
      if (got.b >= got.a) {
        EXPECT_EQ(score(stretch(x, got.a, got.b), stretch(y, got.c, got.d), dm, "Global").sim, got.sim);
      }
    }
  }
}

// ---- probabilistic sequences and the refusals of DynProgScore ----------------

TEST_F(Alignment, ProbSeqRefusals) {
  run("P := 2*[[0.25, 0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]]:");
  run("P2 := [op(P), 2*[0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]]:");
  run("Neg := [op(P), 2*[0.5, -0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5]]:");
  run("Zero := [op(P), 2*[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]]:");
  struct Case {
    const char* statement;
    const char* message;
  } cases[] = {
      {"DynProgScore(ProbSeq(P), 'AC', PamDM):", ""},
      {"DynProgScore(ProbSeq(P2), 'AC', PamDM):", "nr of dimensions of ProbSeq and DM do not agree"},
      {"DynProgScore(ProbSeq([[1, 0]]), 'AC', PamDM):", "nr of dimensions of ProbSeq and DM do not agree"},
      {"DynProgScore(ProbSeq(5), 'AC', PamDM):", "nr of dimensions of ProbSeq and DM do not agree"},
      {"DynProgScore(ProbSeq(Neg), 'AC', PamDM):", "invalid probabilities in ProbSeq"},
      {"DynProgScore(ProbSeq(Zero), 'AC', PamDM):", "invalid probabilities in ProbSeq"},
      {"DynProgScore(ProbSeq(P), 'AC', PamDM, MinLength(1)):", "MinLength not impl for ProbSeq."},
      {"DynProgScore(Something(1), 'AC', PamDM):", "has no Sequence method"},
      {"DynProgScore('<E>AC', 'AC', PamDM):", "has no Sequence method"},
      {"DynProgScore('AC', 'AC', 5):", "invalid arguments for DynProgScore"},
      {"DynProgScore('AC', 5, PamDM):", "invalid arguments for DynProgScore"},
      {"DynProgScore('AC', 'AC'):", "invalid arguments for DynProgScore"},
      {"DynProgScore('AC', 'AC', PamDM, {Shake(2.5)}):", "modifier must be a string"},
      {"DynProgScore('AC', 'AC', PamDM, {Foo(2)}):", "modifier must be a string"},
      {"DynProgScore('AC', 'AC', PamDM, {MinLength(1, 2)}):", "modifier must be a string"},
      {"DynProgScore('AC', 'AC', PamDM, {Local, CFE}):", "is an invalid or inconsistent modifier"},
      {"DynProgScore('AC', 'AC', PamDM, {Glob}):", "is an invalid or inconsistent modifier"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of([&] { run(c.statement); }), c.message) << c.statement;

  // A plain X against a 20-probability position scores 0.
  EXPECT_EQ(read_result(run("DynProgScore(ProbSeq(P), 'X', PamDM, Global);")).sim, 0);

  // A structure goes through its Sequence method.
  run("Protein_Sequence := proc(p) op(1, p) end:");
  Result r = read_result(run("DynProgScore(Protein('ACDEFGHIK'), 'ACDEWWFGHIK', IntDM);"));
  EXPECT_EQ(r.sim, 34);

  // Longer than the longest sequence.
  std::string longest(static_cast<size_t>(MAXSEQLEN + 1), 'A');
  EXPECT_EQ(error_of([&] { score(text(longest), text("AC"), value("IntDM")); }), "sequence 1 is too long");
  EXPECT_EQ(error_of([&] { score(text("AC"), text(longest), value("IntDM")); }), "sequence 2 is too long");
}

// ---- the Match form -----------------------------------------------------------

// A database over a store text with two entries.
class MatchForm : public Alignment {
 protected:
  std::string text_ = "<E><SEQ>ACDEFGHIKACDEFGHIK</SEQ></E><E><SEQ>ACDEWWFGHIK</SEQ></E>";
  std::vector<uint32_t> entries_;
  ALGEB chars_ = nullptr;

  void SetUp() override {
    chars_ = NewTextOf(text_.data(), static_cast<long>(text_.size()));
    entries_ = {0, static_cast<uint32_t>(text_.find("<E>", 1)), static_cast<uint32_t>(text_.size())};
    ALGEB db = Newl1(sizeof(DatabaseRec) / sizeof(WORD), DNAFILE);
    DatabaseRec* r = DB_of(db);
    std::strcpy(r->FileName, "test.db");
    r->string = TEXTCHARS(chars_);
    r->TotChars = text_.size();
    r->TotEntries = 2;
    r->TotAA = 29;
    r->type = CreateString("Peptide");
    r->EntryOffset = entries_.data();
    r->PatSwap = PAT_EMPTY;
    IniValue(ININDB) = db;
  }
  void TearDown() override { IniValue(ININDB) = nullptr; }

  long at(const char* s, size_t from = 0) { return static_cast<long>(text_.find(s, from)); }
  // DynProgStrings of a Match under a matrix as (score, a1, a2) or the error.
  std::string strings(ALGEB m, bool noself = false, const char* dm = "IntDM") {
    std::string shown;
    std::string err = error_of([&] {
      ALGEB e = S(DynProgStrings(m, value(dm), nullptr, noself), 1);
      std::ostringstream o;
      o << DBL(S(e, 1)) << " " << std::string(TEXTCHARS(S(e, 2)), TEXTLEN(S(e, 2))) << " "
        << std::string(TEXTCHARS(S(e, 3)), TEXTLEN(S(e, 3)));
      shown = o.str();
    });
    return err.empty() ? shown : err;
  }
  ALGEB match(double sim, long o1, long o2, int l1, int l2, float pam = 250) {
    return NewMatch(sim, o1, o2, pam, 0, l1, l2);
  }
};

TEST_F(MatchForm, StretchesOfTheDatabase) {
  long first = at("ACDEFGHIK"), second = at("ACDEFGHIK", first + 1), third = at("ACDEWW");
  EXPECT_EQ(strings(match(34, first, third, 9, 11)), "34 ACDE__FGHIK ACDEWWFGHIK");
  // Equal lengths scoring the Match's score without gaps come back unchanged.
  EXPECT_EQ(strings(match(45, first, second, 9, 9)), "45 ACDEFGHIK ACDEFGHIK");
  // The whole repeat against itself: under NoSelf the copies align with each
  // other, and the gap shift does not move a residue onto itself.
  EXPECT_EQ(strings(match(90, first, first, 18, 18)), "90 ACDEFGHIKACDEFGHIK ACDEFGHIKACDEFGHIK");
  EXPECT_EQ(strings(match(9, first, first, 18, 18), true), "9 ACDEFGHIKACDEFGHIK_________ _________ACDEFGHIKACDEFGHIK");
  // A stretch in a store text outside the database (a query string).
  ALGEB query = CreateString("ACDEWWFGHIK");
  long offset = static_cast<long>(reinterpret_cast<uintptr_t>(TEXTCHARS(query)) -
                                  reinterpret_cast<uintptr_t>(TEXTCHARS(chars_)));
  EXPECT_EQ(strings(match(34, first, offset, 9, 11)), "34 ACDE__FGHIK ACDEWWFGHIK");
}

// Under a gap-cost procedure the Match's stretches are aligned to reach its
// score by the arbitrary gap-cost route; NoSelf has no effect there.
TEST_F(MatchForm, GapCostProcedure) {
  run("GapDM := copy(IntDM): GapDM[DelCost] := proc(k, pam) -10 - (k - 1) end:");
  run("LogDM := copy(IntDM): LogDM[DelCost] := proc(k, pam) -(12 + 4 * ln(k)) end:");
  long first = at("ACDEFGHIK"), second = at("ACDEFGHIK", first + 1), third = at("ACDEWW");
  EXPECT_EQ(strings(match(34, first, third, 9, 11), false, "GapDM"), "34 ACDE__FGHIK ACDEWWFGHIK");
  EXPECT_EQ(strings(match(45, first, second, 9, 9), true, "GapDM"), "45 ACDEFGHIK ACDEFGHIK");
  EXPECT_EQ(strings(match(90, first, first, 18, 18), true, "GapDM"), "90 ACDEFGHIKACDEFGHIK ACDEFGHIKACDEFGHIK");
  double log_score = DBL(S(S(run("DynProgScore('ACDEFGHIK', 'ACDEWWFGHIK', LogDM, Global);"), 1), 1));
  EXPECT_EQ(strings(match(log_score, first, third, 9, 11), false, "LogDM"),
            "30.2274 ACDE__FGHIK ACDEWWFGHIK");
  EXPECT_EQ(strings(match(20, first, third, 9, 11), false, "GapDM"),
            "DynProgStrings finds a higher score, Alignment is probably erroneous");
}

TEST_F(MatchForm, IncompleteOrWrongMatches) {
  const char* bad = "incomplete or incorrect Match information";
  long first = at("ACDEFGHIK");
  long total = static_cast<long>(text_.size());
  EXPECT_EQ(strings(match(34, first, first, 0, 9)), bad);
  EXPECT_EQ(strings(match(34, first, first, 9, -3)), bad);
  EXPECT_EQ(strings(match(34, first, first, 9, 9, 100)), bad);  // another PAM distance
  EXPECT_EQ(strings(match(34, total - 3, first, 9, 9)), bad);   // runs past the text
  EXPECT_EQ(strings(match(34, -1L << 40, first, 9, 9)), bad);   // nowhere
  EXPECT_EQ(strings(match(34, first, 1L << 40, 9, 9)), bad);
  IniValue(ININDB) = CreateString("no database");
  EXPECT_EQ(strings(match(34, first, first, 9, 9)), "DB incorrectly assigned");
}

// The dispatch of 85: an Alignment, or a Match and a matrix with an optional
// third argument that sets NoSelf.
TEST_F(MatchForm, DispatchOfTheTwoForms) {
  long first = at("ACDEFGHIK");
  NAMEVALUE(naminstall("M1")) = match(9, first, first, 18, 18);
  EXPECT_EQ(error_of([] { run("DynProgStrings(M1, IntDM, NoSelf):"); }), "");
  ALGEB r = run("DynProgStrings(M1, IntDM, NoSelf);");
  EXPECT_EQ(DBL(S(S(r, 1), 1)), 9);
  // Without the third argument the diagonal is allowed and scores 90.
  EXPECT_EQ(error_of([] { run("DynProgStrings(M1, IntDM):"); }),
            "DynProgStrings finds a higher score, Alignment is probably erroneous");
  EXPECT_EQ(error_of([] { run("DynProgStrings(M1, 5):"); }), "wrong type of parameters in call to function DynProgStrings");
  EXPECT_EQ(error_of([] { run("DynProgStrings(5):"); }), "wrong type of parameters in call to function DynProgStrings");
  EXPECT_EQ(error_of([] { run("DynProgStrings():"); }), "DynProgStrings was incorrectly called with 0 arguments");
  EXPECT_EQ(error_of([] { run("DynProgStrings(M1, IntDM, 1, 2):"); }),
            "DynProgStrings was incorrectly called with 4 arguments");
}

// ---- whole-program runs --------------------------------------------------------

// About 300 pairs of real proteins score exactly as with Biopython.
TEST(RealProteins, ScoresEqualBiopython) {
  if (!testenv::have_biopython()) GTEST_SKIP() << "python3-biopython is not installed";
  std::string out;
  int status = shell("/usr/bin/python3 tests/tools/align_vs_biopython.py '" PELMAR_BINARY "' 2>&1", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("900 scores compared, 900 equal"), std::string::npos) << out;
}

// Two related 30000-residue sequences under an 8 MB stack: the traceback
// gives back the sequences and rescores exactly.
TEST(LongInput, TracebackOfThirtyThousandResidues) {
  if (kSanitized) GTEST_SKIP() << "too slow under the sanitizers";
  std::mt19937 rng(30000);
  std::string x, y;
  for (int k = 0; k < 30000; k++) x += kAmino[std::uniform_int_distribution<size_t>(0, 19)(rng)];
  for (char c : x) {
    int event = std::uniform_int_distribution<int>(0, 99)(rng);
    if (event < 10) y += kAmino[std::uniform_int_distribution<size_t>(0, 19)(rng)];  // substitution
    else if (event < 12) continue;                                                   // deletion
    else y += c;
    if (event == 12) y += kAmino[std::uniform_int_distribution<size_t>(0, 19)(rng)];  // insertion
  }
  testenv::TempDir dir;
  std::string script = dir.file("align_long.pel"), result = dir.file("align_long.out");
  {
    std::ofstream f(script);
    f << "ReadProgram('tests/lang/fixtures/dayhoff_counts.pel'):\n"
         "ReadProgram('tests/lang/fixtures/dayhoff_real.pel'):\n"
         "ReadProgram('tests/lang/fixtures/align_matrices.pel'):\n";
    for (const char* name : {"x", "y"}) {
      const std::string& s = name[0] == 'x' ? x : y;
      f << name << " := ''";
      for (size_t k = 0; k < s.size(); k += 1000) f << " .\n'" << s.substr(k, 1000) << "'";
      f << ":\n";
    }
    f << "g := DynProgScore(x, y, IntDM, Global):\n"
         "r := DynProgStrings(Alignment(x, y, g[1], IntDM, 0, 0)):\n"
         "OpenWriting('" << result << "'):\n"
         "printf('%.17g %.17g\\n%s\\n%s\\n', g[1], r[1], r[2], r[3]):\n"
         "OpenWriting(previous):\n";
  }
  std::string out;
  int status = shell("ulimit -s 8192 && '" PELMAR_BINARY "' -q -B -l lib < '" + script + "' 2>&1", &out);
  ASSERT_EQ(status, 0) << out;
  std::ifstream in(result);
  double global, rescored;
  std::string a1, a2;
  in >> global >> rescored >> a1 >> a2;
  ASSERT_EQ(a1.size(), a2.size());
  std::string d1, d2;
  double sum = 0;
  for (size_t k = 0; k < a1.size(); k++) {
    if (a1[k] != '_') d1 += a1[k];
    if (a2[k] != '_') d2 += a2[k];
    if (a1[k] == '_') sum += k > 0 && a1[k - 1] == '_' ? -1 : -10;
    else if (a2[k] == '_') sum += k > 0 && a2[k - 1] == '_' ? -1 : -10;
    else sum += a1[k] == a2[k] ? 5 : -4;
  }
  EXPECT_EQ(d1, x);
  EXPECT_EQ(d2, y);
  EXPECT_EQ(rescored, global);
  EXPECT_EQ(sum, global);
}

}  // namespace
