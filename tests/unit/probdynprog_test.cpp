// ProbDynProg on long profiles: the banded trace of 40000 positions (under
// the sanitizers too) gives back both profiles, and the score of the
// alignment it shows, recomputed here, is the maximum it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "seq/probdynprog.h"

using namespace seq;

namespace {

const std::string kAmino = "ARNDCQEGHILKMFPSTWYV";

// 0.95 on each residue of s, the rest spread over the other letters.
Profile profile(const std::string& s) {
  Profile p;
  p.len = static_cast<long>(s.size());
  p.width = 20;
  for (char c : s)
    for (char a : kAmino) p.p.push_back(a == c ? 0.95 : 0.05 / 19);
  return p;
}

double pair_score(const double* a, const double* b, const double* f) {
  double num = 0, sa = 0, sb = 0;
  for (int k = 0; k < 20; k++) {
    num += a[k] * b[k] * f[k];
    sa += a[k] * f[k];
    sb += b[k] * f[k];
  }
  return 10 * std::log10(num / (sa * sb));
}

std::string without_gaps(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '_') r += c;
  return r;
}

TEST(ProbDynProg, FortyThousandPositionsInANarrowBand) {
  std::mt19937 rng(40000);
  std::string a;
  for (int k = 0; k < 40000; k++) a += kAmino[rng() % 20];
  // b: a with a residue left out in the middle and a substitution every 997.
  std::string b = a.substr(0, 20000) + a.substr(20001);
  for (size_t k = 500; k < b.size(); k += 997) b[k] = b[k] == 'W' ? 'Y' : 'W';
  Profile A = profile(a), B = profile(b);
  std::vector<double> f(20, 0.05);
  ProbAlignment r = ProbDynProg(A, B, f.data(), 3, -12, -1, false);
  ASSERT_EQ(r.resA.size(), r.resB.size());
  ASSERT_EQ(r.resM.size(), r.resA.size());
  EXPECT_EQ(without_gaps(r.resA), a);
  EXPECT_EQ(without_gaps(r.resB), b);
  // The shown alignment, rescored: pairs, and gap runs at FixedDel + (len-1) IncDel.
  double score = 0;
  long i = 0, j = 0, gaps = 0;
  char open = 0;
  for (size_t k = 0; k < r.resA.size(); k++) {
    char here = r.resA[k] == '_' ? 'A' : r.resB[k] == '_' ? 'B' : 0;
    if (here != 0) score += here == open ? -1 : -12;
    gaps += here != 0 && here != open;
    open = here;
    if (here == 0) {
      score += pair_score(A.row(j), B.row(i), f.data());
      EXPECT_EQ(r.resM[k], r.resA[k] == r.resB[k] ? '|' : ' ') << k;
    }
    if (r.resA[k] != '_') j++;
    if (r.resB[k] != '_') i++;
  }
  EXPECT_EQ(gaps, 1);
  EXPECT_NEAR(score, r.max, 1e-9 * r.max);
}

}  // namespace
