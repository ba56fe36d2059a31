// The striped local-score kernels: every variant this machine runs against
// the scalar emulation bit for bit (scores and cell counts), the scalar
// emulation against a plain full-matrix recurrence in the kernels' own
// elements, and all of them against the exact double Gotoh: exact under the
// exact bounds, never below and within m / factor at the default bound,
// within 1e-4 for floats.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gotoh_reference.h"
#include "kernel/store.h"
#include "seq/striped.h"

using namespace kernel;
using namespace seq;
using testenv::kAmino;
using testenv::kFew;
using testenv::random_sequence;
using testenv::Reference;
using testenv::run;

namespace {

class Striped : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testenv::LoadAlignMatrices();
    // Opening a gap costs what extending one does.
    run("LinearDM := copy(IntDM): LinearDM[FixedDel] := -3: LinearDM[IncDel] := -3:");
    // Gaps almost free: column deletions run through whole lanes and blocks.
    run("CheapGapDM := copy(IntDM): CheapGapDM[FixedDel] := -1: CheapGapDM[IncDel] := -0.05:");
  }
  static ALGEB matrix(const char* name) { return NAMEVALUE(naminstall(name)); }
};

std::vector<SimdLevel> levels() {
  std::vector<SimdLevel> out;
  for (SimdLevel l : {SimdLevel::Scalar, SimdLevel::SSE2, SimdLevel::AVX2, SimdLevel::AVX512})
    if (SimdLevelAvailable(l)) out.push_back(l);
  return out;
}

const StripedElement kElements[] = {StripedElement::Byte, StripedElement::Short, StripedElement::Float};

const char* element_name(StripedElement e) {
  return e == StripedElement::Byte ? "byte" : e == StripedElement::Short ? "short" : "float";
}

ScoreMatrix plain(ALGEB dmx) {
  DayMatrixRec* dm = DM_of(dmx);
  return ScoreMatrix{dm->Simi(), dm->dim, dm->FixedDel, dm->IncDel};
}

std::vector<uint8_t> rows_of(ALGEB dmx, const std::string& s) {
  std::vector<uint8_t> rows;
  for (char c : s) rows.push_back(static_cast<uint8_t>(MapSymbol(static_cast<unsigned char>(c), dmx)));
  return rows;
}

double exact_local(ALGEB dmx, const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return 0;
  Reference ref(dmx, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), Local, false);
  return ref.best().score;
}

struct Scan {
  double score, cells;
};

Scan scan(SimdLevel level, StripedElement e, ALGEB dmx, const std::string& a, const std::string& b, double bound,
          double goal = MAXDOUBLE) {
  std::vector<uint8_t> r1 = rows_of(dmx, a), r2 = rows_of(dmx, b);
  StripedProfile p;
  EXPECT_TRUE(BuildStripedProfile(p, e, level, r1.data(), static_cast<long>(r1.size()), plain(dmx), bound));
  StripedWork w;
  StripedResult r = StripedLocalScore(p, r2.data(), static_cast<long>(r2.size()), goal, w);
  EXPECT_FALSE(r.interrupted);
  return Scan{r.score, r.cells};
}

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// The kernels' recurrence written plainly over the whole matrix, in their
// elements: integers counted up from the floor (score 0) with the local clamp
// and the saturation test on every diagonal value, or floats. The first
// diagonal value to reach the top, in the order blocks and then columns are
// computed, ends the scan with the largest double.
Scan scaled_reference(StripedElement e, const StripedScale& sc, const std::vector<uint8_t>& r1,
                      const std::vector<uint8_t>& r2, int dim) {
  const long n1 = static_cast<long>(r1.size()), n2 = static_cast<long>(r2.size());
  const long L = StripedBlockLength(e);
  const bool is_float = e == StripedElement::Float, is_byte = e == StripedElement::Byte;
  // Gaps as values added (integers: negative counts clamped at the floor).
  const double open = is_float ? sc.fopen : is_byte ? -sc.open : sc.open;
  const double incr = is_float ? sc.fincr : is_byte ? -sc.incr : sc.incr;
  const double top = is_byte ? 255 : 65535;  // of H + entry, before the bias
  auto entry = [&](long i, long j) -> double {
    size_t k = static_cast<size_t>(r1[static_cast<size_t>(i)] * dim + r2[static_cast<size_t>(j)]);
    return is_float ? sc.fsimi[k] : sc.simif[k];
  };
  auto add = [&](double x, double y) -> double {
    if (is_float) return static_cast<float>(static_cast<float>(x) + static_cast<float>(y));
    return x + y > 0 ? x + y : 0;
  };
  auto max = [](double x, double y) { return x > y ? x : y; };
  std::vector<double> H((n1 + 1) * (n2 + 1), 0), E(H.size(), 0), F(H.size(), 0);
  auto at = [&](long i, long j) { return static_cast<size_t>(i * (n2 + 1) + j); };
  long sat_block = -1, sat_col = 0;
  double best = 0;
  for (long i = 1; i <= n1; i++) {
    for (long j = 1; j <= n2; j++) {
      double d;
      if (is_float) {
        d = add(H[at(i - 1, j - 1)], entry(i - 1, j - 1));
      } else {
        double raw = H[at(i - 1, j - 1)] + entry(i - 1, j - 1);
        if (raw >= top) {
          long b = (i - 1) / L;
          if (sat_block < 0 || b < sat_block || (b == sat_block && j < sat_col)) sat_block = b, sat_col = j;
        }
        d = std::max(0.0, raw - (is_byte ? sc.bias : 0));
      }
      best = max(best, d);
      E[at(i, j)] = max(add(E[at(i - 1, j)], incr), add(H[at(i - 1, j)], open));
      F[at(i, j)] = max(add(F[at(i, j - 1)], incr), add(H[at(i, j - 1)], open));
      H[at(i, j)] = max(max(max(d, 0.0), E[at(i, j)]), F[at(i, j)]);
    }
  }
  if (sat_block >= 0) {
    double cells = static_cast<double>(sat_block * L * n2 + std::min(L, n1 - sat_block * L) * sat_col);
    return Scan{DBL_MAX, cells};
  }
  double score = is_float ? best : best / sc.factor;
  return Scan{score, static_cast<double>(n1 * n2)};
}

// The bound under which an integer kernel computes exact scores of an integer
// matrix: factor 1 (byte: exact below the top, 255 - |smallest entry|).
double exact_bound(StripedElement e, ALGEB dmx) {
  if (e == StripedElement::Short) return 65535;
  ScoreMatrix m = plain(dmx);
  double smallest = 0;
  for (int k = 0; k < m.dim * m.dim; k++) smallest = std::min(smallest, m.simi[k]);
  return 255 + smallest;
}

// What an exact bound gives for an exact score: the score itself, unless
// it reaches the byte kernel's top.
double exact_under(StripedElement e, double bound, double exact) {
  return e == StripedElement::Byte && exact >= bound ? DBL_MAX : exact;
}

// One pair under one matrix and bound: the scalar emulation equals the plain
// recurrence, every variant equals the scalar emulation; returns the score.
double checked_scan(StripedElement e, ALGEB dmx, const std::string& a, const std::string& b, double bound,
                    const std::string& what) {
  Scan ref = scan(SimdLevel::Scalar, e, dmx, a, b, bound);
  StripedScale sc;
  EXPECT_TRUE(ScaleForBound(e, plain(dmx), bound, sc));
  Scan plain_ref = scaled_reference(e, sc, rows_of(dmx, a), rows_of(dmx, b), DM_of(dmx)->dim);
  EXPECT_TRUE(same_bits(ref.score, plain_ref.score)) << what << " scalar " << ref.score << " plain " << plain_ref.score;
  EXPECT_EQ(ref.cells, plain_ref.cells) << what;
  for (SimdLevel l : levels()) {
    if (l == SimdLevel::Scalar) continue;
    Scan got = scan(l, e, dmx, a, b, bound);
    EXPECT_TRUE(same_bits(got.score, ref.score)) << what << " " << SimdLevelName(l) << " " << got.score << " vs " << ref.score;
    EXPECT_EQ(got.cells, ref.cells) << what << " " << SimdLevelName(l);
  }
  return ref.score;
}

// The score of a kernel under the default bound against the exact one.
void expect_within_bound(StripedElement e, ALGEB dmx, double got, double exact, long n1, long n2,
                         const std::string& what) {
  if (e == StripedElement::Float) {
    EXPECT_LE(std::fabs(got - exact), 1e-4 * std::max(1.0, exact)) << what;
    return;
  }
  EXPECT_GE(got, exact) << what;
  if (got == DBL_MAX || got == exact) return;
  StripedScale sc;
  ScaleForBound(e, plain(dmx), DEFAULT_SCORE_BOUND, sc);
  EXPECT_LT(got - exact, static_cast<double>(n1 + n2) / sc.factor) << what;
}

bool integer_matrix(ALGEB dmx) {
  ScoreMatrix m = plain(dmx);
  for (int k = 0; k < m.dim * m.dim; k++)
    if (m.simi[k] != std::floor(m.simi[k])) return false;
  return m.FixedDel == std::floor(m.FixedDel) && m.IncDel == std::floor(m.IncDel);
}

// Exact under the exact bounds (integer matrices), within the promised
// distance under the default one.
void check_pair(ALGEB dmx, const char* name, const std::string& a, const std::string& b) {
  double exact = exact_local(dmx, a, b);
  long n1 = static_cast<long>(a.size()), n2 = static_cast<long>(b.size());
  for (StripedElement e : kElements) {
    std::string what = std::string(name) + " " + element_name(e) + " " + a + " / " + b;
    double def = checked_scan(e, dmx, a, b, DEFAULT_SCORE_BOUND, what + " (default bound)");
    expect_within_bound(e, dmx, def, exact, n1, n2, what);
    if (!integer_matrix(dmx)) continue;
    if (e == StripedElement::Float) {
      EXPECT_EQ(def, exact) << what;
      continue;
    }
    double B = exact_bound(e, dmx);
    EXPECT_EQ(checked_scan(e, dmx, a, b, B, what + " (exact bound)"), exact_under(e, B, exact)) << what;
  }
}

// 1000 random pairs of up to 50 letters, taking the test matrices in turn.
void check_random_pairs(const std::string& letters, unsigned seed) {
  const char* const matrices[] = {"IntDM", "EpamDM", "PamDM", "CheapOpenDM", "LinearDM"};
  std::mt19937 rng(seed);
  for (int pair = 0; pair < 1000; pair++) {
    std::string a = random_sequence(rng, letters, 50), b = random_sequence(rng, letters, 50);
    const char* name = matrices[pair % 5];
    check_pair(NAMEVALUE(naminstall(name)), name, a, b);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST_F(Striped, RandomPairsOverTwentyLetters) { check_random_pairs(kAmino, 16); }

// Three letters: long gaps and long runs of the lazy loop.
TEST_F(Striped, RandomPairsOverThreeLetters) { check_random_pairs(kFew, 61); }

// Lengths of sequence 1 at the lane and block boundaries of every element.
TEST_F(Striped, LengthsAroundBlocks) {
  std::mt19937 rng(2032);
  for (long n1 : {1L, 15L, 16L, 17L, 895L, 896L, 897L, 2031L, 2032L, 2033L, 3055L, 3056L, 3057L, 6113L}) {
    for (int round = 0; round < 2; round++) {
      const std::string& letters = round == 0 ? kAmino : kFew;
      std::string a;
      for (long k = 0; k < n1; k++) a += letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
      std::string b = random_sequence(rng, letters, 60) + "A";
      for (const char* name : {"IntDM", "EpamDM", "CheapGapDM"}) check_pair(matrix(name), name, a, b);
      if (HasFailure()) return;
    }
  }
}

// The best alignment runs across a block boundary, with a deletion of
// sequence 1's residues straddling it (carried by DelS) or an insertion
// (the boundary row carried by MaxS): the score is exact, and at least that
// of the stretch aligned alone.
TEST_F(Striped, BestAlignmentAcrossBlockBoundary) {
  std::mt19937 rng(3056);
  ALGEB dmx = matrix("EpamDM");
  for (StripedElement e : kElements) {
    // Short enough for the byte kernel to stay below its top (247).
    const size_t half = e == StripedElement::Byte ? 10 : 30;
    std::string x;
    for (size_t k = 0; k < 2 * half; k++) x += kAmino[std::uniform_int_distribution<size_t>(0, 19)(rng)];
    const std::string left = x.substr(0, half), right = x.substr(half);
    const long L = StripedBlockLength(e);
    std::string filler;
    for (long k = 0; k < L + 100; k++) filler += "GP"[k % 2];
    struct Layout {
      std::string core1, core2;
    } layouts[] = {{left + "WWWW" + right, x}, {x, left + "CCC" + right}};
    const double B = e == StripedElement::Float ? DEFAULT_SCORE_BOUND : exact_bound(e, dmx);
    for (const Layout& lay : layouts) {
      for (long shift : {-5L, -1L, 0L, 2L}) {
        // The block boundary falls half + shift residues into core1.
        std::string a = filler.substr(0, static_cast<size_t>(L - static_cast<long>(half) - shift)) + lay.core1 +
                        filler.substr(0, 50);
        std::string what = std::string(element_name(e)) + " shift " + std::to_string(shift);
        double exact = exact_local(dmx, a, lay.core2);
        EXPECT_GE(exact, exact_local(dmx, lay.core1, lay.core2)) << what;
        EXPECT_LT(exact_under(e, B, exact), DBL_MAX) << what;
        EXPECT_EQ(checked_scan(e, dmx, a, lay.core2, B, what), exact) << what;
      }
    }
  }
}

// The scale of a bound: the 16-bit factor of the default bound, bounds that
// mean the default, the byte bias and top, and entries and gap costs outside
// an element's range.
TEST_F(Striped, ScaleOfABound) {
  std::vector<double> simi = {5, -4, -4, 5};
  ScoreMatrix m{simi.data(), 2, -10, -1};
  StripedScale s;
  ASSERT_TRUE(ScaleForBound(StripedElement::Short, m, DEFAULT_SCORE_BOUND, s));
  EXPECT_EQ(s.factor, 771.0);
  EXPECT_EQ(s.simif, (std::vector<int>{3855, -3084, -3084, 3855}));
  EXPECT_EQ(s.open, -7710);
  EXPECT_EQ(s.incr, -771);
  EXPECT_EQ(s.top, 32767);
  for (double b : {0.0, -3.0, std::nan(""), HUGE_VAL}) {
    StripedScale t;
    ASSERT_TRUE(ScaleForBound(StripedElement::Short, m, b, t));
    EXPECT_EQ(t.factor, 771.0) << b;
  }
  // 5 * 65535 / 9 does not fit 16 bits.
  EXPECT_FALSE(ScaleForBound(StripedElement::Short, m, 9, s));

  // Byte: factor 255 / (B + 4), entries rounded up, the bias lifting the
  // smallest to 0; gap magnitudes rounded down.
  ASSERT_TRUE(ScaleForBound(StripedElement::Byte, m, 81, s));
  EXPECT_EQ(s.factor, 3.0);
  EXPECT_EQ(s.bias, 12);
  EXPECT_EQ(s.top, 243);
  EXPECT_EQ(s.simif, (std::vector<int>{27, 0, 0, 27}));
  EXPECT_EQ(s.open, 30);
  EXPECT_EQ(s.incr, 3);

  // Out of range: a 16-bit entry or gap cost far below saturates at the
  // floor; a byte entry above the top, and byte gap magnitudes, at 255.
  std::vector<double> wide = {5, -1e6, 1000, 5};
  ScoreMatrix w{wide.data(), 2, -1e6, -1e5};
  ASSERT_TRUE(ScaleForBound(StripedElement::Short, w, 1e6, s));
  EXPECT_EQ(s.simif[1], -32768);
  EXPECT_EQ(s.open, -32768);
  std::vector<double> high = {5, -4, 1000, 5};
  ScoreMatrix h{high.data(), 2, -1e6, -1e5};
  ASSERT_TRUE(ScaleForBound(StripedElement::Byte, h, 85, s));
  EXPECT_EQ(s.simif[2], 255);
  EXPECT_EQ(s.open, 255);
  EXPECT_EQ(s.incr, 255);
  // A bound near 0 keeps the factor finite, so no entry becomes NaN.
  ASSERT_TRUE(ScaleForBound(StripedElement::Byte, m, 5e-324, s));
  EXPECT_TRUE(std::isfinite(s.factor));
}

// Saturation: a scaled score reaching the top gives the largest double, and
// counts the cells up to the column where it happened.
TEST_F(Striped, SaturationEndsTheScan) {
  ALGEB dmx = matrix("IntDM");
  std::string s17 = "ACDEFGHIKLMNPQRST";
  for (SimdLevel l : levels()) {
    Scan sh = scan(l, StripedElement::Short, dmx, s17, s17, DEFAULT_SCORE_BOUND);
    EXPECT_EQ(sh.score, DBL_MAX) << SimdLevelName(l);
    EXPECT_EQ(sh.cells, 17 * 17);
    EXPECT_EQ(scan(l, StripedElement::Short, dmx, s17.substr(1), s17.substr(1), DEFAULT_SCORE_BOUND).score, 80);
    // A 16-residue identity crossing the boundary of the byte kernel's blocks.
    std::string a = std::string(3050, 'G') + "ACDEFGHIKLMNPQRSTVWY" + std::string(100, 'G');
    Scan by = scan(l, StripedElement::Byte, dmx, a, "ACDEFGHIKLMNPQRSTVWY", DEFAULT_SCORE_BOUND);
    EXPECT_EQ(by.score, DBL_MAX) << SimdLevelName(l);
  }
}

// The float kernel's goal: a block whose best exceeds it ends the scan.
TEST_F(Striped, FloatGoalEndsTheScan) {
  ALGEB dmx = matrix("IntDM");
  std::string a = "ACDEFGHIKL" + std::string(2000, 'W'), b = "ACDEFGHIKL";
  for (SimdLevel l : levels()) {
    Scan all = scan(l, StripedElement::Float, dmx, a, b, DEFAULT_SCORE_BOUND);
    EXPECT_EQ(all.score, 50);
    EXPECT_EQ(all.cells, 2010.0 * 10);
    Scan early = scan(l, StripedElement::Float, dmx, a, b, DEFAULT_SCORE_BOUND, 49);
    EXPECT_EQ(early.score, 50);
    EXPECT_EQ(early.cells, 896.0 * 10) << SimdLevelName(l);  // the first block only
  }
}

// A stop flag raised before the scan: nothing is computed.
TEST_F(Striped, StopFlagInterrupts) {
  ALGEB dmx = matrix("IntDM");
  std::vector<uint8_t> r = rows_of(dmx, "ACDEFGHIKL");
  volatile int stop = 1;
  for (SimdLevel l : levels()) {
    StripedProfile p;
    ASSERT_TRUE(BuildStripedProfile(p, StripedElement::Short, l, r.data(), 10, plain(dmx), 85));
    StripedWork w;
    StripedResult res = StripedLocalScore(p, r.data(), 10, MAXDOUBLE, w, &stop);
    EXPECT_TRUE(res.interrupted);
    EXPECT_EQ(res.cells, 0);
  }
}

// A profile and work area serve many scans: one query against sequences of
// every length gives what fresh ones give.
TEST_F(Striped, ProfileAndWorkAreReused) {
  ALGEB dmx = matrix("EpamDM");
  std::mt19937 rng(7);
  std::string q = random_sequence(rng, kAmino, 300) + "W";
  std::vector<uint8_t> rq = rows_of(dmx, q);
  StripedProfile p;
  ASSERT_TRUE(BuildStripedProfile(p, StripedElement::Short, ActiveSimdLevel(StripedElement::Short), rq.data(), static_cast<long>(rq.size()),
                                  plain(dmx), 65535));
  StripedWork w;
  for (int k = 0; k < 50; k++) {
    std::string s = random_sequence(rng, kAmino, 400);
    std::vector<uint8_t> rs = rows_of(dmx, s);
    StripedResult r = StripedLocalScore(p, rs.data(), static_cast<long>(rs.size()), MAXDOUBLE, w);
    EXPECT_EQ(r.score, exact_local(dmx, q, s));
  }
}

// The language route under every variant the test hook can force: the
// same scores as the scalar emulation, bit for bit.
TEST_F(Striped, LanguageRouteUnderEveryVariant) {
  const char* calls[] = {"DynProgScore(SeqA, SeqB, EpamDM, JustScoreShort)[1]",
                         "DynProgScore(SeqA, SeqB, PamDM, JustScoreByte)[1]",
                         "DynProgScore(SeqA, SeqB, PamDM, JustScoreFloat)[1]"};
  std::mt19937 rng(12);
  for (int pair = 0; pair < 20; pair++) {
    std::string a = random_sequence(rng, kAmino, 400) + "A", b = random_sequence(rng, kAmino, 400) + "C";
    run("SeqA := '" + a + "': SeqB := '" + b + "':");
    for (const char* call : calls) {
      ForceSimdLevel(SimdLevel::Scalar);
      double want = DBL(run(std::string(call) + ";"));
      for (SimdLevel l : levels()) {
        ForceSimdLevel(l);
        EXPECT_TRUE(same_bits(DBL(run(std::string(call) + ";")), want)) << call << " " << SimdLevelName(l);
      }
      ResetSimdLevel();
    }
  }
}

}  // namespace
