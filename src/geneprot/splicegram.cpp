// k-gram coding of a DNA sequence with its margins, and the site and
// region scores over the codes.
#include "splicegram.h"

#include <algorithm>
#include <cmath>

#include "kernel/errors.h"
#include "seq/alphabet.h"

namespace geneprot {

namespace {

bool is_base(char c) { return seq::BasetoPos[static_cast<unsigned char>(c)] >= 0; }

// The code of a base inside a k-gram: A C G T 0 to 3; U, X and any other
// character count as A.
int gram_code(char c) {
  int b = seq::BasetoPos[static_cast<unsigned char>(c)];
  return b >= 0 && b <= 3 ? b : 0;
}

}  // namespace

KGramCodes GetkGram(const char* textBegin, const char* textEnd, const char* s, long len, long left, long right,
                    int k) {
  KGramCodes out;
  left = std::max(0L, std::min<long>(left, s - textBegin));
  right = std::max(0L, std::min<long>(right, textEnd - (s + len)));
  long a = 0, b = 0;
  while (a < left && is_base(s[-a - 1])) a++;
  while (b < right && is_base(s[len + b])) b++;
  const long L = a + len + b;
  if (L > MAXGRAMLEN) kernel::userrorf("Sequence is longer than %ld bases", MAXGRAMLEN);
  out.leftExtend = a;
  out.extendLen = L;
  if (L < k) return out;
  out.gram.resize(static_cast<size_t>(L - k + 1));
  const char* x = s - a;
  const uint64_t mask = (uint64_t{1} << (2 * k)) - 1;
  uint64_t g = 0;
  for (long t = 0; t < L; t++) {
    g = ((g << 2) & mask) + static_cast<uint64_t>(gram_code(x[t]));
    if (t >= k - 1) out.gram[static_cast<size_t>(t - k + 1)] = static_cast<int64_t>(g) + 1;
  }
  return out;
}

int GramLength(long m) {
  int k = 0;
  for (long size = 1; size < m; size *= 4) k++;
  return k;
}

double logit(double L) {
  const double tenL = std::exp(L * std::log(10.0));
  // Where 10^L overflows, log10(10^L + 1) is L to the last bit.
  if (tenL == HUGE_VAL) return 0.0;
  return 10 * (L - std::log10(tenL + 1));
}

std::vector<double> GramRegionScore(const KGramCodes& codes, long n, int k, const double* probI, const double* probE,
                                    long p, double prior) {
  std::vector<double> out(static_cast<size_t>(n));
  const long a = codes.leftExtend, lastStart = codes.extendLen - k;
  const int64_t* gram = codes.gram.data();
  double sumI = 0, sumE = 0;
  long refFrom = -2, refTo = -2;  // the window the sums belong to
  for (long i = 1; i <= n; i++) {
    const long from = std::max(0L, a - 1 - p + i), to = std::min(a - 1 + p + i, lastStart);
    double& score = out[static_cast<size_t>(i - 1)];
    if (from > to) {
      score = logit(prior);
      continue;
    }
    if (from == refFrom + 1 && to == refTo + 1) {
      sumI += probI[gram[to] - 1] - probI[gram[from - 1] - 1];
      sumE += probE[gram[to] - 1] - probE[gram[from - 1] - 1];
    } else {
      sumI = sumE = 0;
      for (long t = from; t <= to; t++) {
        sumI += probI[gram[t] - 1];
        sumE += probE[gram[t] - 1];
      }
    }
    refFrom = from;
    refTo = to;
    score = logit(prior + std::log10(sumI / sumE));
  }
  return out;
}

std::vector<double> GramSiteScore(const KGramCodes& codes, long n, int k, const std::vector<const double*>& rows,
                                  long left, double prior) {
  std::vector<double> out(static_cast<size_t>(n));
  const long r = static_cast<long>(rows.size()), a = codes.leftExtend, L = codes.extendLen;
  const int64_t* gram = codes.gram.data();
  for (long i = 1; i <= n; i++) {
    const long g0 = a - left - 1 + i;  // the extended position of the site's first base
    const long first = std::max(1L, 1 - g0), last = std::min(r, L - g0 - k + 1);
    double sum = 0;
    for (long j = first; j <= last; j++) sum += rows[static_cast<size_t>(j - 1)][gram[g0 + j - 1] - 1];
    out[static_cast<size_t>(i - 1)] = logit(prior + sum);
  }
  return out;
}

}  // namespace geneprot
