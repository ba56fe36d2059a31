// Dayhoff matrices: the binary grid of every score, codon matrices, gap costs,
// symbol mapping and the integer images of peptide matrices.
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "interp_env.h"
#include "kernel/hashtab.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "math/matrix.h"
#include "seq/alphabet.h"
#include "seq/dayhoff.h"
#include "seq/records.h"

using namespace kernel;
using namespace seq;
using testenv::error_of;
using testenv::run;

namespace {

// Fixture shared by every test below; the suite setup runs once, loading the builtins and a
// fixture program before any test reads language variables such as Counts and AaCounts.
class Dayhoff : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitializeAP();
    run("printlevel := 0:");
    // readfile is bound to builtin 194 first so that the next line can read the builtins library
    // with it.
    run("readfile := proc(f) option builtin; 194 end:");
    run("readfile('" PELMAR_SOURCE_DIR "/lib/builtins'):");
    run("ReadProgram('" PELMAR_SOURCE_DIR "/tests/lang/fixtures/dayhoff_counts.pel'):");
  }
  // The value of a language variable (values kept in names survive collections).
  static ALGEB value(const char* name) { return NAMEVALUE(naminstall(name)); }
  // A test failure names the variable when its value is not a DAYMATRIX, but the value is returned
  // either way so the caller goes on.
  static ALGEB matrix(const char* name) {
    ALGEB v = value(name);
    EXPECT_EQ(ID(v), DAYMATRIX) << name;
    return v;
  }
};

// A square matrix value with entry(i, j) at row i, column j (0-based).
template <typename F>
ALGEB square(int n, F entry) {
  // Row-major storage: entry (i, j) lands at i*n + j, so for n = 2 the entry (1, 0) is element 2.
  std::vector<double> a(static_cast<size_t>(n * n));
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[static_cast<size_t>(i * n + j)] = entry(i, j);
  return math::NewMatrix(a.data(), n, n);
}

ALGEB counts_vector(int n) {
  std::vector<double> a(static_cast<size_t>(n));
  // Counts run from 10 to 50 and are never zero: i = 0 gives 10, i = 1 gives 10 + 37 = 47, i = 2
  // gives 10 + 74 mod 41 = 43.
  for (int i = 0; i < n; i++) a[static_cast<size_t>(i)] = 10 + (i * 37) % 41;
  return math::NewLISTNUM(a.data(), n);
}

bool on_grid(double v, int bits) {
  // Scaling by 2^bits turns a multiple of 2^-bits into an integer: 0.375 with bits 3 gives 3,
  // equal to its rint, while with bits 2 it gives 1.5, off the grid.
  double scaled = std::ldexp(v, bits);
  return scaled == std::rint(scaled);
}

// Every stored score and gap cost is a multiple of 2^-bits, and the scores
// are small enough that a sum of one per position of the longest sequence
// stays exact.
void expect_on_grid(ALGEB x) {
  const DayMatrixRec* dm = DM_of(x);
  for (long k = 0; k < static_cast<long>(dm->dim) * dm->dim; k++) {
    double v = DM_of(x)->Simi()[k];
    ASSERT_TRUE(on_grid(v, dm->bits)) << k << ": " << v;
    // The scaled magnitude times 100010 must stay below 2^53, the range in which doubles hold
    // every integer.
    ASSERT_LT(std::ldexp(std::fabs(v), dm->bits) * 100010, 0x1p53) << k << ": " << v;
  }
  EXPECT_TRUE(on_grid(dm->FixedDel, dm->bits));
  EXPECT_TRUE(on_grid(dm->IncDel, dm->bits));
  EXPECT_TRUE(on_grid(dm->StopSimil, dm->bits));
}

TEST_F(Dayhoff, BitsKeepSumsExact) {
  // Small maximum similarities (0, 0.9, 1) give 35 bits, while 17.2 gives 31.
  EXPECT_EQ(DayMatrixBits(0), 35);
  EXPECT_EQ(DayMatrixBits(0.9), 35);
  EXPECT_EQ(DayMatrixBits(1), 35);
  EXPECT_EQ(DayMatrixBits(17.2), 31);
  // RoundDM rounds to the nearest multiple of 2^-bits: 1/3 scaled by 4 is 1.33, rounded to 1,
  // giving 0.25; 0.375 scales to 1.5, which goes to the even 2, giving 0.5.
  EXPECT_EQ(RoundDM(1.0 / 3, 2), 0.25);
  EXPECT_EQ(RoundDM(0.375, 2), 0.5);  // ties to even
  EXPECT_EQ(RoundDM(-0.375, 2), -0.5);

  // A 2×2 matrix at PAM 10000 has a maximum similarity below 1 and so takes 35 bits.
  run("Low := CreateOrigDayMatrix([[0, 1], [1, 0]], [1, 1], 10000):");
  // A PAM range 1..40 yields a collection of matrices reached through S(S(range, 1), p); each of
  // the forty is checked.
  run("Range := CreateOrigDayMatrix(Counts, AaCounts, 1..40):");
  EXPECT_LT(DM_of(matrix("Low"))->MaxSim, 1);
  EXPECT_EQ(DM_of(matrix("Low"))->bits, 35);
  expect_on_grid(matrix("Low"));
  ALGEB range = value("Range");
  for (long p = 1; p <= 40; p++) expect_on_grid(S(S(range, 1), p));
}

// A realistic PAM 250 matrix: pseudo-counts from real PAM 20 odds ratios.
TEST_F(Dayhoff, RealisticPam250Has31Bits) {
  run("ReadProgram('" PELMAR_SOURCE_DIR "/tests/lang/fixtures/dayhoff_real.pel'):");
  run("tot := 0:");
  run("for i to 20 do tot := tot + ResidueCounts[i] od:");
  run("P := []:");
  run("for i to 20 do r := []: for j to 20 do "
      "r := [op(r), iff(i = j, 0, ResidueCounts[i] * ResidueCounts[j] / tot^2 * 2^(EPAM20[i, j] / 2))] od: "
      "P := [op(P), r] od:");
  run("Real := CreateOrigDayMatrix(P, ResidueCounts, 250):");
  ALGEB real = matrix("Real");
  EXPECT_GT(DM_of(real)->MaxSim, 10);
  EXPECT_EQ(DM_of(real)->bits, 31);
  expect_on_grid(real);
}

TEST_F(Dayhoff, CodonMatrices) {
  // Codon distances: zero on the diagonal, 1 to 29 elsewhere.
  NAMEVALUE(naminstall("Codons")) = square(64, [](int i, int j) { return i == j ? 0.0 : 1 + (i * j + 3 * (i + j)) % 29; });
  NAMEVALUE(naminstall("CodonCounts")) = counts_vector(64);
  for (double pam : {1.0, 37.5, 250.0}) {
    ALGEB x = CreateOrigDayMatrix(value("Codons"), value("CodonCounts"), NewNumber(pam));
    const DayMatrixRec* dm = DM_of(x);
    EXPECT_EQ(dm->type, naminstall("Nucleotide"));
    EXPECT_EQ(dm->dim, 64);
    EXPECT_EQ(LENGTH(x), 4172);
    // The increment is a third of -1.3961, rounded onto the grid twice, and a gap of three,
    // FixedDel plus two increments, follows 7.434 log10(pam) - 37.64.
    EXPECT_EQ(dm->IncDel, RoundDM(RoundDM(-1.3961, dm) / 3, dm));
    EXPECT_EQ(dm->FixedDel + 2 * dm->IncDel, RoundDM(7.434 * std::log10(pam) - 37.64, dm));
    expect_on_grid(x);
  }
  ALGEB peptide = CreateOrigDayMatrix(value("Counts"), value("AaCounts"), MakeImm(250));
  EXPECT_EQ(LENGTH(peptide), 517);
  EXPECT_EQ(DM_of(peptide)->dim, 21);
}

TEST_F(Dayhoff, GapCosts) {
  run("G := CreateOrigDayMatrix(Counts, AaCounts, 100):");
  ALGEB g = matrix("G");
  const DayMatrixRec* dm = DM_of(g);
  // DeletionCost(k) is 0 for k = 0, FixedDel for k = 1, and FixedDel plus k - 1 increments,
  // rounded, beyond that; k = 7 adds six increments.
  EXPECT_EQ(DeletionCost(0, g), 0);
  EXPECT_EQ(DeletionCost(1, g), dm->FixedDel);
  EXPECT_EQ(DeletionCost(7, g), RoundDM(dm->FixedDel + 6 * dm->IncDel, dm));
  // Element i holds the cost of a gap of length i + 1: fixed[0] is FixedDel and fixed[1199] is a
  // gap of 1200.
  const double* fixed = precompute_scores(g, 1200);
  EXPECT_EQ(fixed[0], dm->FixedDel);
  EXPECT_EQ(fixed[1199], RoundDM(dm->FixedDel + 1199 * dm->IncDel, dm));

  run("calls := 0:");
  run("cost := proc(k, pam) global calls; calls := calls + 1; -10 - ln(k) - pam / 1000 end:");
  // Assigning a procedure to DelCost calls it DELCOSTARRAYSIZE times at once to fill DelCostArray;
  // cost(1, 100) = -10 - 0 - 0.1 = -10.1 is its first element.
  run("G[DelCost] := cost:");
  EXPECT_EQ(IMMVAL(value("calls")), DELCOSTARRAYSIZE);
  ALGEB kept = DM_of(g)->DelCostArray;
  ASSERT_EQ(ID(kept), LISTNUM);
  // Within the kept array, precompute_scores hands back the kept list's own data.
  EXPECT_EQ(precompute_scores(g, 10), LISTNUMdata(kept));
  EXPECT_EQ(LISTNUMdata(kept)[0], RoundDM(-10.1, dm));
  EXPECT_EQ(DeletionCost(3, g), RoundDM(-10 - std::log(3.0) - 0.1, dm));
  // Asking past the kept array calls the procedure again, 501 more times by the final count, while
  // costs[999] still equals the kept entry.
  const double* costs = precompute_scores(g, 1500);
  EXPECT_EQ(costs[999], LISTNUMdata(kept)[999]);
  EXPECT_EQ(costs[1499], RoundDM(-10 - std::log(1500.0) - 0.1, dm));
  EXPECT_EQ(IMMVAL(value("calls")), DELCOSTARRAYSIZE + 1 + 500);
  EXPECT_EQ(error_of([&] { precompute_scores(g, MAXSEQLEN + 2); }), "sequence too long for gap costs");
}

TEST_F(Dayhoff, SymbolsOfSmallMatrices) {
  // A 2×2 matrix gets the unknown type and maps only 'A' to 0 and 'R' to 1; any other letter,
  // lowercase 'a' included, raises an error.
  ALGEB x = CreateOrigDayMatrix(square(2, [](int i, int j) { return i == j ? 0.0 : 3.0; }), counts_vector(2),
                                MakeImm(50));
  EXPECT_EQ(DM_of(x)->type, ininame[ININunknown]);
  EXPECT_EQ(MapSymbol('A', x), 0);
  EXPECT_EQ(MapSymbol('R', x), 1);
  EXPECT_EQ(error_of([&] { MapSymbol('N', x); }), "is an invalid symbol in sequence to align");
  EXPECT_EQ(error_of([&] { MapSymbol('a', x); }), "is an invalid symbol in sequence to align");
}

// ---- integer images ----------------------------------------------------------------

// A peptide matrix with diagonal d (the other scores 0.5) and the given gaps.
ALGEB peptide_with(double d, double fixeddel, double incdel) {
  // The record is built by hand with room for 21×21 scores after its header; only the first 20
  // rows and columns are written, and the test below reads the last diagonal image score as 0.
  ALGEB x = Newl1(sizeof(DayMatrixRec) / sizeof(WORD) + 21 * 21, DAYMATRIX);
  DayMatrixRec* dm = DM_of(x);
  dm->type = naminstall("Peptide");
  dm->DelCost = dm->DelCostArray = null;
  dm->dim = 21;
  dm->bits = 31;
  dm->PamNumber = 250;
  dm->FixedDel = fixeddel;
  dm->IncDel = incdel;
  for (int i = 0; i < 20; i++)
    for (int j = 0; j < 20; j++) dm->Simi()[i * 21 + j] = i == j ? d : 0.5;
  return x;
}

TEST_F(Dayhoff, IntegerImageScale) {
  // Mean diagonal 10 beats 2|IncDel| = 2: ifac = rint(0.95 (2^31-1) / 10 / 100010 - 0.5).
  const iDayMatrix_old* im = iDayhoff_old(peptide_with(10, -12, -1));
  EXPECT_EQ(im->ifac, 2039);
  EXPECT_EQ(im->Sim[0][0], 20390);
  EXPECT_EQ(im->Sim[3][5], 1020);  // 1019.5 rounds to even
  EXPECT_EQ(im->Sim[20][20], 0);
  // Gap costs use the same factor: -12 × 2039 = -24468 and -1 × 2039 = -2039.
  EXPECT_EQ(im->FixedDel, -24468);
  EXPECT_EQ(im->IncDel, -2039);
  // Gap costs dominate: 2|IncDel| = 16.
  EXPECT_EQ(iDayhoff_old(peptide_with(10, -12, -8))->ifac, 1274);
  // Zero diagonal entries do not count towards the mean.
  ALGEB sparse = peptide_with(10, -12, -1);
  // Index i*22 equals i*21 + i, a diagonal entry; zeroing fifteen leaves five diagonals of 10,
  // whose mean is still 10, so ifac stays 2039.
  for (int i = 0; i < 15; i++) DM_of(sparse)->Simi()[i * 22] = 0;
  EXPECT_EQ(iDayhoff_old(sparse)->ifac, 2039);
}

TEST_F(Dayhoff, IntegerImageRefusesWhatHasNoScale) {
  const char* nans = "Dayhoff matrix contains NaNs";
  EXPECT_EQ(error_of([] { iDayhoff_old(peptide_with(0, -12, -1)); }), nans);
  // A DelCost matrix has IncDel 0; a negative mean diagonal leaves no scale.
  EXPECT_EQ(error_of([] { iDayhoff_old(peptide_with(-3, 0, 0)); }), nans);
  // A scale that overflows int, and scores that overflow once scaled.
  EXPECT_EQ(error_of([] { iDayhoff_old(peptide_with(1e-9, 0, 0)); }), nans);
  ALGEB wide = peptide_with(10, -12, -1);
  // Element 1 is row 0, column 1; 1e7 × 2039 is about 2.04e10, past the int range.
  DM_of(wide)->Simi()[1] = 1e7;
  EXPECT_EQ(error_of([&] { iDayhoff_old(wide); }), nans);
  ALGEB small = Newl1(sizeof(DayMatrixRec) / sizeof(WORD) + 4, DAYMATRIX);
  DM_of(small)->dim = 2;
  EXPECT_EQ(error_of([&] { iDayhoff_old(small); }), "integer Dayhoff matrices need a peptide matrix");
}

TEST_F(Dayhoff, IntegerImageFollowsAssignments) {
  run("Img := CreateOrigDayMatrix(Counts, AaCounts, 250):");
  ALGEB x = matrix("Img");
  const iDayMatrix_old* first = iDayhoff_old(x);
  int fixed = first->FixedDel, ww = first->Sim[17][17], ifac = first->ifac;
  // An unchanged matrix gets back the same image.
  EXPECT_EQ(iDayhoff_old(x), first);
  EXPECT_EQ(first->FixedDel, fixed);

  run("Img[FixedDel] := -30:");
  const iDayMatrix_old* second = iDayhoff_old(x);
  EXPECT_EQ(second->imageof, x);
  // After a gap assignment the image is rebuilt with the same factor: rint(ifac × -30).
  EXPECT_EQ(second->FixedDel, static_cast<int>(std::rint(ifac * -30.0)));

  run("Img[Sim, 'W', 'W'] := 9:");
  const iDayMatrix_old* third = iDayhoff_old(x);
  // Sim[17][17] is the W-W score, the one the assignment changes.
  EXPECT_NE(third->Sim[17][17], ww);
  EXPECT_EQ(third->Sim[17][17], static_cast<int>(std::rint(third->ifac * 9.0)));
}

TEST_F(Dayhoff, IntegerImageCacheEvictsLeastRecentlyUsed) {
  // Three matrices with diagonals 10, 8 and 6; the checks below show the cache holding two images
  // here.
  ALGEB a = peptide_with(10, -12, -1), b = peptide_with(8, -12, -1), c = peptide_with(6, -12, -1);
  const iDayMatrix_old* slot_a = iDayhoff_old(a);
  const iDayMatrix_old* slot_b = iDayhoff_old(b);
  ASSERT_NE(slot_a, slot_b);
  EXPECT_EQ(iDayhoff_old(a), slot_a);
  // c replaces b, the least recently used; a stays.
  EXPECT_EQ(iDayhoff_old(c), slot_b);
  EXPECT_EQ(slot_b->imageof, c);
  EXPECT_EQ(iDayhoff_old(a), slot_a);
  EXPECT_EQ(slot_a->imageof, a);
  // b comes back in place of c.
  EXPECT_EQ(iDayhoff_old(b), slot_b);
  EXPECT_EQ(slot_b->imageof, b);
  // b's diagonal 8 gives 2040109464.65 / 8 / 100010 - 0.5 ≈ 2549.4, so ifac 2549.
  EXPECT_EQ(slot_b->ifac, static_cast<int>(std::rint(2040109464.6499999 / 8 / 100010 - 0.5)));
}

}  // namespace
