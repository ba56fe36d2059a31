// Codon-level DNA alignment: the row passes against a brute-force reference
// written as explicit recursion over the 273 states, the local matches and
// the banded reconstruction checked by rescoring what they report, the
// scaling's refusals, and a 40,000-base sequence whose offsets pass 32767.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "codon_reference.h"
#include "gotoh_reference.h"
#include "kernel/records.h"
#include "seq/codon_dp.h"

using namespace seq;
using namespace codonref;
using testenv::random_sequence;
using testenv::run;

namespace {

// The test matrix: the committed codon counts at PAM 100.
const IntMatrix& test_matrix() {
  static IntMatrix im = [] {
    testenv::LoadAlignMatrices();
    run("ReadProgram('" PELMAR_SOURCE_DIR "/tests/lang/fixtures/codon_counts.pel'):");
    run("CodonDM := CreateOrigDayMatrix(CodonCounts, CodonFreqs, 100):");
    kernel::DayMatrixRec* dm = kernel::DM_of(kernel::NAMEVALUE(kernel::naminstall("CodonDM")));
    IntMatrix m{};
    EXPECT_TRUE(MakeIntMatrix64(dm->Simi(), dm->FixedDel, dm->IncDel, m));
    return m;
  }();
  return im;
}

std::vector<uint8_t> codes(const std::string& s) { return CodonBaseCodes(s.data(), static_cast<long>(s.size())); }

long len_of(const std::string& s) { return static_cast<long>(s.size()); }

const std::string kBasesWithXU = "ACGTACGTACGTUX";

TEST(Codon, SimpleDPEqualsTheReference) {
  const IntMatrix& im = test_matrix();
  std::mt19937 rng(18);
  // 2000 pairs of at most 15 bases, then longer ones over several tiles of rows.
  for (int trial = 0; trial < 2100; trial++) {
    const int most = trial < 2000 ? 15 : 40;
    const std::string xs = random_sequence(rng, kBasesWithXU, most), ys = random_sequence(rng, kBasesWithXU, most);
    const std::vector<uint8_t> x = codes(xs), y = codes(ys);
    CodonReference ref(x, y, im, false);
    long end[2] = {len_of(xs), len_of(ys)};
    const double score = SimpleDP(x.data(), len_of(xs), y.data(), len_of(ys), im, end, nullptr);
    const double fac = static_cast<double>(im.Factor);
    ASSERT_EQ(score, static_cast<double>(ref.T(len_of(xs), len_of(ys), Cost0).v) / fac) << xs << " / " << ys;
    // The greatest in-phase value of any cell, first in row order.
    int64_t best = 0;
    long bc = 0, br = 0;
    for (long r = 0; r <= len_of(ys); r++)
      for (long c = 0; c <= len_of(xs); c++)
        if (ref.T(c, r, Cost0).v > best) best = ref.T(c, r, Cost0).v, bc = c, br = r;
    long anywhere[2] = {-1, 0};
    ASSERT_EQ(SimpleDP(x.data(), len_of(xs), y.data(), len_of(ys), im, anywhere, nullptr),
              static_cast<double>(best) / fac);
    ASSERT_EQ(anywhere[0], bc);
    ASSERT_EQ(anywhere[1], br);
  }
}

// Sequences that share stretches: a random sequence and a mutated copy with
// a few bases inserted and deleted.
std::pair<std::string, std::string> related_pair(std::mt19937& rng, int maxlen) {
  std::string a = random_sequence(rng, "ACGTACGTACGTX", 3, maxlen);
  std::string b;
  for (char ch : a) {
    int roll = std::uniform_int_distribution<int>(0, 19)(rng);
    if (roll == 0) continue;
    if (roll == 1) b += "ACGT"[rng() % 4];
    b += roll == 2 ? "ACGT"[rng() % 4] : ch;
  }
  if (b.empty()) b = "A";
  return {a, b};
}

// Pairs of up to 15 bases, and longer related pairs whose matches run over
// several tiles of rows.
TEST(Codon, LocalMatchesEqualTheReference) {
  const IntMatrix& im = test_matrix();
  std::mt19937 rng(19);
  for (int trial = 0; trial < 700; trial++) {
    std::string xs, ys;
    if (trial < 500) {
      xs = random_sequence(rng, kBasesWithXU, 1, 15);
      ys = random_sequence(rng, kBasesWithXU, 1, 15);
    } else {
      std::tie(xs, ys) = related_pair(rng, 45);
    }
    const std::vector<uint8_t> x = codes(xs), y = codes(ys);
    CodonReference ref(x, y, im, true);
    for (double goal : {-1.0, 0.0, 5.0, 20.0}) {
      std::vector<CodonMatch> got = AllMatchesDP(x.data(), len_of(xs), y.data(), len_of(ys), im, goal, nullptr);
      std::vector<CodonMatch> want = reference_matches(ref, len_of(xs), len_of(ys), im, goal);
      ASSERT_EQ(got.size(), want.size()) << xs << " / " << ys << " goal " << goal;
      for (size_t k = 0; k < got.size(); k++) {
        ASSERT_EQ(got[k].cost, want[k].cost) << xs << " / " << ys << " goal " << goal << " match " << k;
        ASSERT_EQ(std::tie(got[k].fromx, got[k].tox, got[k].fromy, got[k].toy),
                  std::tie(want[k].fromx, want[k].tox, want[k].fromy, want[k].toy))
            << xs << " / " << ys << " goal " << goal << " match " << k;
      }
    }
  }
}

// Every match reported from a start is the best global alignment of its
// stretches, and the band around the diagonal rebuilds it with strings that
// rescore to the same value.
TEST(Codon, MatchesAndTheirReconstruction) {
  const IntMatrix& im = test_matrix();
  std::mt19937 rng(20);
  int reconstructed = 0;
  for (int trial = 0; trial < 300; trial++) {
    auto [xs, ys] = related_pair(rng, 60);
    const std::vector<uint8_t> x = codes(xs), y = codes(ys);
    for (double goal : {-1.0, 10.0}) {
      for (const CodonMatch& m : AllMatchesDP(x.data(), len_of(xs), y.data(), len_of(ys), im, goal, nullptr)) {
        const long lx = m.tox - m.fromx, ly = m.toy - m.fromy;
        ASSERT_TRUE(lx >= 0 && ly >= 0 && m.tox <= len_of(xs) && m.toy <= len_of(ys));
        if (goal >= 0) {
          ASSERT_GE(static_cast<double>(m.cost), goal * static_cast<double>(im.Factor));
        }
        long len[2] = {lx, ly};
        ASSERT_EQ(SimpleDP(x.data() + m.fromx, lx, y.data() + m.fromy, ly, im, len, nullptr),
                  static_cast<double>(m.cost) / static_cast<double>(im.Factor))
            << xs << " / " << ys;
        if (lx == 0 || ly == 0) continue;
        // The shorter along the columns, in a band wide enough for all.
        const bool swap = ly < lx;
        const std::string sx = (swap ? ys : xs).substr(swap ? m.fromy : m.fromx, std::min(lx, ly));
        const std::string sy = (swap ? xs : ys).substr(swap ? m.fromx : m.fromy, std::max(lx, ly));
        const std::vector<uint8_t> cx = codes(sx), cy = codes(sy);
        SprintBand band(len_of(sx), len_of(sy), len_of(sx));
        ASSERT_EQ(DoBaseSprint(cx.data(), len_of(sx), cy.data(), len_of(sy), len_of(sx), im, band, nullptr), m.cost);
        std::string a1, a2;
        ASSERT_TRUE(EncodeBaseSprint(sx.data(), len_of(sx), sy.data(), len_of(sy), band, a1, a2));
        ASSERT_EQ(a1.size(), a2.size());
        ASSERT_EQ(rescore(a1, a2, sx, sy, im), m.cost) << a1 << "\n" << a2;
        reconstructed++;
      }
    }
  }
  EXPECT_GT(reconstructed, 300);
}

// A narrow band finds no more than the whole matrix, and what it finds it
// rebuilds; gaps of three bases beside one or two of the other sequence
// show as cut codons.
TEST(Codon, BandsAndCutCodons) {
  const IntMatrix& im = test_matrix();
  std::mt19937 rng(21);
  int cut = 0;
  for (int trial = 0; trial < 300; trial++) {
    std::string sx = random_sequence(rng, "ACGT", 6, 40), sy = sx;
    // Delete three bases and insert one or two elsewhere.
    size_t at = rng() % (sx.size() - 3);
    sy.erase(at, 3);
    sy.insert(rng() % sy.size(), std::string(1 + rng() % 2, 'G'));
    if (sy.size() < sx.size()) std::swap(sx, sy);
    const std::vector<uint8_t> cx = codes(sx), cy = codes(sy);
    long whole[2] = {len_of(sx), len_of(sy)};
    const double global = SimpleDP(cx.data(), len_of(sx), cy.data(), len_of(sy), im, whole, nullptr);
    for (long w : {1L, 2L, 4L, len_of(sx)}) {
      SprintBand band(len_of(sx), len_of(sy), w);
      int64_t cost = DoBaseSprint(cx.data(), len_of(sx), cy.data(), len_of(sy), w, im, band, nullptr);
      ASSERT_LE(static_cast<double>(cost) / static_cast<double>(im.Factor), global);
      if (cost == CODON_MIN) continue;
      std::string a1, a2;
      ASSERT_TRUE(EncodeBaseSprint(sx.data(), len_of(sx), sy.data(), len_of(sy), band, a1, a2));
      ASSERT_EQ(rescore(a1, a2, sx, sy, im), cost) << a1 << "\n" << a2;
      if (a1.find('-') != std::string::npos || a2.find('-') != std::string::npos) cut++;
      if (w == len_of(sx)) {
        ASSERT_EQ(static_cast<double>(cost) / static_cast<double>(im.Factor), global);
      }
    }
  }
  EXPECT_GT(cut, 0);
}

// An interrupt must be able to stop each pass within one long row: every
// pass polls while it works along the columns, and what the poll raises
// ends the pass.
int polls = 0;
void count_poll() { polls++; }
struct Stop {};
void stop_at_third_poll() {
  if (++polls == 3) throw Stop{};
}

TEST(Codon, PassesPollWithinLongRows) {
  const IntMatrix& im = test_matrix();
  std::mt19937 rng(23);
  const std::string xs = random_sequence(rng, "ACGT", 6000, 6000), ys = random_sequence(rng, "ACGT", 4, 4);
  const std::vector<uint8_t> x = codes(xs), y = codes(ys);
  const long lx = len_of(xs), ly = len_of(ys);
  const std::function<void(PollFn)> passes[] = {
      [&](PollFn poll) {
        long len[2] = {lx, ly};
        SimpleDP(x.data(), lx, y.data(), ly, im, len, poll);
      },
      [&](PollFn poll) { AllMatchesDP(x.data(), lx, y.data(), ly, im, 0.0, poll); },
      [&](PollFn poll) {
        // The shorter sequence along the columns, as the reconstruction runs.
        SprintBand band(ly, lx, 2);
        DoBaseSprint(y.data(), ly, x.data(), lx, 2, im, band, poll);
      },
  };
  for (const auto& pass : passes) {
    polls = 0;
    pass(count_poll);
    EXPECT_GE(polls, 6000 / 256);
    polls = 0;
    EXPECT_THROW(pass(stop_at_third_poll), Stop);
  }
}

TEST(Codon, ScalingAndItsRefusals) {
  std::vector<double> simi(64 * 64, -1.0);
  for (int i = 0; i < 64; i++) simi[i * 64 + i] = 12.0;
  IntMatrix im{};
  ASSERT_TRUE(MakeIntMatrix64(simi.data(), -6.0, -0.5, im));
  // M = max(6, 12 / 3) = 6.
  EXPECT_EQ(im.Factor, static_cast<int64_t>(std::floor(1073741823.5 / (6.0 * 25000))));
  EXPECT_EQ(im.FixedDel, -6 * im.Factor);
  EXPECT_EQ(im.similarity[5][5], 12 * im.Factor);
  EXPECT_EQ(im.similarity[5][6], -im.Factor);
  // Gap costs of a gap-cost procedure (0), no scale at all, a scale below 1.
  EXPECT_FALSE(MakeIntMatrix64(simi.data(), 0.0, 0.0, im));
  std::vector<double> zero(64 * 64, 0.0);
  EXPECT_FALSE(MakeIntMatrix64(zero.data(), 0.0, 0.0, im));
  EXPECT_FALSE(MakeIntMatrix64(simi.data(), -43000.0, -1.0, im));
  EXPECT_TRUE(MakeIntMatrix64(simi.data(), -42949.0, -1.0, im));
  // An entry that scales beyond 32 bits.
  std::vector<double> wild = simi;
  wild[1] = 1e12;
  EXPECT_FALSE(MakeIntMatrix64(wild.data(), -6.0, -0.5, im));
}

// A 40,000-base sequence holding a copy of a 300-base one past base 32767:
// the match reports the copy's offsets, and a global pass with gap costs
// near M (which would leave states at minus infinity below -2^31 in 32 bits)
// stays between the scores of two alignments it must beat or cannot beat.
TEST(Codon, LongSequenceOffsetsAndCosts) {
  const IntMatrix& base = test_matrix();
  std::mt19937 rng(22);
  std::string longseq = random_sequence(rng, "ACGT", 40000, 40000);
  const std::string shortseq = random_sequence(rng, "ACGT", 300, 300);
  const long at = 35001;
  longseq.replace(static_cast<size_t>(at), 300, shortseq);
  const std::vector<uint8_t> cl = codes(longseq), cs = codes(shortseq);

  // Above what the copy reaches in either of the other two frames.
  std::vector<CodonMatch> ms = AllMatchesDP(cs.data(), 300, cl.data(), 40000, base, 1380, nullptr);
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].fromx, 0);
  EXPECT_EQ(ms[0].tox, 300);
  EXPECT_EQ(ms[0].fromy, at);
  EXPECT_EQ(ms[0].toy, at + 300);

  IntMatrix im = base;
  const int64_t M = im.Factor * 21;  // the test matrix's |FixedDel| is about 21.8
  im.FixedDel = -M;
  im.IncDel = -M + 1;
  long len[2] = {40000, 300};
  const double score = BaseDynProgr(cl.data(), 40000, cs.data(), 300, im, len, nullptr);
  int64_t self = 0;
  for (int k = 0; k < 300; k += 3) {
    int codon = 16 * cs[k] + 4 * cs[k + 1] + cs[k + 2];
    self += im.similarity[codon][codon];
  }
  auto gap = [&](int64_t n) { return im.FixedDel + (n - 1) * im.IncDel; };
  const double fac = static_cast<double>(im.Factor);
  EXPECT_GE(score, static_cast<double>(self + gap(at) + gap(40000 - at - 300)) / fac);
  // At most 100 codon pairs, none above the matrix's largest score.
  int64_t top = 0;
  for (const auto& row : im.similarity) top = std::max(top, *std::max_element(row, row + 64));
  EXPECT_LE(score, static_cast<double>(100 * top) / fac);
}

}  // namespace
