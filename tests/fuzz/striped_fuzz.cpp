// Fuzz target: the striped kernels under any matrix, gap costs and bound.
// Every variant this machine runs must give the scalar emulation's score and
// cell count bit for bit, and the integer kernels never a score below the
// exact local score. The input: element, bound, gap costs, a matrix of up to
// 6 residues whose entries span tiny, ordinary and huge values, then the two
// sequences (one byte a residue, a 0xFF byte between them).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "seq/striped.h"

using namespace seq;

namespace {

// A value of a byte: 0, ordinary scores, fractions, and magnitudes far
// beyond every element's range, either sign.
double spread(uint8_t b) {
  static const double kScale[] = {1, 0.25, 3, 17, 1e3, 1e6, 1e-3, 40};
  double v = (b & 31) * kScale[(b >> 5) & 7] / 4;
  return b & 16 ? -v : v;
}

double exact_local(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const ScoreMatrix& m) {
  const size_t n2 = b.size();
  std::vector<double> H(n2 + 1, 0), E(n2 + 1, -INFINITY);
  double best = 0;
  for (uint8_t r : a) {
    double diag = 0, F = -INFINITY;
    for (size_t j = 1; j <= n2; j++) {
      E[j] = std::fmax(E[j] + m.IncDel, H[j] + m.FixedDel);
      F = std::fmax(F + m.IncDel, H[j - 1] + m.FixedDel);
      double h = std::fmax(std::fmax(diag + m.simi[r * m.dim + b[j - 1]], 0.0), std::fmax(E[j], F));
      diag = H[j];
      H[j] = h;
      best = std::fmax(best, h);
    }
  }
  return best;
}

}  // namespace

// A seed: the header bytes, a dim x dim matrix scoring match on the diagonal
// and mismatch elsewhere, and two sequences.
std::string seed(uint8_t element, uint8_t bound, uint8_t open, uint8_t incr, int dim, uint8_t match,
                 uint8_t mismatch, const std::string& a, const std::string& b) {
  std::string s = {static_cast<char>(element), static_cast<char>(bound), static_cast<char>(open),
                   static_cast<char>(incr), static_cast<char>(dim - 1)};
  for (int i = 0; i < dim; i++)
    for (int j = 0; j < dim; j++) s += static_cast<char>(i == j ? match : mismatch);
  return s + a + '\xff' + b;
}

const std::vector<std::string>& FuzzSeeds() {
  // spread(): 0x14 is 5, 0x30 is -4, 0x28 is 10, 0x04 is 1, 0xb4 is -50 (x 0.25 scale).
  static const std::vector<std::string> seeds = {
      seed(1, 85, 0x28, 0x04, 4, 0x14, 0x30, std::string("\0\1\2\3\0\1\2\3\0\1", 10), std::string("\0\1\2\0\1\2\3", 7)),
      seed(0, 0, 0x28, 0x04, 3, 0x14, 0x30, std::string("\0\0\1\1\2\2\0\1\2", 9), std::string("\2\1\0\0\1\2", 6)),
      seed(2, 255, 0x04, 0x28, 2, 0x14, 0xb4, std::string("\0\1\0\1\1\0", 6), std::string("\1\1\0\0", 4))};
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const StripedElement element = static_cast<StripedElement>(data[0] % 3);
  const double bound = data[1] == 0 ? 0 : data[1] < 128 ? data[1] : data[1] == 255 ? 65535 : std::ldexp(1.0, data[1] - 160);
  const int dim = 1 + data[4] % 6;
  size_t at = 5;
  if (size < at + static_cast<size_t>(dim * dim)) return 0;
  std::vector<double> simi;
  for (int k = 0; k < dim * dim; k++) simi.push_back(spread(data[at++]));
  const ScoreMatrix m{simi.data(), dim, -std::fabs(spread(data[2])) - 0.01, -std::fabs(spread(data[3])) - 0.01};
  std::vector<uint8_t> a, b;
  bool second = false;
  for (; at < size && a.size() + b.size() < 600; at++) {
    if (data[at] == 0xFF) second = true;
    else (second ? b : a).push_back(static_cast<uint8_t>(data[at] % dim));
  }

  StripedResult want{};
  for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::SSE2, SimdLevel::AVX2, SimdLevel::AVX512}) {
    if (!SimdLevelAvailable(level)) continue;
    StripedProfile p;
    if (!BuildStripedProfile(p, element, level, a.data(), static_cast<long>(a.size()), m, bound)) return 0;
    StripedWork w;
    StripedResult r = StripedLocalScore(p, b.data(), static_cast<long>(b.size()), DBL_MAX, w);
    if (level == SimdLevel::Scalar) {
      want = r;
      // Never below the exact score (the double recurrence rounds as well).
      double exact = exact_local(a, b, m);
      if (element != StripedElement::Float && r.score < exact - 1e-9 * std::fmax(1.0, std::fabs(exact))) std::abort();
    } else if (std::memcmp(&r.score, &want.score, sizeof r.score) != 0 || r.cells != want.cells) {
      std::abort();
    }
  }
  return 0;
}
