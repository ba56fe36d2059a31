// Codon-level DNA alignment: the row passes against a brute-force reference
// written as explicit recursion over the 273 states, the local matches and
// the banded reconstruction checked by rescoring what they report, the
// scaling's refusals, and a 40,000-base sequence whose offsets pass 32767.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gotoh_reference.h"
#include "kernel/records.h"
#include "seq/codon_dp.h"

using namespace seq;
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

// The recurrences of the codon passes, each value a function of its cell and
// state computed by recursion with a memo, in the plainest form: T the value
// of a state, H and V the gap values along a row and down a column, EX and
// EY the whole-codon gaps. In the local form each value carries the cell
// its match starts from, ties broken as the passes break them.
class CodonReference {
 public:
  struct Value {
    int64_t v;
    uint64_t start;
  };
  static constexpr uint64_t kNoStart = UINT64_MAX;

  CodonReference(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y, const IntMatrix& im, bool local)
      : x_(x), y_(y), im_(im), local_(local), nx_(static_cast<long>(x.size())), ny_(static_cast<long>(y.size())) {
    const size_t cells = static_cast<size_t>((nx_ + 1) * (ny_ + 1));
    for (auto* m : {&T_, &H_, &V_}) m->assign(cells * TotCosts, kUnknown);
    for (auto* m : {&EX_, &EY_}) m->assign(cells, kUnknown);
  }

  static uint64_t code(long c, long r) { return static_cast<uint64_t>(r) << 32 | static_cast<uint64_t>(c); }

  Value T(long c, long r, int s) {
    Value& memo = T_[index(c, r) * TotCosts + s];
    if (memo.v != kUnknown.v) return memo;
    const int64_t F = im_.FixedDel, I = im_.IncDel;
    if (c == 0 || r == 0) {
      const long k = c + r;
      if (s != Cost0) return memo = Value{CODON_MIN, kNoStart};
      return memo = Value{local_ || k == 0 ? 0 : F + (k - 1) * I, code(c, r)};
    }
    const Value h = H(c, r, s), vg = V(c, r, s);
    Value v = vg.v > h.v ? vg : h;
    auto offer = [&v](Value w) {
      if (w.v > v.v) v = w;
    };
    const int a = x_[c - 1], b = y_[r - 1];
    if (a < 4 && b < 4) {
      const int p = 4 * b + a;
      if (s == Cost1 + p) offer(T(c - 1, r - 1, Cost0));
      if (s >= Cost2 && (s - Cost2) % 16 == p) offer(T(c - 1, r - 1, Cost1 + (s - Cost2) / 16));
      if (s == Cost0) {
        Value best{CODON_MIN, kNoStart};
        for (int p1 = 0; p1 < 16; p1++)
          for (int p2 = 0; p2 < 16; p2++) {
            int cx = 16 * (p1 & 3) + 4 * (p2 & 3) + a, cy = 16 * (p1 >> 2) + 4 * (p2 >> 2) + b;
            Value d = T(c - 1, r - 1, Cost2 + 16 * p1 + p2);
            if (d.v + im_.similarity[cx][cy] > best.v) best = Value{d.v + im_.similarity[cx][cy], d.start};
          }
        offer(best);
      }
    } else if (s == Cost0) {
      Value best{CODON_MIN, kNoStart};
      for (int k = 0; k < 256; k++) {
        Value d = T(c - 1, r - 1, Cost2 + k);
        if (d.v > best.v) best = d;
      }
      offer(best);
    }
    if (s == Cost0) {
      auto less = [](Value e, int64_t cost) { return Value{e.v - cost, e.start}; };
      offer(less(EX(r - 1, c), I));
      if (r >= 2) offer(less(EX(r - 2, c), 2 * I));
      offer(less(EY(r, c - 1), I));
      if (c >= 2) offer(less(EY(r, c - 2), 2 * I));
      if (local_ && v.v < 0) v = Value{0, code(c, r)};
    }
    return memo = v;
  }

 private:
  static constexpr Value kUnknown{INT64_MAX, 0};
  size_t index(long c, long r) const { return static_cast<size_t>(r * (nx_ + 1) + c); }

  // A gap that opens from `from` unless extending `running` does as well.
  static Value gap(Value from, Value running, int64_t F, int64_t I) {
    return running.v + I >= from.v + F ? Value{running.v + I, running.start} : Value{from.v + F, from.start};
  }
  Value H(long c, long r, int s) {
    if (c == 0) return Value{CODON_MIN, kNoStart};
    Value& memo = H_[index(c, r) * TotCosts + s];
    if (memo.v == kUnknown.v) memo = gap(T(c - 1, r, s), H(c - 1, r, s), im_.FixedDel, im_.IncDel);
    return memo;
  }
  Value V(long c, long r, int s) {
    if (r == 0) return Value{CODON_MIN, kNoStart};
    Value& memo = V_[index(c, r) * TotCosts + s];
    if (memo.v == kUnknown.v) memo = gap(T(c, r - 1, s), V(c, r - 1, s), im_.FixedDel, im_.IncDel);
    return memo;
  }
  Value EX(long r, long c) {
    if (c < 3) return Value{CODON_MIN, kNoStart};
    Value& memo = EX_[index(c, r)];
    if (memo.v == kUnknown.v) {
      memo = gap(T(c - 3, r, Cost0), EX(r, c - 3), im_.FixedDel, im_.IncDel);
      memo.v += 2 * im_.IncDel;
    }
    return memo;
  }
  Value EY(long r, long c) {
    if (r < 3) return Value{CODON_MIN, kNoStart};
    Value& memo = EY_[index(c, r)];
    if (memo.v == kUnknown.v) {
      memo = gap(T(c, r - 3, Cost0), EY(r - 3, c), im_.FixedDel, im_.IncDel);
      memo.v += 2 * im_.IncDel;
    }
    return memo;
  }

  const std::vector<uint8_t>&x_, &y_;
  const IntMatrix& im_;
  bool local_;
  long nx_, ny_;
  std::vector<Value> T_, H_, V_, EX_, EY_;
};

// The local matches as the cells define them, taken row by row: a start
// becomes a match where one of its cells first reaches the threshold (the
// goal, or with goal < 0 a threshold that rises to every new best value),
// and keeps the first cell with its best value.
std::vector<CodonMatch> reference_matches(CodonReference& ref, long nx, long ny, const IntMatrix& im, double goal) {
  const bool best_only = goal < 0;
  int64_t threshold = best_only ? 0 : static_cast<int64_t>(std::rint(goal * static_cast<double>(im.Factor)));
  std::vector<CodonMatch> made;
  std::map<uint64_t, size_t> of_start;
  for (long r = 1; r <= ny; r++)
    for (long c = 1; c <= nx; c++) {
      const CodonReference::Value v = ref.T(c, r, Cost0);
      if (v.v < threshold) continue;
      auto [it, fresh] = of_start.try_emplace(v.start, made.size());
      const int32_t sc = static_cast<int32_t>(v.start & 0xFFFFFFFF), sr = static_cast<int32_t>(v.start >> 32);
      if (fresh) made.push_back(CodonMatch{0, sc, sc, sr, sr});
      CodonMatch& m = made[it->second];
      if (v.v > m.cost) m = CodonMatch{v.v, sc, static_cast<int32_t>(c), sr, static_cast<int32_t>(r)};
      if (best_only) threshold = std::max(threshold, v.v);
    }
  if (!best_only || made.empty()) return made;
  for (const CodonMatch& m : made)
    if (m.cost == threshold) return {m};
  return {};
}

// The scaled score of two aligned strings read as the codon passes read
// them: base pairs grouped three by three into codon pairs (an X only in
// the third), every run of "_" one gap, and "-" marking the unscored part of
// a codon that a whole-codon gap cuts, the one or two bases beside it free.
// Also checks that the strings hold the two sequences.
int64_t rescore(const std::string& s1, const std::string& s2, const std::string& x, const std::string& y,
                const IntMatrix& im) {
  std::string gx, gy;
  for (size_t j = 0; j < s1.size(); j++) {
    if (s1[j] != '_' && s1[j] != '-') gx += s1[j];
    if (s2[j] != '_' && s2[j] != '-') gy += s2[j];
  }
  EXPECT_EQ(gx, x);
  EXPECT_EQ(gy, y);
  int64_t total = 0;
  int run_side = 0;  // 1: x against gaps, 2: y against gaps
  long run_len = 0;
  auto close_run = [&] {
    if (run_side != 0) total += im.FixedDel + (run_len - 1) * im.IncDel;
    run_side = 0;
    run_len = 0;
  };
  auto extend_run = [&](int side) {
    if (run_side != side) close_run();
    run_side = side;
    run_len++;
  };
  std::vector<std::pair<int, int>> pending;
  for (size_t j = 0; j < s1.size(); j++) {
    if (s1[j] == '-' || s2[j] == '-') {
      EXPECT_TRUE(pending.empty()) << "a cut codon inside a codon pair";
      const int side = s2[j] == '-' ? 1 : 2;
      long cut = 0;
      while (j < s1.size() && (side == 1 ? s2[j] : s1[j]) == '-') extend_run(side), cut++, j++;
      close_run();
      j += static_cast<size_t>(3 - cut) - 1;  // the free bases beside the cut
      continue;
    }
    if (s2[j] == '_') {
      extend_run(1);
      continue;
    }
    if (s1[j] == '_') {
      extend_run(2);
      continue;
    }
    close_run();
    pending.emplace_back(CodonBaseCode(s1[j]), CodonBaseCode(s2[j]));
    if (pending.size() < 3) {
      EXPECT_TRUE(pending.back().first < 4 && pending.back().second < 4) << "an X that does not end a codon";
      continue;
    }
    const auto& [a3, b3] = pending[2];
    if (a3 < 4 && b3 < 4) {
      int cx = 16 * pending[0].first + 4 * pending[1].first + a3;
      int cy = 16 * pending[0].second + 4 * pending[1].second + b3;
      total += im.similarity[cx][cy];
    }
    pending.clear();
  }
  close_run();
  EXPECT_TRUE(pending.empty()) << "a codon pair left open";
  return total;
}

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
