// The regions and counts of an aligned DNA-protein match: on alignments of
// the linear-space aligner both give its score, and the cases of codons
// split by introns, frame shifts beside peptide gaps, and lists read
// without their sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "geneprot/npalign.h"
#include "geneprot/npregions.h"
#include "geneprot/nprender.h"
#include "kernel_env.h"
#include "np_testdata.h"

using namespace geneprot;

namespace {

class NPRegions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { seq::InitializeAP(); }
};

// The costs of the integer PAM 250 table in Dayhoff units: gaps -11 - (k - 1),
// stops -20, X scoring 0.
struct Pam250Costs {
  double simi[21 * 21] = {};
  NPDayCosts costs;
  Pam250Costs() : costs{-11, -1, -20, simi, 21} {
    for (int i = 0; i < 20; i++)
      for (int j = 0; j < 20; j++) simi[i * 21 + j] = nptest::kPam250[i][j];
  }
};

NPCoding unrolled() { return NPCoding::Unrolled; }

std::string show(const NPAlignment& a) {
  std::string s;
  for (const NPRange& g : a.nucGaps) s += " nuc " + std::to_string(g.from) + ".." + std::to_string(g.to);
  for (const NPRange& g : a.pepGaps) s += " pep " + std::to_string(g.from) + ".." + std::to_string(g.to);
  for (const NPIntron& g : a.introns) s += " intron " + std::to_string(g.from) + ".." + std::to_string(g.to);
  return s;
}

std::string random_codon(std::mt19937& rng, char aa) {
  for (;;) {
    std::string c = nptest::RandomNuc(rng, 3, false);
    int code = seq::CodonToInt(c[0], c[1], c[2]);
    if (code != seq::STOP_AA && seq::OneA[code][0] == aa) return c;
  }
}

// A protein and DNA that codes it with deleted amino acids, frame shifts,
// inserted and changed bases, and random ends.
struct Pair {
  std::string nuc, pep;
};
Pair mutated_pair(std::mt19937& rng) {
  Pair p;
  long n = 3 + static_cast<long>(rng() % 40);
  for (long k = 0; k < n; k++) p.pep += "ARNDCQEGHILKMFPSTWYV"[rng() % 20];
  if (rng() % 3 == 0) p.nuc = nptest::RandomNuc(rng, static_cast<long>(rng() % 6), false);
  for (char aa : p.pep) {
    unsigned r = rng() % 16;
    if (r == 0) continue;
    std::string codon = random_codon(rng, aa);
    if (r == 1 || r == 2) codon.erase(rng() % 3, r);
    if (r == 3) codon += nptest::RandomNuc(rng, 1 + static_cast<long>(rng() % 6), false);
    if (r == 4) codon[rng() % 3] = "ACGT"[rng() % 4];
    p.nuc += codon;
  }
  if (rng() % 3 == 0) p.nuc += nptest::RandomNuc(rng, static_cast<long>(rng() % 6), false);
  return p;
}

TEST_F(NPRegions, RegionsAndCountsGiveTheAlignersScore) {
  std::mt19937 rng(226);
  Pam250Costs pam;
  const NPIntMatrix im = nptest::Pam250Image();
  for (int t = 0; t < 100; t++) {
    Pair p = mutated_pair(rng);
    const long lNuc = static_cast<long>(p.nuc.size()), lPep = static_cast<long>(p.pep.size());
    NPScore global = NucPepDynProg(im, p.nuc.data(), lNuc, p.pep.data(), lPep, nullptr, false, NPCoding::Unrolled);
    NPAligner aligner(im, p.nuc.data(), lNuc, p.pep.data(), lPep, unrolled);
    const double sim = static_cast<double>(aligner.Align(global - 60 - lPep)) / im.Factor;
    const NPAlignment& a = aligner.alignment();
    CheckAlignmentLists(a, lNuc, lPep);
    std::vector<NPRegion> regions = NucPepRegions(a, lNuc, lPep, p.nuc.data(), p.pep.data(), &pam.costs);
    double sum = 0;
    long nucs = 0, aas = 0;
    for (const NPRegion& r : regions) {
      sum += r.score;
      nucs += r.nucs;
      aas += r.aas;
    }
    EXPECT_EQ(nucs, lNuc) << "case " << t;
    EXPECT_EQ(aas, lPep) << "case " << t << show(a);
    NPCounts counts = CountNucPepAlignment(a, p.nuc.data(), lNuc, p.pep.data(), lPep, 21);
    const double terms = static_cast<double>(regions.size() + counts.inds.size() + 3);
    EXPECT_NEAR(sum, CountedScore(counts, pam.costs), 1e-9 * terms) << "case " << t << " " << p.nuc << " " << p.pep;
    EXPECT_NEAR(sum, sim, 0.06 + (6.0 * lPep + lNuc / 2.0 + 2) / im.Factor) << "case " << t;
  }
}

NPAlignment alignment(std::vector<NPRange> nucGaps, std::vector<NPRange> pepGaps, std::vector<NPIntron> introns) {
  return NPAlignment{std::move(nucGaps), std::move(pepGaps), std::move(introns)};
}

std::string show(const std::vector<NPRegion>& regions) {
  const char* names[] = {"ALIGN", "NUCGAP", "PEPGAP", "INTRON"};
  std::string s;
  char buf[80];
  for (const NPRegion& r : regions) {
    std::snprintf(buf, sizeof buf, "[%s %g %ld %ld]", names[static_cast<int>(r.type)], r.score, r.nucs, r.aas);
    s += buf;
  }
  return s;
}

TEST_F(NPRegions, CutsAtGapsFrameShiftsAndIntrons) {
  Pam250Costs pam;
  const NPDayCosts* c = &pam.costs;
  // Gapless: one region. M-M 6, A-A 2, K-K 5.
  EXPECT_EQ(show(NucPepRegions(alignment({}, {}, {}), 9, 3, "ATGGCCAAA", "MAK", c)), "[ALIGN 13 9 3]");
  // A peptide gap at the end is a region of its own.
  EXPECT_EQ(show(NucPepRegions(alignment({}, {{3, 3}}, {}), 6, 3, "ATGGCC", "MAK", c)), "[ALIGN 8 6 2][PEPGAP -11 0 1]");
  // A frame shift right before a peptide gap is one peptide gap: W deleted,
  // K coded by the one base A; -11 - 2/3.
  EXPECT_EQ(show(NucPepRegions(alignment({{4, -2}}, {{2, 2}}, {}), 7, 4, "ATGAGCC", "MWKA", c)),
            "[ALIGN 6 3 1][PEPGAP -11.6667 1 2][ALIGN 2 3 1]");
  // An intron splitting a codon: ATG scored where its G lies.
  EXPECT_EQ(show(NucPepRegions(alignment({}, {}, {{-30, 3, 14}}), 18, 2, "ATGTAAGTTTTCAGGGCC", "MA", c)),
            "[ALIGN 0 2 0][INTRON -30 12 0][ALIGN 8 4 2]");
  // Inserted bases inside a codon keep it; a peptide gap between codons.
  EXPECT_EQ(show(NucPepRegions(alignment({{2, 5}}, {{2, 3}}, {}), 10, 4, "ACCCCTGGCC", "MWWA", c)),
            "[ALIGN 0 1 0][NUCGAP -11.3333 4 0][ALIGN 6 2 1][PEPGAP -12 0 2][ALIGN 2 3 1]");
  // Without sequences or without a matrix: the counts, scores 0 (introns
  // keep theirs).
  NPAlignment split = alignment({{2, 5}}, {}, {{-7.5, 9, 20}});
  EXPECT_EQ(show(NucPepRegions(split, 23, 5, nullptr, nullptr, c)),
            "[ALIGN 0 1 0][NUCGAP -11.3333 4 0][ALIGN 0 3 1][INTRON -7.5 12 0][ALIGN 0 3 1]");
  EXPECT_EQ(show(NucPepRegions(split, 23, 5, "ATTTTGGCCAAAAAAAAAAAGCC", "MAA", nullptr)),
            "[ALIGN 0 1 0][NUCGAP 0 4 0][ALIGN 0 3 1][INTRON -7.5 12 0][ALIGN 0 3 1]");
  // A length not known: the walk ends with the lists.
  EXPECT_EQ(show(NucPepRegions(split, 0, 0, nullptr, nullptr, nullptr)),
            "[ALIGN 0 1 0][NUCGAP 0 4 0][ALIGN 0 3 1][INTRON -7.5 12 0]");
  EXPECT_EQ(show(NucPepRegions(alignment({{1000000000000, 1000000000001}}, {}, {}), 0, 0, nullptr, nullptr, nullptr)),
            "[ALIGN 0 999999999999 333333333333][NUCGAP 0 2 0]");
  // A codon beyond the amino acids is refused, not read.
  EXPECT_EQ(testenv::error_of([&] { NucPepRegions(alignment({}, {}, {}), 9, 2, "ATGGCCAAA", "MA", c); }),
            "NucGaps, PepGaps and Introns do not describe this match");
}

TEST_F(NPRegions, CountsGapsStopsAndPairs) {
  // M, a peptide gap of two (W W), a frame shift of one base for K, A, an
  // inserted base, a stop codon against A, X against X, then a trailing
  // peptide gap.
  NPAlignment a = alignment({{4, -2}, {8, 8}}, {{2, 3}, {8, 8}}, {});
  const char* nuc = "ATGAGCCGTAAXXX";
  const char* pep = "MWWKAAXW";
  NPCounts c = CountNucPepAlignment(a, nuc, 14, pep, 8, 21);
  // Openings: the peptide gap with its frame shift, the inserted G, the
  // last W. Extension: W (1) + the shift's missing 2 thirds, the insertion
  // (1 - 3) / 3, none for the last W.
  EXPECT_EQ(c.countD, 3);
  EXPECT_NEAR(c.countI, 1 + 2.0 / 3 - 2.0 / 3, 1e-12);
  EXPECT_EQ(c.countS, 1);
  ASSERT_EQ(c.inds.size(), 2u);  // M-M, A-A (GCC against A); X not counted
  EXPECT_EQ(c.inds[0], 12 * 21 + 12);
  EXPECT_EQ(c.inds[1], 0);
}

}  // namespace
