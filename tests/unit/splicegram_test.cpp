// Splice-site k-gram scores: the coding of k-grams with the margins a text
// offers, logit, and both scores against references that code every window
// afresh from the characters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "geneprot/splicegram.h"
#include "kernel_env.h"
#include "seq/alphabet.h"

using namespace geneprot;

namespace {

class SpliceGram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { seq::InitializeAP(); }
};

TEST(Logit, IsTenLog10OfTheOddsProbability) {
  EXPECT_NEAR(logit(0), -3.0103, 1e-4);
  EXPECT_NEAR(logit(-1), 10 * std::log10(0.1 / 1.1), 1e-12);
  // The formula bit for bit wherever 10^L is finite.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> L(-320, 308);
  for (int t = 0; t < 1000; t++) {
    double x = L(rng);
    EXPECT_EQ(logit(x), 10 * (x - std::log10(std::exp(x * std::log(10.0)) + 1))) << x;
  }
  // Where 10^L overflows the score is +0, not -inf.
  for (double x : {308.26, 400.0, 1e300, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(logit(x), 0.0) << x;
    EXPECT_FALSE(std::signbit(logit(x))) << x;
  }
  EXPECT_EQ(logit(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(logit(std::nan(""))));
}

TEST(GramLength, IsTheSmallestKWithFourToTheKEntries) {
  const long m[] = {0, 1, 2, 4, 5, 16, 17, 64, 256};
  const int k[] = {0, 0, 1, 1, 2, 2, 3, 3, 4};
  for (int q = 0; q < 9; q++) EXPECT_EQ(GramLength(m[q]), k[q]) << m[q];
}

// A sequence inside a text: the text, where the sequence starts, its length.
struct Piece {
  std::string text;
  long at, len;
};

TEST_F(SpliceGram, MarginsStopAtTheTextAndAtTheFirstNonBase) {
  struct Case {
    Piece p;
    long left, right;
    long a, L;
  } cases[] = {
      {{"ACGT", 0, 4}, 5, 5, 0, 4},                 // alone in its text
      {{"GGACGTCC", 2, 4}, 5, 5, 2, 8},            // as far as the text goes
      {{"GGACGTCC", 2, 4}, 1, 1, 1, 6},            // as far as asked
      {{"nGACGTCN", 2, 4}, 5, 5, 1, 6},            // lower case and N stop them
      {{"<GACGTC<", 2, 4}, 5, 5, 1, 6},            // and the tag's <
      {{"UXACGTXU", 2, 4}, 5, 5, 2, 8},            // U and X are bases
      {{"GGACGTCC", 2, 4}, -3, -1, 0, 4},          // negative margins take none
  };
  for (const Case& c : cases) {
    const char* text = c.p.text.data();
    KGramCodes codes = GetkGram(text, text + c.p.text.size(), text + c.p.at, c.p.len, c.left, c.right, 2);
    EXPECT_EQ(codes.leftExtend, c.a) << c.p.text;
    EXPECT_EQ(codes.extendLen, c.L) << c.p.text;
    EXPECT_EQ(codes.gram.size(), static_cast<size_t>(c.L - 1)) << c.p.text;
  }
  // Codes: base 4, first base most significant, plus 1; U, X and anything
  // else count as A.
  std::string text = "ACGTUXnT";
  KGramCodes codes = GetkGram(text.data(), text.data() + 8, text.data(), 8, 0, 0, 2);
  std::vector<int64_t> want = {1 + 1, 1 + 4 + 2, 1 + 8 + 3, 1 + 12, 1, 1, 1 + 3};
  EXPECT_EQ(codes.gram, want);
  EXPECT_TRUE(GetkGram(text.data(), text.data() + 8, text.data(), 2, 0, 0, 3).gram.empty());
}

TEST_F(SpliceGram, TheExtendedSequenceHoldsAtMost25000Bases) {
  std::string text(25002, 'A');
  const char* t = text.data();
  EXPECT_EQ(GetkGram(t, t + 25002, t + 1, 25000, 0, 0, 2).extendLen, 25000);
  EXPECT_EQ(testenv::error_of([&] { GetkGram(t, t + 25002, t + 1, 25000, 1, 0, 2); }),
            "Sequence is longer than 25000 bases");
  EXPECT_EQ(testenv::error_of([&] { GetkGram(t, t + 25002, t, 25001, 0, 0, 2); }),
            "Sequence is longer than 25000 bases");
}

// The k-gram code at position q of the text, from its characters.
int64_t code_at(const char* x, int k) {
  int64_t g = 0;
  for (int q = 0; q < k; q++) {
    int b = seq::BasetoPos[static_cast<unsigned char>(x[q])];
    g = 4 * g + (b >= 0 && b <= 3 ? b : 0);
  }
  return g + 1;
}

// A random sequence inside a text of bases, U, X, N and lower case.
Piece random_piece(std::mt19937& rng) {
  const char letters[] = "ACGTACGTACGTUXNa<";
  long before = rng() % 8, len = rng() % 30, after = rng() % 8;
  std::string text(static_cast<size_t>(before + len + after), 'A');
  for (char& c : text) c = letters[rng() % (sizeof letters - 1)];
  for (long q = before; q < before + len; q++) text[static_cast<size_t>(q)] = "ACGTUX"[rng() % 6];
  return Piece{text, before, len};
}

std::vector<double> random_probabilities(std::mt19937& rng, long n, bool zeros) {
  std::vector<double> p(static_cast<size_t>(n));
  for (double& x : p) x = zeros && rng() % 5 == 0 ? 0 : (1 + rng() % 1000) / 1000.0;
  return p;
}

TEST_F(SpliceGram, RegionScoresEqualWindowsSummedAfresh) {
  std::mt19937 rng(214);
  for (int t = 0; t < 200; t++) {
    Piece piece = random_piece(rng);
    const int k = 1 + static_cast<int>(rng() % 3);
    const long p = static_cast<long>(rng() % 12) - 2;
    const double prior = (static_cast<double>(rng() % 200) - 100) / 50;
    std::vector<double> probI = random_probabilities(rng, 1L << (2 * k), false);
    std::vector<double> probE = random_probabilities(rng, 1L << (2 * k), false);
    const char* text = piece.text.data();
    const char* s = text + piece.at;
    KGramCodes codes = GetkGram(text, text + piece.text.size(), s, piece.len, p, p, k);
    std::vector<double> got = GramRegionScore(codes, piece.len, k, probI.data(), probE.data(), p, prior);
    const char* x = s - codes.leftExtend;
    for (long i = 1; i <= piece.len; i++) {
      double sumI = 0, sumE = 0;
      long from = std::max(0L, codes.leftExtend - 1 - p + i), to = std::min(codes.leftExtend - 1 + p + i, codes.extendLen - k);
      for (long q = from; q <= to; q++) {
        sumI += probI[static_cast<size_t>(code_at(x + q, k) - 1)];
        sumE += probE[static_cast<size_t>(code_at(x + q, k) - 1)];
      }
      double want = from > to ? logit(prior) : logit(prior + std::log10(sumI / sumE));
      ASSERT_NEAR(got[static_cast<size_t>(i - 1)], want, 1e-9) << "case " << t << " base " << i;
    }
  }
}

TEST_F(SpliceGram, SiteScoresSumTheRowsInsideTheExtendedSequence) {
  std::mt19937 rng(213);
  for (int t = 0; t < 200; t++) {
    Piece piece = random_piece(rng);
    const int k = 1 + static_cast<int>(rng() % 2);
    const long r = 1 + static_cast<long>(rng() % 6), left = static_cast<long>(rng() % 9) - 1;
    std::vector<std::vector<double>> rows;
    std::vector<const double*> rowp;
    for (long j = 0; j < r; j++) rows.push_back(random_probabilities(rng, 1L << (2 * k), true));
    for (auto& row : rows) rowp.push_back(row.data());
    const char* text = piece.text.data();
    const char* s = text + piece.at;
    KGramCodes codes = GetkGram(text, text + piece.text.size(), s, piece.len, left, r + k - 1 - left - 1, k);
    std::vector<double> got = GramSiteScore(codes, piece.len, k, rowp, left, 0.25);
    const char* x = s - codes.leftExtend;
    for (long i = 1; i <= piece.len; i++) {
      // Row j scores the k-gram at the site's base j, the scored base being
      // the site's base left + 1; rows outside the extended text are left out.
      double sum = 0;
      for (long j = 1; j <= r; j++) {
        long q = codes.leftExtend + (i - 1) - left + (j - 1);
        if (q >= 0 && q + k <= codes.extendLen) sum += rows[static_cast<size_t>(j - 1)][static_cast<size_t>(code_at(x + q, k) - 1)];
      }
      ASSERT_NEAR(got[static_cast<size_t>(i - 1)], logit(0.25 + sum), 1e-9) << "case " << t << " base " << i;
    }
  }
}

}  // namespace
