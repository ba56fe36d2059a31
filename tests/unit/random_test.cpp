// The uniform stream against exact and extended-precision references, seeding,
// and the normal generator.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "math/random.h"

using namespace math;

namespace {

std::vector<double> draws(int seed, int count) {
  msrand(seed);
  std::vector<double> out(count);
  for (double& x : out) x = mrand();
  return out;
}

// The seeded state as integers in units of 2^-31.
std::vector<uint64_t> seeded_units(uint64_t seed) {
  std::vector<uint64_t> v(RANDSIZE);
  uint64_t x = seed;
  for (auto& e : v) e = x = (x * 65539 + 1) % (1ULL << 31);
  return v;
}

TEST(Random, SeedingFillsTheStateFromTheCongruence) {
  msrand(1);
  std::vector<uint64_t> want = seeded_units(1);
  EXPECT_EQ(want[0], 65540u);
  for (int i = 0; i < RANDSIZE; i++) EXPECT_EQ(rand_a[i], std::ldexp(static_cast<double>(want[i]), -31)) << i;
  EXPECT_EQ(randi, RANDSIZE - 1);
  // The 32-bit product wraps before the mask: the largest seed shows it.
  msrand(2147483647);
  uint32_t v = 2147483647u * 65539u + 1u;
  EXPECT_EQ(rand_a[0], std::ldexp(static_cast<double>(v & 0x7fffffffu), -31));
}

// While every term is a multiple of 2^-38 the sum is exact, so the first 67
// draws (whose lag-67 term is still a seeded value) are known exactly. This
// covers the first draw replacing element 0 and the 20th draw, the first to
// read a value the generator produced itself.
TEST(Random, FirstDrawsAfterSeedOneAreExact) {
  std::vector<uint64_t> seeded = seeded_units(1);
  std::vector<uint64_t> state(RANDSIZE);  // units of 2^-38
  for (int i = 0; i < RANDSIZE; i++) state[i] = seeded[i] << 7;
  std::vector<double> got = draws(1, 67);
  const uint64_t one = 1ULL << 38;
  for (int k = 0; k < 67; k++) {
    uint64_t a = state[k], b = state[(k + 109) % RANDSIZE], c = state[(k + 61) % RANDSIZE];
    ASSERT_EQ(c % 128, 0u);
    state[k] = (a + 32 * b + c / 128) % one;
    EXPECT_EQ(got[k], std::ldexp(static_cast<double>(state[k]), -38)) << "draw " << k;
  }
  EXPECT_EQ(rand_a[0], got[0]);
}

// Each draw equals frac(a + 32 b + c/128) of the state it is drawn from, to
// within one unit in the last place. The reference sums in quadruple precision,
// where the three terms add exactly unless one of them is below about 2^-55.
TEST(Random, DrawsAreTheFractionOfTheLaggedSum) {
  msrand(1);
  for (int n = 0; n < 3000; n++) {
    int k = (randi + 1) % RANDSIZE;
    __float128 s = static_cast<__float128>(rand_a[k]) + static_cast<__float128>(rand_a[(k + 109) % RANDSIZE]) * 32 +
                   static_cast<__float128>(rand_a[(k + 61) % RANDSIZE]) / 128;
    double want = static_cast<double>(s - static_cast<long long>(s));
    double got = mrand();
    ASSERT_LE(std::fabs(got - want), std::nextafter(want, 2.0) - want) << "draw " << n;
  }
}

TEST(Random, SeedsAndTheirNegativesGiveOneStream) {
  for (int s : {1, 7, 123456789, 2147483647}) EXPECT_EQ(draws(s, 500), draws(-s, 500)) << s;
  EXPECT_EQ(draws(42, 1000), draws(42, 1000));
  EXPECT_NE(draws(42, 10), draws(43, 10));
}

TEST(Random, UniformNumbersLieInTheUnitInterval) {
  msrand(3);
  double lo = 1, hi = 0, sum = 0;
  const int n = 1000000;
  for (int i = 0; i < n; i++) {
    double x = mrand();
    ASSERT_TRUE(x >= 0 && x < 1) << x;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
    sum += x;
  }
  EXPECT_LT(lo, 1e-4);
  EXPECT_GT(hi, 1 - 1e-4);
  EXPECT_NEAR(sum / n, 0.5, 0.002);
}

TEST(Random, NormalDeviatesComeInPolarPairs) {
  msrand(11);
  Normal_Rand_2 = 0;
  double x1, x2, w;
  do {
    x1 = 2 * mrand() - 1;
    x2 = 2 * mrand() - 1;
    w = x1 * x1 + x2 * x2;
  } while (w > 1 || w == 0);
  double y = std::sqrt(-2 * std::log(w) / w);
  msrand(11);
  EXPECT_EQ(Normal_Rand(), x2 * y);
  EXPECT_EQ(Normal_Rand(), x1 * y);
  EXPECT_EQ(Normal_Rand_2, 0);
}

TEST(Random, ReseedingKeepsAPendingDeviate) {
  msrand(5);
  Normal_Rand_2 = 0;
  double first = Normal_Rand();
  double kept = Normal_Rand_2;
  ASSERT_NE(kept, 0);
  msrand(5);
  EXPECT_EQ(Normal_Rand(), kept);
  EXPECT_EQ(Normal_Rand(), first);
}

TEST(Random, NormalDeviatesHaveUnitVariance) {
  msrand(9);
  Normal_Rand_2 = 0;
  const int n = 200000;
  double sum = 0, sq = 0;
  for (int i = 0; i < n; i++) {
    double z = Normal_Rand();
    ASSERT_TRUE(std::isfinite(z));
    sum += z;
    sq += z * z;
  }
  EXPECT_NEAR(sum / n, 0, 0.01);
  EXPECT_NEAR(sq / n, 1, 0.02);
}

}  // namespace
