// All local DNA-protein matches: the unrolled coding against the generic
// one, the kept ends of a row, the drawing of the matches against a plain
// repeated scan of the table, and planted matches found where they lie.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "geneprot/npallmatches.h"
#include "kernel_env.h"
#include "np_testdata.h"

using namespace geneprot;
using nptest::Pam250Image;

namespace {

class NPAllMatches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { seq::InitializeAP(); }
};

std::vector<NPLocalMatch> matches(const NPIntMatrix& im, const std::string& nuc, const std::string& pep,
                                  NPMatchGoal goal, NPCoding coding) {
  return AllNucPepMatches(im, nuc.data(), static_cast<long>(nuc.size()), pep.data(), static_cast<long>(pep.size()),
                          goal, coding);
}

std::string show(const std::vector<NPLocalMatch>& ms) {
  std::string s;
  for (const NPLocalMatch& m : ms)
    s += "(" + std::to_string(m.score) + " " + std::to_string(m.fromNuc) + "," + std::to_string(m.fromPep) + "-" +
         std::to_string(m.toNuc) + "," + std::to_string(m.toPep) + ")";
  return s;
}

// Random gap costs, positive ones included: the codings must agree on
// starts even where impossible cells gather score.
void randomize_costs(NPIntMatrix& im, std::mt19937& rng) {
  std::uniform_int_distribution<int> cost(-12000, 2000);
  im.Fp = cost(rng);
  im.Ip = cost(rng);
  im.Fn = cost(rng);
  im.In = cost(rng);
}

TEST_F(NPAllMatches, CodingsGiveTheSameMatches) {
  std::mt19937 rng(184);
  for (int t = 0; t < 600; t++) {
    long lPep = std::uniform_int_distribution<long>(0, 14)(rng);
    long lNuc = std::uniform_int_distribution<long>(0, 3 * lPep + 20)(rng);
    std::string nuc = nptest::RandomNuc(rng, lNuc), pep = nptest::RandomPep(rng, lPep);
    NPIntMatrix im = Pam250Image();
    if (t % 2 == 1) nptest::AddRandomIntrons(im, rng, lNuc);
    if (t % 5 == 4) randomize_costs(im, rng);
    NPMatchGoal goal = t % 3 == 0 ? NPMatchGoal{0, true} : NPMatchGoal{static_cast<NPScore>(rng() % 20000), false};
    std::vector<NPLocalMatch> generic = matches(im, nuc, pep, goal, NPCoding::Generic);
    std::vector<NPLocalMatch> unrolled = matches(im, nuc, pep, goal, NPCoding::Unrolled);
    ASSERT_EQ(show(generic), show(unrolled)) << "case " << t << " " << nuc << " " << pep;
  }
}

// Intron values far below anything an alignment reaches are clamped and
// summed without overflow (the sanitizer build checks).
TEST_F(NPAllMatches, HugeNegativeIntronValuesChangeNothing) {
  std::mt19937 rng(7);
  std::string nuc = nptest::RandomNuc(rng, 300), pep = nptest::RandomPep(rng, 80);
  NPIntMatrix plain = Pam250Image(), clamped = Pam250Image();
  std::vector<double> low(300, -1e300);
  clamped.alpha = clamped.delta = clamped.omega = IntVector(low.data(), 300, clamped.Factor);
  clamped.lalpha = 3;
  clamped.lomega = 5;
  for (NPCoding coding : {NPCoding::Generic, NPCoding::Unrolled})
    EXPECT_EQ(show(matches(plain, nuc, pep, NPMatchGoal{0, false}, coding)),
              show(matches(clamped, nuc, pep, NPMatchGoal{0, false}, coding)));
}

// Codons for the amino acids of pep (no stop codons).
std::string back_translate(std::mt19937& rng, const std::string& pep) {
  std::string dna;
  for (char a : pep) {
    std::string codon;
    do {
      codon = nptest::RandomNuc(rng, 3, false);
    } while (nptest::Translate(codon)[0] != a || seq::CodonToInt(codon[0], codon[1], codon[2]) == seq::STOP_AA);
    dna += codon;
  }
  return dna;
}

std::string random_protein(std::mt19937& rng, long n) {
  std::string p(static_cast<size_t>(n), 'A');
  for (char& c : p) c = "ARNDCQEGHILKMFPSTWYV"[rng() % 20];
  return p;
}

NPScore codon_sum(const NPIntMatrix& im, const std::string& dna, const std::string& pep) {
  NPScore s = 0;
  for (size_t k = 0; k < pep.size(); k++)
    s += im.Sim[PepCode(pep[k])][seq::CodonToInt(dna[3 * k], dna[3 * k + 1], dna[3 * k + 2])];
  return s;
}

TEST_F(NPAllMatches, APlantedProteinIsTheBestMatch) {
  std::mt19937 rng(21);
  NPIntMatrix im = Pam250Image();
  for (int t = 0; t < 20; t++) {
    std::string pep = random_protein(rng, 40 + t), coding = back_translate(rng, pep);
    long before = 30 + 7 * t;
    std::string dna = nptest::RandomNuc(rng, before, false) + coding + nptest::RandomNuc(rng, 50, false);
    for (NPMatchGoal goal : {NPMatchGoal{0, true}, NPMatchGoal{0, false}}) {
      std::vector<NPLocalMatch> found = matches(im, dna, pep, goal, NPCoding::Unrolled);
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found[0].score, codon_sum(im, coding, pep));
      EXPECT_EQ(found[0].fromNuc, before);
      EXPECT_EQ(found[0].toNuc, before + 3 * static_cast<long>(pep.size()));
      EXPECT_EQ(found[0].fromPep, 0);
      EXPECT_EQ(found[0].toPep, static_cast<long>(pep.size()));
      if (goal.bestOnly) {
        EXPECT_EQ(found.size(), 1u);
      }
    }
  }
}

// Starts are exact beyond 16 bits: a match at amino acid 70000 of 100010.
TEST_F(NPAllMatches, AMatchFarDownTheProteinKeepsItsExactRow) {
  std::mt19937 rng(70000);
  NPIntMatrix im = Pam250Image();
  std::string pep = random_protein(rng, 100010), planted = pep.substr(70000, 10);
  std::string dna = back_translate(rng, planted);
  std::vector<NPLocalMatch> found = matches(im, dna, pep, NPMatchGoal{0, true}, NPCoding::Unrolled);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].fromPep, 70000);
  EXPECT_EQ(found[0].toPep, 70010);
  EXPECT_EQ(found[0].fromNuc, 0);
  EXPECT_EQ(found[0].toNuc, 30);
}

TEST_F(NPAllMatches, NothingAboveZeroAndEmptyRegionsGiveNoMatch) {
  NPIntMatrix im = Pam250Image();
  // W against codons of G scores -7 each; nothing reaches above 0.
  EXPECT_TRUE(matches(im, "GGGGGGGGG", "WWW", NPMatchGoal{0, true}, NPCoding::Unrolled).empty());
  EXPECT_TRUE(matches(im, "", "WWW", NPMatchGoal{0, false}, NPCoding::Unrolled).empty());
  EXPECT_TRUE(matches(im, "TGG", "", NPMatchGoal{0, false}, NPCoding::Generic).empty());
  // A threshold above the one match.
  EXPECT_EQ(matches(im, "TGG", "W", NPMatchGoal{17000, false}, NPCoding::Unrolled).size(), 1u);
  EXPECT_TRUE(matches(im, "TGG", "W", NPMatchGoal{17001, false}, NPCoding::Unrolled).empty());
}

TEST(NPGoal, GoalsRoundOnTheScaleOrAskForTheBest) {
  NPIntMatrix im = Pam250Image();
  im.Factor = 2;
  EXPECT_EQ(MatchGoal(im, 1.25).threshold, 2);  // rint, ties to even
  EXPECT_EQ(MatchGoal(im, 1.75).threshold, 4);
  EXPECT_FALSE(MatchGoal(im, 0).bestOnly);
  EXPECT_TRUE(MatchGoal(im, -1).bestOnly);
  EXPECT_EQ(MatchGoal(im, -1).threshold, 0);
  EXPECT_EQ(MatchGoal(im, 1e300).threshold, static_cast<NPScore>(4e18));
}

MatchStart at(uint32_t nuc, uint32_t pep) { return MatchStart{nuc, pep}; }

TEST(NPFillBest, KeepsFourEndsOfDistinctStartsAndEndColumns) {
  AllBest row{};
  FillBest(10, at(1, 0), 20, row);
  FillBest(30, at(2, 0), 21, row);
  FillBest(20, at(1, 0), 22, row);  // beats 10, the end of its own start: 10 is dropped
  EXPECT_EQ(row[0].c, 30);
  EXPECT_EQ(row[1].c, 20);
  EXPECT_EQ(row[1].tox, 22);
  EXPECT_EQ(row[2].c, 0);
  FillBest(15, at(3, 0), 21, row);  // behind 30 of its end column: dropped
  EXPECT_EQ(row[2].c, 0);
  FillBest(5, at(4, 0), 23, row);
  FillBest(6, at(5, 0), 24, row);
  FillBest(7, at(6, 0), 25, row);  // pushes 5 off the end
  EXPECT_EQ(row[2].c, 7);
  EXPECT_EQ(row[3].c, 6);
  FillBest(0, at(9, 0), 30, row);
  EXPECT_EQ(row[3].c, 6);
}

// The drawing as a repeated scan of the whole table: erase the ends that
// share the previous match's start, or its row and end column; take the
// first end of the greatest score; stop at 0 or below the threshold.
std::vector<DrawnEnd> scan_draw(std::vector<AllBest> kept, NPScore threshold, bool bestOnly) {
  std::vector<DrawnEnd> out;
  bool prev = false;
  DrawnEnd last{};
  for (;;) {
    long bestRow = -1;
    int bestSlot = 0;
    for (size_t r = 0; r < kept.size(); r++)
      for (int k = 0; k < MaxBest; k++) {
        Best& e = kept[r][k];
        long row = static_cast<long>(r) + 1;
        if (prev && (e.m == last.end.m || (row == last.row && e.tox == last.end.tox))) {
          e.c = 0;
          continue;
        }
        if (bestRow < 0 || e.c > kept[static_cast<size_t>(bestRow - 1)][bestSlot].c) bestRow = row, bestSlot = k;
      }
    if (bestRow < 0) break;
    const Best& b = kept[static_cast<size_t>(bestRow - 1)][bestSlot];
    if (b.c == 0 || b.c < threshold) break;
    last = DrawnEnd{bestRow, b};
    out.push_back(last);
    prev = true;
    if (bestOnly) break;
  }
  return out;
}

TEST(NPDrawMatches, TheSortedDrawEqualsTheRepeatedScan) {
  std::mt19937 rng(1000);
  for (int t = 0; t < 1000; t++) {
    std::vector<AllBest> kept(1 + rng() % 30);
    // Few scores, starts and end columns: many ties and shared ends.
    for (AllBest& row : kept)
      for (Best& e : row) e = Best{static_cast<NPScore>(rng() % 6), at(rng() % 4, rng() % 3), static_cast<int32_t>(rng() % 5)};
    NPScore threshold = rng() % 4;
    bool bestOnly = rng() % 4 == 0;
    std::vector<DrawnEnd> want = scan_draw(kept, threshold, bestOnly), got = DrawMatches(kept, threshold, bestOnly);
    ASSERT_EQ(got.size(), want.size()) << "table " << t;
    for (size_t k = 0; k < got.size(); k++) {
      EXPECT_EQ(got[k].row, want[k].row) << "table " << t << " match " << k;
      EXPECT_EQ(got[k].end.c, want[k].end.c);
      EXPECT_EQ(got[k].end.tox, want[k].end.tox);
      EXPECT_TRUE(got[k].end.m == want[k].end.m);
    }
  }
}

}  // namespace
