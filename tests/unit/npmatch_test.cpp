// The integer image and the intron scores of the nucleotide-peptide family:
// scaling and clamping, the validation of an intron-scoring result, the
// score of one intron, and passes over long stretches whose intron scores
// are all far below anything an alignment reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "geneprot/npalign.h"
#include "geneprot/npdynprog.h"
#include "geneprot/npimage.h"
#include "geneprot/npmatch.h"
#include "interp_env.h"
#include "kernel/store.h"
#include "np_testdata.h"

using namespace geneprot;
using kernel::ALGEB;
using testenv::error_of;

namespace {

TEST(NPImage, ScalesCostsAndReadsTheGeneticCodeBothWays) {
  NPIntMatrix im = nptest::Pam250Image();
  EXPECT_EQ(im.Factor, 1000);
  EXPECT_EQ(im.Fp, -11000);
  EXPECT_EQ(im.Ip, -1000);
  EXPECT_EQ(im.Fn, -10333);  // 1000 (-11 + 2/3)
  EXPECT_EQ(im.In, -333);
  for (int r = 0; r < 21; r++) EXPECT_EQ(im.Sim[r][kStopColumn], -20000);
  EXPECT_EQ(im.Sim[20][3], 0);  // X against anything
  // GCX is alanine, GAX undetermined; TGA read third base first.
  EXPECT_EQ(im.endXGenCode[4 * 2 + 1], seq::ChartoPos['A']);
  EXPECT_EQ(im.endXGenCode[4 * 2 + 0], seq::UNKNOWN_AA);
  EXPECT_EQ(im.rGenCode[16 * 0 + 4 * 2 + 3], seq::STOP_AA);
  EXPECT_EQ(im.rGenCode[16 * 2 + 4 * 2 + 3], seq::ChartoPos['W']);
  int sim[21][21] = {};
  EXPECT_EQ(error_of([&] { MakeIntMatrix(0, 0, 0, sim, NPMatrixCosts{250, -11, -1, -20}); }),
            "Dayhoff matrix similarities too large for nucleotide-peptide scoring");
  EXPECT_EQ(error_of([&] { MakeIntMatrix(1000, 0, 0, sim, NPMatrixCosts{250, -1e10, -1, -20}); }),
            "Dayhoff matrix contains NaNs");
}

TEST(NPImage, IntronScoresRoundToEvenAndClampAtTwoToThe29) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double v[] = {2.5, 3.5, -2.5, -536870912.0, -536870912.6, -536870913.0, -1e300, 1e300, nan};
  const int want[] = {2, 4, -2, -536870912, -536870912, -536870912, -536870912, 536870912, -536870912};
  std::vector<int> got = IntVector(v, 9, 1);
  for (int k = 0; k < 9; k++) EXPECT_EQ(got[k], want[k]) << v[k];
  EXPECT_EQ(IntVector(v, 2, 3), (std::vector<int>{8, 10}));  // 7.5 and 10.5
}

ALGEB scores_of(const std::string& text) { return testenv::run(text); }

TEST(NPIntronScores, ValidationPacksTheVectorsInPlace) {
  ALGEB r = scores_of("[[1, 2, 3], [0, 0, 0], [-1, -2, -3], 1, 2]:");
  EXPECT_TRUE(ValidScores(r, 3));
  for (long k = 1; k <= 3; k++) EXPECT_EQ(kernel::ID(kernel::S(kernel::S(r, 1), k)), kernel::LISTNUM) << k;
  EXPECT_FALSE(ValidScores(r, 2));
  const char* invalid[] = {
      "[[1, 2, 3], [0, 0, 0], [-1, -2, -3], 0, 2]:",       // an intron start over no nucleotides
      "[[1, 2, 3], [0, 0, 0], [-1, -2, -3], 1, 2.5]:",     // a length that is no integer
      "[[1, 2, 3], [0, 0, 0], [-1, -2, -3], 1]:",          // four elements
      "[[1, 2, 3], [0, 0], [-1, -2, -3], 1, 2]:",          // a vector one short
      "[[1, 2, 3], [0, 'x', 0], [-1, -2, -3], 1, 2]:",     // a vector of a string
      "[[1, 2, 3], [[0], [0], [0]], [-1, -2, -3], 1, 2]:",  // a matrix
      "{[1, 2, 3], [0, 0, 0], [-1, -2, -3], 1, 2}:",       // a set
  };
  for (const char* text : invalid) EXPECT_FALSE(ValidScores(scores_of(text), 3)) << text;
}

TEST(NPIntronScores, AnIntronScoresItsStartInsideAndEnd) {
  // alpha 10 20 30 ..., delta 1 2 3 ..., omega 100 200 300 ...; lalpha 2, lomega 3.
  ALGEB r = scores_of(
      "[[10, 20, 30, 40, 50, 60, 70, 80, 90, 100], [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],"
      " [100, 200, 300, 400, 500, 600, 700, 800, 900, 1000], 2, 3]:");
  ASSERT_TRUE(ValidScores(r, 10));
  EXPECT_EQ(IntronCost(nullptr, 1, 2), 0);
  EXPECT_EQ(IntronCost(r, 2, 6), 20 + 600);               // exactly lalpha + lomega: no inside term
  EXPECT_EQ(IntronCost(r, 2, 9), 20 + 4 + 5 + 6 + 900);   // inside: 4 .. 6
  EXPECT_EQ(error_of([&] { IntronCost(r, 2, 5); }), "Intron length assertion failed");
  EXPECT_EQ(error_of([&] { IntronCost(r, 5, 11); }), "Intron length assertion failed");
  NPIntMatrix im = nptest::Pam250Image();
  AddIntronScores(im, r);
  EXPECT_EQ(im.lalpha, 2);
  EXPECT_EQ(im.lomega, 3);
  EXPECT_EQ(im.omega[9], 1000000);
}

// Impossible intron scores everywhere (-1e300, clamped) on the largest
// stretches the alignment takes lengthwise: no signed overflow anywhere (the
// sanitizer build checks), and the scores of no intron scoring.
TEST(NPIntronScores, FarBelowEverythingTheyChangeNoScore) {
  seq::InitializeAP();
  std::mt19937 rng(25000);
  const long lNuc = 25000, lPep = 200;
  std::string nuc = nptest::RandomNuc(rng, lNuc), pep = nptest::RandomPep(rng, lPep);
  NPIntMatrix plain = nptest::Pam250Image(), walled = plain;
  std::vector<double> low(lNuc, -1e300);
  walled.alpha = walled.delta = walled.omega = IntVector(low.data(), lNuc, walled.Factor);
  walled.lalpha = walled.lomega = 127;
  for (bool backwards : {false, true}) {
    NPScore expected = NucPepDynProg(plain, nuc.data(), lNuc, pep.data(), lPep, nullptr, backwards, NPCoding::Unrolled);
    EXPECT_EQ(NucPepDynProg(walled, nuc.data(), lNuc, pep.data(), lPep, nullptr, backwards, NPCoding::Unrolled),
              expected);
  }
  NPAligner aligner(walled, nuc.data(), lNuc, pep.data(), lPep, [] { return NPCoding::Unrolled; });
  NPScore global = NucPepDynProg(plain, nuc.data(), lNuc, pep.data(), lPep, nullptr, false, NPCoding::Unrolled);
  EXPECT_EQ(aligner.Align(global), global);
  EXPECT_TRUE(aligner.alignment().introns.empty());
}

}  // namespace
