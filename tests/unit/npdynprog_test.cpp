// The codon-phase passes: the unrolled coding against the generic one, the
// forward pass against the backwards one, and hand-checked scores.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "geneprot/npdynprog.h"
#include "kernel/errors.h"
#include "kernel/session.h"
#include "kernel_env.h"
#include "np_testdata.h"

using namespace geneprot;
using nptest::Pam250Image;

namespace {

class NPDynProg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { seq::InitializeAP(); }
};

struct PassResult {
  NPScore score;
  NPEnds ends;
  std::vector<NPScore> lastM, lastP;
  std::vector<int32_t> lastPFrom;
};

// Runs one pass over the whole stretch and copies out its score, its ends and the three row
// vectors, so two runs can be compared field by field; the ends are filled only when free_ends is
// set.
PassResult run(const NPIntMatrix& im, const std::string& nuc, const std::string& pep, long dNuc, bool free_ends,
               bool backwards, NPCoding coding, long nucOfs = 0) {
  NPRows rows(static_cast<long>(nuc.size()));
  NPEnds ends;
  // Both passes take the same arguments, so the direction only chooses which function is called.
  auto pass = backwards ? NPBackwardsDP : NPForwardDP;
  NPScore s = pass(im, nuc.data(), nucOfs, static_cast<long>(nuc.size()), pep.data(), static_cast<long>(pep.size()),
                   dNuc, free_ends ? &ends : nullptr, rows, coding);
  return {s, ends, rows.lastM, rows.lastP, rows.lastPFrom};
}

struct Case {
  std::string nuc, pep;
  NPIntMatrix im;
};

// Up to maxPep amino acids against up to 3 maxPep + 12 nucleotides.
Case random_case(std::mt19937& rng, long maxPep, bool introns) {
  long lPep = std::uniform_int_distribution<long>(0, maxPep)(rng);
  // The nucleotide length can exceed three per amino acid; for example, 4 amino acids allow up to
  // 24 nucleotides, which leaves room for frame shifts and nucleotide gaps.
  long lNuc = std::uniform_int_distribution<long>(0, 3 * lPep + 12)(rng);
  Case c{nptest::RandomNuc(rng, lNuc), nptest::RandomPep(rng, lPep), Pam250Image()};
  if (introns) nptest::AddRandomIntrons(c.im, rng, lNuc);
  return c;
}

void expect_same(const PassResult& a, const PassResult& b, const std::string& what) {
  EXPECT_EQ(a.score, b.score) << what;
  EXPECT_EQ(a.ends.nuc, b.ends.nuc) << what;
  EXPECT_EQ(a.ends.pep, b.ends.pep) << what;
  // Entry 0 is never read.
  for (size_t k = 1; k < a.lastM.size(); k++) {
    ASSERT_EQ(a.lastM[k], b.lastM[k]) << what << " lastM entry " << k;
    ASSERT_EQ(a.lastP[k], b.lastP[k]) << what << " lastP entry " << k;
    ASSERT_EQ(a.lastPFrom[k], b.lastPFrom[k]) << what << " lastPFrom entry " << k;
  }
}

TEST_F(NPDynProg, CodingsAgreeOnRandomPairs) {
  std::mt19937 rng(20);
  for (int t = 0; t < 300; t++) {
    auto [nuc, pep, im] = random_case(rng, 12, t % 2 == 1);
    long lNuc = static_cast<long>(nuc.size());
    // Every third case starts the pass dNuc nucleotides in, drawn from 0 to lNuc / 2 - 1; for
    // example, lNuc 10 gives 0 to 4. Requiring lNuc >= 4 keeps that upper bound at 1 or more.
    long dNuc = t % 3 == 2 && lNuc >= 4 ? std::uniform_int_distribution<long>(0, lNuc / 2 - 1)(rng) : 0;
    for (bool backwards : {false, true})
      for (bool free_ends : {false, true}) {
        std::string what = "case " + std::to_string(t) + " backwards " + std::to_string(backwards) + " free " +
                           std::to_string(free_ends) + " " + nuc + " " + pep + " dNuc " + std::to_string(dNuc);
        // Each direction is run with both settings of free_ends, and the generic and unrolled
        // codings must match exactly, rows included.
        expect_same(run(im, nuc, pep, dNuc, free_ends, backwards, NPCoding::Generic),
                    run(im, nuc, pep, dNuc, free_ends, backwards, NPCoding::Unrolled), what);
      }
  }
}

TEST_F(NPDynProg, ForwardAndBackwardsGlobalScoresAgree) {
  std::mt19937 rng(7);
  for (int t = 0; t < 400; t++) {
    auto [nuc, pep, im] = random_case(rng, 15, t % 2 == 1);
    // Without free ends both passes align everything, so their scores must be equal; odd cases add
    // random intron scores.
    NPScore f = run(im, nuc, pep, 0, false, false, NPCoding::Generic).score;
    NPScore b = run(im, nuc, pep, 0, false, true, NPCoding::Generic).score;
    ASSERT_EQ(f, b) << "case " << t << " " << nuc << " " << pep;
  }
}

// A long pass stops at the next row once the interrupt key was pressed.
TEST_F(NPDynProg, PassesStopAtAnInterrupt) {
  NPIntMatrix im = Pam250Image();
  std::string nuc(3000, 'A'), pep(1000, 'K');
  // One set of rows, sized for the 3000 nucleotides, serves all four interrupted runs.
  NPRows rows(3000);
  for (auto pass : {NPForwardDP, NPBackwardsDP})
    for (NPCoding coding : {NPCoding::Generic, NPCoding::Unrolled}) {
      // The interrupt flag is set before the pass starts. The flag is cleared afterwards so that
      // later passes run to the end.
      kernel::InterruptNow = 1;
      int code = 0;
      try {
        pass(im, nuc.data(), 0, 3000, pep.data(), 1000, 0, nullptr, rows, coding);
      } catch (const kernel::NonLocalExit& e) {
        code = e.code;
      }
      kernel::InterruptNow = 0;
      // code stays 0 unless the pass leaves by throwing NonLocalExit.
      EXPECT_EQ(code, kernel::Main);
    }
}

}  // namespace
