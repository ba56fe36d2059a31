// Fuzz target: the codon passes under any 64 x 64 matrix and gap costs that
// the scaling accepts, with scores from zero to the edge of the scale. The
// global score, the local matches and their starts must equal the
// brute-force reference; every match must be the global score of its
// stretches, rebuilt by the band of the reconstruction into strings that
// rescore to it; a narrower band never finds more. The input: gap costs, the
// diagonal and the other scores, a goal, up to 8 single scores (codon,
// codon, value), then the two sequences (one byte a base, a 0xFF byte
// between them).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../unit/codon_reference.h"

using namespace codonref;

namespace {

// A value of a byte: 0, ordinary scores, fractions, and magnitudes up to
// where the scale refuses the matrix, either sign.
double spread(uint8_t b) {
  static const double kScale[] = {1, 0.25, 3, 17, 1e3, 1e4, 1e-3, 40};
  double v = (b & 15) * kScale[(b >> 4) & 7];
  return b & 128 ? -v : v;
}

constexpr size_t kHeader = 5, kSingles = 8;
constexpr size_t kMostBases = 18;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_band(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y, const std::string& sx,
                const std::string& sy, long w, const IntMatrix& im, int64_t global) {
  const long lx = static_cast<long>(x.size()), ly = static_cast<long>(y.size());
  SprintBand band(lx, ly, w);
  const int64_t cost = DoBaseSprint(x.data(), lx, y.data(), ly, w, im, band, nullptr);
  check(cost <= global);
  if (w >= lx) check(cost == global);
  if (cost == CODON_MIN) return;
  std::string a1, a2;
  if (!EncodeBaseSprint(sx.data(), lx, sy.data(), ly, band, a1, a2)) return;
  check(rescore(a1, a2, sx, sy, im) == cost);
}

}  // namespace

std::string seed(uint8_t fixed, uint8_t inc, uint8_t diagonal, uint8_t other, uint8_t goal, const std::string& x,
                 const std::string& y) {
  std::string s = {static_cast<char>(fixed), static_cast<char>(inc), static_cast<char>(diagonal),
                   static_cast<char>(other), static_cast<char>(goal)};
  s += std::string(3 * kSingles, '\0');
  for (char c : x) s += static_cast<char>(std::string("ACGTX").find(c));
  s += '\xff';
  for (char c : y) s += static_cast<char>(std::string("ACGTX").find(c));
  return s;
}

const std::vector<std::string>& FuzzSeeds() {
  // spread(): 0x0a is 10, 0x01 is 1, 0x1c is 3, 0x81 is -1; 0x5c (12e4) and
  // 0x54 (4e4) leave a scale of 1.
  static const std::vector<std::string> seeds = {
      seed(0x0a, 0x01, 0x1c, 0x81, 0x0a, "ATGGCTAAAGGTCCT", "ATGGCTAAGGTCCT"),
      seed(0x0a, 0x01, 0x5c, 0x81, 0x00, "ATGXCTAAAGGT", "ATGGCTXAAGGTC"),
      seed(0x54, 0x54, 0x1c, 0x00, 0x1c, "ACGTACGTAC", "ACGACGTTAC")};
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader + 3 * kSingles) return 0;
  std::vector<double> simi(64 * 64, spread(data[3]));
  for (int i = 0; i < 64; i++) simi[i * 64 + i] = spread(data[2]);
  for (size_t k = 0; k < kSingles; k++) {
    const uint8_t* t = data + kHeader + 3 * k;
    simi[(t[0] % 64) * 64 + t[1] % 64] = simi[(t[1] % 64) * 64 + t[0] % 64] = spread(t[2]);
  }
  IntMatrix im{};
  if (!MakeIntMatrix64(simi.data(), -std::fabs(spread(data[0])), -std::fabs(spread(data[1])), im)) return 0;
  const double goal = data[4] & 128 ? -1 : spread(data[4]);

  std::string sx, sy;
  bool second = false;
  for (size_t at = kHeader + 3 * kSingles; at < size; at++) {
    if (data[at] == 0xFF) second = true;
    else if ((second ? sy : sx).size() < kMostBases) (second ? sy : sx) += "ACGTX"[data[at] % 5];
  }
  const long lx = static_cast<long>(sx.size()), ly = static_cast<long>(sy.size());
  const std::vector<uint8_t> x = CodonBaseCodes(sx.data(), lx), y = CodonBaseCodes(sy.data(), ly);

  CodonReference global(x, y, im, false);
  long ends[2] = {lx, ly};
  check(SimpleDP(x.data(), lx, y.data(), ly, im, ends, nullptr) ==
        static_cast<double>(global.T(lx, ly, Cost0).v) / static_cast<double>(im.Factor));

  CodonReference local(x, y, im, true);
  const std::vector<CodonMatch> got = AllMatchesDP(x.data(), lx, y.data(), ly, im, goal, nullptr);
  const std::vector<CodonMatch> want = reference_matches(local, lx, ly, im, goal);
  check(got.size() == want.size());
  for (size_t k = 0; k < got.size(); k++) {
    const CodonMatch &g = got[k], &w = want[k];
    check(g.cost == w.cost && g.fromx == w.fromx && g.tox == w.tox && g.fromy == w.fromy && g.toy == w.toy);
  }

  for (const CodonMatch& m : got) {
    const long mx = m.tox - m.fromx, my = m.toy - m.fromy;
    long len[2] = {mx, my};
    check(SimpleDP(x.data() + m.fromx, mx, y.data() + m.fromy, my, im, len, nullptr) ==
          static_cast<double>(m.cost) / static_cast<double>(im.Factor));
    if (mx == 0 || my == 0) continue;
    // The shorter stretch along the columns, as the reconstruction takes it.
    const bool swap = my < mx;
    const std::string bx = swap ? sy.substr(m.fromy, my) : sx.substr(m.fromx, mx);
    const std::string by = swap ? sx.substr(m.fromx, mx) : sy.substr(m.fromy, my);
    const std::vector<uint8_t> cx = CodonBaseCodes(bx.data(), static_cast<long>(bx.size()));
    const std::vector<uint8_t> cy = CodonBaseCodes(by.data(), static_cast<long>(by.size()));
    for (long w : {1L, 2L, static_cast<long>(bx.size())}) check_band(cx, cy, bx, by, w, im, m.cost);
  }
  return 0;
}
