// The tour record and the window moves of the orderings (see tsp_tour.h).
#include "algo/tsp_tour.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "kernel/errors.h"

namespace algo::tsp {

Distances Dist;

double TourLength(const city_t* P, int n) {
  double l = 0;
  for (int i = 1; i <= n; i++) l += D(P[i], P[i + 1]);
  return l;
}

double WindowTolerance(const city_t* P, int n) { return TourLength(P, n) * n * std::ldexp(1.0, -52); }

namespace {

template <class City>
void verify_permutation(const City* P, int n, const char* from) {
  char detail[120];
  auto fail = [&]() { kernel::userrorf("VerifyPermutation failed (%s): %s\n", from, detail); };
  if (P[1] != P[n + 1]) {
    std::snprintf(detail, sizeof detail, "P[1]=%lld != P[n+1]=%lld", static_cast<long long>(P[1]),
                  static_cast<long long>(P[n + 1]));
    fail();
  }
  std::vector<int> count(static_cast<size_t>(n) + 1, 0);
  for (int i = 1; i <= n; i++) {
    if (P[i] < 1) {
      std::snprintf(detail, sizeof detail, "P[%d]=%lld<1", i, static_cast<long long>(P[i]));
      fail();
    }
    if (P[i] > n) {
      std::snprintf(detail, sizeof detail, "P[%d]=%lld>%d", i, static_cast<long long>(P[i]), n);
      fail();
    }
    count[static_cast<size_t>(P[i])]++;
  }
  for (int c = 1; c <= n; c++) {
    if (count[static_cast<size_t>(c)] != 1) {
      std::snprintf(detail, sizeof detail, "Count[%d]=%d <> 1", c, count[static_cast<size_t>(c)]);
      fail();
    }
  }
}

// Copies the m cities at positions i .. i+m-1 (cyclic) into SP and returns
// the length of their path.
double take_stretch(const city_t* P, int n, int i, int m, int* SP) {
  double len = 0;
  for (int k = 0; k < m; k++) {
    SP[k] = P[pos(i + k, n)];
    if (k > 0) len += D(SP[k - 1], SP[k]);
  }
  return len;
}

// Looks for a later stretch that takes in the k cities (1 or 2) at positions
// i, i+1 more cheaply than the tour now pays for them, and moves them there:
// the stretch is the five cities from position j on and the moved ones, in
// the best order ShortOptimal finds between position j and position j+5.
bool graft_at(city_t* P, int n, int i, int k, double eps) {
  int p = i == 1 ? n : i - 1;
  int x = P[i];
  int y = P[pos(i + 1, n)];
  int after = P[pos(i + k, n)];
  // What taking the cities out of the tour saves.
  double saved = k == 1 ? D(P[p], x) + D(x, after) - D(P[p], after)
                        : D(P[p], x) + D(x, y) + D(y, after) - D(P[p], after);
  int m = 6 + k;
  int SP[8];
  for (int j = i + k; pos(j + 6, n) != i; j++) {
    double path = take_stretch(P, n, j, 6, SP);
    SP[m - 1] = SP[5];
    SP[5] = x;
    if (k == 2) SP[6] = y;
    if (ShortOptimal(m, SP, saved + path, eps) > eps) {
      // Close the gap: the cities after the moved ones, up to position j,
      // step back by k; the reordered stretch follows them.
      int first = pos(j - k + 1, n);
      for (int q = i; q != first; q = next(q, n)) P[q] = P[pos(q + k, n)];
      for (int q = 1; q <= 4 + k; q++) P[pos(j - k + q, n)] = static_cast<city_t>(SP[q]);
      P[n + 1] = P[1];
      return true;
    }
  }
  return false;
}

int graft(city_t* P, int n, int k, const char* label) {
  double eps = WindowTolerance(P, n);
  bool changed = ScanPositions(n, true, [&](int i) { return graft_at(P, n, i, k, eps) ? i : 0; });
  VerifyPermutation(P, n, label);
  return changed ? 1 : 0;
}

}  // namespace

void VerifyPermutation(const city_t* P, int n, const char* from) { verify_permutation(P, n, from); }
void VerifyPermutation(const long long* P, int n, const char* from) { verify_permutation(P, n, from); }

double ShortOptimal(int m, int* SP, double g, double eps) {
  if (eps > g) return -1;
  if (m < 3) kernel::userror("ShortOptimal, n<3");
  if (m == 3) {
    double rest = g - D(SP[0], SP[1]) - D(SP[1], SP[2]);
    return rest >= eps ? rest : -1;
  }
  if (m == 4) {
    double rest = g - D(SP[1], SP[2]);  // the middle edge is in both orders
    if (eps > rest) return -1;
    double kept = D(SP[0], SP[1]) + D(SP[2], SP[3]);
    double swapped = D(SP[0], SP[2]) + D(SP[1], SP[3]);
    if (swapped >= kept) return rest - kept;
    if (eps > rest - swapped) return -1;
    std::swap(SP[1], SP[2]);
    return rest - swapped;
  }
  for (int k = 1; k <= m - 2; k++) {
    double rest = g - D(SP[0], SP[k]);
    if (eps > rest) continue;
    std::swap(SP[1], SP[k]);
    double r = ShortOptimal(m - 1, SP + 1, rest, eps);
    if (r > eps) return r;
    std::swap(SP[1], SP[k]);
  }
  return -1;
}

int Reorder7Seq(city_t* P, int n) {
  if (n <= 7) return 0;
  double eps = WindowTolerance(P, n);
  int changed = 0;
  int SP[9];
  for (int i = 1; i <= n - 1; i++) {
    // A stretch that was reordered is searched again from the changed tour.
    while (ShortOptimal(9, SP, take_stretch(P, n, i, 9, SP), eps) > eps) {
      for (int k = 1; k <= 7; k++) P[pos(i + k, n)] = static_cast<city_t>(SP[k]);
      P[n + 1] = P[1];
      changed = 1;
    }
  }
  VerifyPermutation(P, n, "exiting Reorder7Seq");
  return changed;
}

int Graft1into4(city_t* P, int n) {
  if (n <= 7) return 0;
  return graft(P, n, 1, "exiting Graft1into4");
}

int Graft2into4(city_t* P, int n) {
  if (n <= 8) return 0;
  return graft(P, n, 2, "exiting Graft2into4");
}

}  // namespace algo::tsp
