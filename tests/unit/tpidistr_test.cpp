// The distribution of changes over groups: the closed form of the state
// count against counting, every size tuple up to ten objects against all
// distinct arrangements, two groups against the closed-form distribution of
// runs, and the interrupt.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "algo/tpidistr.h"
#include "kernel/session.h"
#include "kernel/workstore.h"
#include "kernel_env.h"

namespace {

using algo::TPIDistr;
using algo::TPIStateCount;

// The distribution for sizes m (sorted ascending).
std::vector<double> distribution(const long m[4]) {
  std::vector<double> d(static_cast<size_t>(m[0] + m[1] + m[2] + m[3]));
  EXPECT_TRUE(TPIDistr(m, 0, d.data()));
  EXPECT_FALSE(kernel::WSHeld());
  return d;
}

// The exact distribution, by counting the changes of every distinct
// arrangement of the objects.
std::vector<double> by_arrangements(const long m[4]) {
  std::vector<int> objects;
  for (int g = 0; g < 4; g++) objects.insert(objects.end(), static_cast<size_t>(m[g]), g);
  std::vector<double> count(objects.size(), 0);
  double total = 0;
  do {
    int changes = 0;
    for (size_t i = 1; i < objects.size(); i++) changes += objects[i] != objects[i - 1];
    count[static_cast<size_t>(changes)]++;
    total++;
  } while (std::next_permutation(objects.begin(), objects.end()));
  for (double& c : count) c /= total;
  return count;
}

double binomial(long n, long k) {
  if (k < 0 || k > n) return 0;
  double b = 1;
  for (long i = 1; i <= k; i++) b = b * static_cast<double>(n - k + i) / static_cast<double>(i);
  return b;
}

TEST(TPIDistr, StateCountIsTheNumberOfSortedTuples) {
  for (long a = 0; a <= 4; a++)
    for (long b = a; b <= 5; b++)
      for (long c = b; c <= 6; c++)
        for (long d = c; d <= 7; d++) {
          long m[4] = {a, b, c, d};
          long tuples = 0;
          for (long i1 = 0; i1 <= a; i1++)
            for (long i2 = i1; i2 <= b; i2++)
              for (long i3 = i2; i3 <= c; i3++) tuples += d - i3 + 1;
          EXPECT_EQ(TPIStateCount(m), static_cast<double>(tuples)) << a << b << c << d;
        }
}

TEST(TPIDistr, ListedCasesWithinRoundingOfTheExactFractions) {
  struct Case {
    long m[4];
    std::vector<double> p;
  };
  const Case cases[] = {
      {{0, 0, 1, 1}, {0, 1}},
      {{0, 0, 1, 2}, {0, 2.0 / 3, 1.0 / 3}},
      {{0, 0, 2, 2}, {0, 1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {{0, 0, 3, 3}, {0, 1.0 / 10, 1.0 / 5, 2.0 / 5, 1.0 / 5, 1.0 / 10}},
      {{0, 1, 1, 1}, {0, 0, 1}},
      {{0, 1, 1, 2}, {0, 0, 1.0 / 2, 1.0 / 2}},
      {{1, 1, 1, 1}, {0, 0, 0, 1}},
      {{1, 1, 2, 2}, {0, 0, 0, 2.0 / 15, 2.0 / 5, 7.0 / 15}},
  };
  for (const Case& c : cases) {
    std::vector<double> d = distribution(c.m);
    ASSERT_EQ(d.size(), c.p.size());
    for (size_t l = 0; l < d.size(); l++) EXPECT_NEAR(d[l], c.p[l], 1e-14) << c.m[0] << c.m[1] << c.m[2] << c.m[3] << " l=" << l;
  }
}

// Every tuple of up to four sizes with at least two non-empty groups and at
// most ten objects.
TEST(TPIDistr, EverySmallConfigurationMatchesAllArrangements) {
  int checked = 0;
  for (long a = 0; a <= 10; a++)
    for (long b = a; a + b <= 10; b++)
      for (long c = std::max(b, 1L); a + b + c <= 10; c++)
        for (long d = c; a + b + c + d <= 10; d++) {
          long m[4] = {a, b, c, d};
          std::vector<double> got = distribution(m), want = by_arrangements(m);
          ASSERT_EQ(got.size(), want.size());
          double sum = 0;
          for (size_t l = 0; l < got.size(); l++) {
            EXPECT_NEAR(got[l], want[l], 1e-14) << a << b << c << d << " l=" << l;
            sum += got[l];
          }
          EXPECT_NEAR(sum, 1, 1e-12);
          checked++;
        }
  EXPECT_EQ(checked, 83);
}

// Two groups of sizes a and b: l changes make l + 1 runs; with l + 1 = 2k
// runs, k of each group; with 2k + 1, k + 1 runs of one group and k of the other.
TEST(TPIDistr, TwoGroupsFollowTheRunsDistribution) {
  for (long a = 1; a <= 30; a += 7) {
    for (long b = a; b <= 40; b += 9) {
      long m[4] = {0, 0, a, b};
      std::vector<double> d = distribution(m);
      double all = binomial(a + b, a), sum = 0;
      for (long l = 0; l < a + b; l++) {
        long runs = l + 1, k = runs / 2;
        double ways = runs % 2 == 0 ? 2 * binomial(a - 1, k - 1) * binomial(b - 1, k - 1)
                                    : binomial(a - 1, k) * binomial(b - 1, k - 1) + binomial(a - 1, k - 1) * binomial(b - 1, k);
        EXPECT_NEAR(d[static_cast<size_t>(l)], ways / all, 1e-13 * std::max(1.0, ways / all)) << a << " " << b << " l=" << l;
        sum += d[static_cast<size_t>(l)];
      }
      EXPECT_NEAR(sum, 1, 1e-12);
    }
  }
}

TEST(TPIDistr, LargerConfigurationsSumToOne) {
  const long cases[][4] = {{0, 5, 9, 20}, {3, 4, 5, 6}, {7, 7, 7, 7}, {1, 2, 12, 13}};
  for (const auto& m : cases) {
    std::vector<double> d = distribution(m);
    EXPECT_NEAR(std::accumulate(d.begin(), d.end(), 0.0), 1, 1e-12);
    for (double p : d) EXPECT_GE(p, -1e-15);
  }
}

TEST(TPIDistr, InterruptStopsAtALayerAndReturnsTheStorage) {
  long m[4] = {2, 3, 4, 5};
  std::vector<double> d(14);
  kernel::InterruptNow = 1;
  bool done = TPIDistr(m, 0, d.data());
  kernel::InterruptNow = 0;
  EXPECT_FALSE(done);
  EXPECT_FALSE(kernel::WSHeld());
}

}  // namespace
