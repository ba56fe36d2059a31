// The linear-space alignment and its rendering on random pairs: the crossing
// of the two half passes, the score reached against the passes' score, every
// base and amino acid used once, and the pieces solved directly.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "geneprot/npalign.h"
#include "geneprot/npdynprog.h"
#include "geneprot/nprender.h"
#include "kernel_env.h"
#include "np_testdata.h"
#include "tool_env.h"

using namespace geneprot;
using nptest::Pam250Image;

namespace {

class NPAlign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { seq::InitializeAP(); }
};

NPCoding unrolled() { return NPCoding::Unrolled; }
NPCoding generic() { return NPCoding::Generic; }

// A gene-like pair: the protein, and its codons with point mutations,
// inserted and deleted bases and GT..AG introns; or, now and then, an
// unrelated pair.
struct Pair {
  std::string nuc, pep;
};
Pair random_pair(std::mt19937& rng) {
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  long aas = std::uniform_int_distribution<long>(1, 40)(rng);
  if (chance(0.15)) return {nptest::RandomNuc(rng, std::uniform_int_distribution<long>(0, 130)(rng)), nptest::RandomPep(rng, aas)};
  std::string coding = nptest::RandomNuc(rng, 3 * aas, false);
  std::string pep = nptest::Translate(coding), nuc;
  for (size_t k = 0; k < coding.size(); k++) {
    if (chance(0.01)) continue;                                 // a base lost
    nuc += chance(0.05) ? "ACGT"[rng() % 4] : coding[k];        // a point mutation
    if (chance(0.01)) nuc += "ACGT"[rng() % 4];                  // a base inserted
    if (chance(0.02)) nuc += "GTAAGT" + nptest::RandomNuc(rng, 40, false) + "TTTCAG";  // an intron
  }
  return {nuc, pep};
}

// Intron scores of the test suite's GTAG function, on the image's scale.
void add_gtag(NPIntMatrix& im, const std::string& nuc) {
  long n = static_cast<long>(nuc.size());
  std::vector<double> alpha(n, -1000), delta(n, 0), omega(n, -1000);
  for (long k = 0; k + 1 < n; k++) {
    if (nuc.compare(k, 2, "GT") == 0) alpha[k] = -30;
    if (nuc.compare(k, 2, "AG") == 0) omega[k + 1] = 0;
  }
  im.lalpha = im.lomega = 20;
  im.alpha = IntVector(alpha.data(), n, im.Factor);
  im.delta = IntVector(delta.data(), n, im.Factor);
  im.omega = IntVector(omega.data(), n, im.Factor);
}

NPScore global_score(const NPIntMatrix& im, const Pair& p, NPCoding coding = NPCoding::Unrolled) {
  return NucPepDynProg(im, p.nuc.data(), static_cast<long>(p.nuc.size()), p.pep.data(), static_cast<long>(p.pep.size()),
                       nullptr, false, coding);
}

// The letters of a rendered line, gaps and frame-shift marks left out.
std::string letters(const std::string& line, bool upper) {
  std::string out;
  for (char c : line)
    if (c != '_' && c != '-' && c != ' ') out += upper ? static_cast<char>(std::toupper(c)) : c;
  return out;
}

TEST_F(NPAlign, RandomPairsAlignWithinTheirScoreAndRenderEveryResidueOnce) {
  std::mt19937 rng(185);
  for (int t = 0; t < 200; t++) {
    Pair p = random_pair(rng);
    NPIntMatrix im = Pam250Image();
    if (t % 2 == 1) add_gtag(im, p.nuc);
    long lNuc = static_cast<long>(p.nuc.size()), lPep = static_cast<long>(p.pep.size());
    std::string what = "case " + std::to_string(t) + " " + p.nuc + " " + p.pep;
    NPScore global = global_score(im, p);
    // Both directions, both codings.
    ASSERT_EQ(global, NucPepDynProg(im, p.nuc.data(), lNuc, p.pep.data(), lPep, nullptr, true, NPCoding::Unrolled)) << what;
    ASSERT_EQ(global, global_score(im, p, NPCoding::Generic)) << what;
    // The match's Sim as the pass returns it, lowered for rounding.
    NPScore expected = static_cast<NPScore>(std::trunc(im.Factor * (static_cast<double>(global) / im.Factor - 0.06) - lPep));
    for (auto coding : {unrolled, generic}) {
      NPAligner aligner(im, p.nuc.data(), lNuc, p.pep.data(), lPep, coding);
      NPScore reached = aligner.Align(expected);
      EXPECT_LE(reached, global) << what;
      EXPECT_GE(reached, global - lPep - 3 - 0.06 * im.Factor) << what;
      NPRendering lines = RenderNucPep(p.nuc.data(), lNuc, p.pep.data(), lPep, aligner.alignment());
      ASSERT_EQ(lines.nuc.size(), lines.pep.size()) << what;
      EXPECT_EQ(letters(lines.nuc, true), p.nuc) << what;
      EXPECT_EQ(letters(lines.pep, false), p.pep) << what;
    }
  }
}

TEST_F(NPAlign, TheBetterCrossingOfTheHalvesIsTheGlobalScore) {
  std::mt19937 rng(103);
  for (int t = 0; t < 200; t++) {
    Pair p = random_pair(rng);
    long lNuc = static_cast<long>(p.nuc.size()), lPep = static_cast<long>(p.pep.size());
    if (lPep < 2) continue;
    NPIntMatrix im = Pam250Image();
    if (t % 2 == 0) add_gtag(im, p.nuc);
    long hPep = lPep / 2;
    NPRows forward(lNuc), backwards(lNuc);
    NPForwardDP(im, p.nuc.data(), 0, lNuc, p.pep.data(), hPep, 0, nullptr, forward, NPCoding::Unrolled);
    NPBackwardsDP(im, p.nuc.data(), 0, lNuc, p.pep.data() + hPep, lPep - hPep, 0, nullptr, backwards,
                  NPCoding::Unrolled);
    NPScore best = Min;
    for (long j = 0; j <= lNuc; j++) {
      best = std::max(best, forward.lastM[j + 1] + backwards.lastM[lNuc - j + 1]);
      best = std::max(best, forward.lastP[j + 1] + backwards.lastP[lNuc - j + 1] + im.Ip - im.Fp);
    }
    ASSERT_EQ(best, global_score(im, p)) << "case " << t << " " << p.nuc << " " << p.pep;
  }
}

TEST_F(NPAlign, NucleotidesAloneScoreAsRowZero) {
  std::mt19937 rng(3);
  for (int t = 0; t < 100; t++) {
    long n = std::uniform_int_distribution<long>(0, 80)(rng);
    std::string nuc = nptest::RandomNuc(rng, n, false);
    NPIntMatrix im = Pam250Image();
    if (t % 3 != 0) {
      if (t % 3 == 1) nptest::AddRandomIntrons(im, rng, n);
      else add_gtag(im, nuc);
    }
    std::vector<NPScore> row0(n + 2);
    InitlastM(im, row0.data(), 0, n, false);
    NPAligner aligner(im, nuc.data(), n, "", 0, unrolled);
    EXPECT_EQ(aligner.NPnGap(0, n, false), row0[n + 1]) << nuc;
    NPScore recorded = aligner.NPnGap(0, n, true);
    EXPECT_EQ(recorded, row0[n + 1]);
    // The pieces cover the nucleotides in order, and the introns' scores add
    // up with the gaps' costs to the piece's score.
    long next = 1;
    double sum = 0;
    size_t gap = 0, intron = 0;
    const NPAlignment& a = aligner.alignment();
    while (gap < a.nucGaps.size() || intron < a.introns.size()) {
      if (gap < a.nucGaps.size() && a.nucGaps[gap].from == next) {
        long len = a.nucGaps[gap].to - a.nucGaps[gap].from + 1;
        sum += static_cast<double>(im.Fn + (len - 1) * im.In) / im.Factor;
        next = a.nucGaps[gap++].to + 1;
      } else {
        ASSERT_LT(intron, a.introns.size());
        ASSERT_EQ(a.introns[intron].from, next);
        sum += a.introns[intron].score;
        next = a.introns[intron++].to + 1;
      }
    }
    EXPECT_EQ(next, n + 1);
    EXPECT_NEAR(sum, static_cast<double>(recorded) / im.Factor, 1e-9);
  }
}

TEST_F(NPAlign, OneAminoAcidOnItsCodonWithBasesAroundIt) {
  NPIntMatrix im = Pam250Image();
  // W (TGG) against 5 nucleotides whose middle three encode it.
  const int w = seq::ChartoPos['W'];
  NPAligner aligner(im, "CTGGC", 5, "W", 1, unrolled);
  long pos[3];
  NPScore h = aligner.NP1PepDP("CTGGC", 0, 5, im.Sim[w], pos);
  EXPECT_EQ(pos[0], 1);
  EXPECT_EQ(pos[1], 2);
  EXPECT_EQ(pos[2], 3);
  EXPECT_EQ(h, im.Sim[w][w] + 2 * im.Fn);
  aligner.Align(h);
  const NPAlignment& a = aligner.alignment();
  ASSERT_EQ(a.nucGaps.size(), 2u);
  EXPECT_EQ(a.nucGaps[0].from, 1);
  EXPECT_EQ(a.nucGaps[0].to, 1);
  EXPECT_EQ(a.nucGaps[1].from, 5);
  EXPECT_EQ(a.nucGaps[1].to, 5);
  EXPECT_TRUE(a.pepGaps.empty());
}

TEST_F(NPAlign, TwoNucleotidesForOneAminoAcidAreAFrameShift) {
  NPIntMatrix im = Pam250Image();
  NPAligner aligner(im, "AA", 2, "W", 1, unrolled);
  NPScore shift = im.Fp - 2 * im.In;
  EXPECT_EQ(aligner.Align(shift), shift);
  const NPAlignment& a = aligner.alignment();
  ASSERT_EQ(a.nucGaps.size(), 1u);
  EXPECT_EQ(a.nucGaps[0].from, 1);
  EXPECT_EQ(a.nucGaps[0].to, -1);
  EXPECT_TRUE(a.pepGaps.empty());
}

// Found by a search over random pairs whose codons lost a codon and a base
// or two: the lost amino acids are one deleted and one encoded by the bases
// left of its codon (a frame shift). Deleted amino acids next to each other
// are one peptide gap.
TEST_F(NPAlign, FrameShiftsAndPeptideGapsAsRecorded) {
  struct Case {
    const char *nuc, *pep;
    std::vector<std::pair<long, long>> nucGaps, pepGaps;
    const char *lineNuc, *linePep;
  } cases[] = {
      {"CTAAGGATAT", "LRSAY", {{7, -2}}, {{3, 3}}, "CTAAGG_--ATAT", " L  R S A  Y "},
      {"CTCCTTCTTAGCTA", "LLLSEL", {{10, -1}}, {{4, 4}}, "CTCCTTCTT_-AGCTA", " L  L  L S E  L "},
      {"ATGGCC", "MKKKA", {}, {{2, 4}}, "ATG___GCC", " M KKK A "},
  };
  NPIntMatrix im = Pam250Image();
  for (const Case& c : cases) {
    Pair p{c.nuc, c.pep};
    long lNuc = static_cast<long>(p.nuc.size()), lPep = static_cast<long>(p.pep.size());
    NPAligner aligner(im, c.nuc, lNuc, c.pep, lPep, unrolled);
    NPScore global = global_score(im, p);
    EXPECT_EQ(aligner.Align(global), global) << c.nuc;
    const NPAlignment& a = aligner.alignment();
    std::vector<std::pair<long, long>> nucGaps, pepGaps;
    for (const NPRange& r : a.nucGaps) nucGaps.push_back({r.from, r.to});
    for (const NPRange& r : a.pepGaps) pepGaps.push_back({r.from, r.to});
    EXPECT_EQ(nucGaps, c.nucGaps) << c.nuc;
    EXPECT_EQ(pepGaps, c.pepGaps) << c.nuc;
    NPRendering lines = RenderNucPep(c.nuc, lNuc, c.pep, lPep, a);
    EXPECT_EQ(testenv::error_of([&] { CheckAlignmentLists(a, lNuc, lPep); }), "");
    EXPECT_EQ(testenv::error_of([&] { CheckAlignmentLists(a, lNuc + 1, lPep); }),
              "NucGaps, PepGaps and Introns do not describe this match");
    EXPECT_EQ(lines.nuc, c.lineNuc);
    EXPECT_EQ(lines.pep, c.linePep);
  }
}

TEST_F(NPAlign, AnExpectedScoreOutOfReachIsRefused) {
  NPIntMatrix im = Pam250Image();
  std::string nuc = "ATGGCCAAATGGGCC", pep = "MAKWA";
  Pair p{nuc, pep};
  NPAligner aligner(im, nuc.data(), 15, pep.data(), 5, unrolled);
  EXPECT_EQ(testenv::error_of([&] { aligner.Align(global_score(im, p) + 3); }), "AlignNucPepMatch assertion failed");
  NPAligner again(im, nuc.data(), 15, pep.data(), 5, unrolled);
  EXPECT_EQ(again.Align(global_score(im, p) + 2), global_score(im, p));
}

// The introns of two real genes (human fau 1 and epsilon-globin) lie within
// 3 bases of their annotation and, where it is installed, of exonerate's,
// whether the coding stretch is given or the gene is found by
// GetAllNucPepMatches over its whole entry.
TEST(RealGenes, IntronsAgreeWithTheAnnotationAndExonerate) {
  std::string out;
  int status = testenv::shell("/usr/bin/python3 tests/tools/nucpep_vs_exonerate.py '" PELMAR_BINARY "' 2>&1", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(" 0 failed"), std::string::npos) << out;
}

}  // namespace
