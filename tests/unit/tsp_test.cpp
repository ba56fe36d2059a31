// The travelling-salesman orderings: verification, the exact stretch search
// against brute force, every move on instances built so that one known move
// is the first that pays, the pool's bookkeeping, the exact small cases and
// the heuristic against Held-Karp.
#include <sys/time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "algo/tsp.h"
#include "algo/tsp_builtins.h"
#include "interp_env.h"
#include "kernel/store.h"
#include "kernel/workstore.h"
#include "math/matrix.h"
#include "math/random.h"

namespace {

using namespace algo::tsp;
using testenv::error_of;

// A distance matrix of n cities held by the test; install() makes it the
// current Dist.
struct Matrix {
  std::vector<std::vector<double>> a;
  std::vector<const double*> rows;

  explicit Matrix(int n, double fill = 0) : a(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), fill)) {
    for (auto& r : a) rows.push_back(r.data());
  }
  int n() const { return static_cast<int>(a.size()); }
  Distances distances() const { return Distances{rows.data(), n()}; }
  void install() const { Dist = distances(); }
  void set(int i, int j, double d) { a[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)] = a[static_cast<size_t>(j - 1)][static_cast<size_t>(i - 1)] = d; }
  double at(int i, int j) const { return a[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)]; }
};

// Symmetric integer distances 0 .. top, zero diagonal.
Matrix random_matrix(int n, std::mt19937& rng, int top = 100) {
  Matrix m(n);
  std::uniform_int_distribution<int> d(0, top);
  for (int i = 1; i <= n; i++)
    for (int j = i + 1; j <= n; j++) m.set(i, j, d(rng));
  return m;
}

// A tour record (P[0] unused, closing copy) of the cities given in order.
std::vector<city_t> record(const std::vector<int>& cities) {
  std::vector<city_t> P(cities.size() + 2, 0);
  for (size_t i = 0; i < cities.size(); i++) P[i + 1] = static_cast<city_t>(cities[i]);
  P[cities.size() + 1] = P[1];
  return P;
}

std::vector<int> cities(const std::vector<city_t>& P) { return std::vector<int>(P.begin() + 1, P.end() - 1); }

std::vector<int> identity(int n) {
  std::vector<int> t(static_cast<size_t>(n));
  std::iota(t.begin(), t.end(), 1);
  return t;
}

double length_of(const Matrix& m, const std::vector<int>& t) {
  double l = 0;
  for (size_t i = 0; i < t.size(); i++) l += m.at(t[i], t[(i + 1) % t.size()]);
  return l;
}

// The shortest tour length by trying every order of cities 2 .. n.
double brute_force(const Matrix& m) {
  std::vector<int> t = identity(m.n());
  double best = INFINITY;
  do best = std::min(best, length_of(m, t));
  while (std::next_permutation(t.begin() + 1, t.end()));
  return best;
}

// The shortest tour length by Held and Karp's dynamic programme over subsets.
double held_karp(const Matrix& m) {
  int n = m.n();
  size_t subsets = size_t{1} << (n - 1);
  std::vector<double> best(subsets * static_cast<size_t>(n - 1), INFINITY);
  for (int k = 0; k < n - 1; k++) best[(size_t{1} << k) * static_cast<size_t>(n - 1) + static_cast<size_t>(k)] = m.at(1, k + 2);
  for (size_t s = 1; s < subsets; s++)
    for (int k = 0; k < n - 1; k++) {
      double here = best[s * static_cast<size_t>(n - 1) + static_cast<size_t>(k)];
      if (!(s >> k & 1) || here == INFINITY) continue;
      for (int j = 0; j < n - 1; j++) {
        if (s >> j & 1) continue;
        double& to = best[(s | size_t{1} << j) * static_cast<size_t>(n - 1) + static_cast<size_t>(j)];
        to = std::min(to, here + m.at(k + 2, j + 2));
      }
    }
  double tour = INFINITY;
  for (int k = 0; k < n - 1; k++) tour = std::min(tour, best[(subsets - 1) * static_cast<size_t>(n - 1) + static_cast<size_t>(k)] + m.at(k + 2, 1));
  return tour;
}

bool is_permutation_of_1_to_n(const std::vector<int>& t) {
  std::vector<int> s = t;
  std::sort(s.begin(), s.end());
  return s == identity(static_cast<int>(t.size()));
}

// ---- the tour record ---------------------------------------------------------

TEST(TspVerify, DetailsInCheckOrder) {
  struct Case {
    std::vector<int> P;  // P[1 .. n+1]
    const char* detail;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 2}, "P[1]=1 != P[n+1]=2"},    // the closing copy before anything else
      {{0, 2, 9, 4, 3}, "P[1]=0 != P[n+1]=3"},
      {{2, 0, 9, 4, 2}, "P[2]=0<1"},
      {{2, 1, 9, -3, 2}, "P[3]=9>4"},              // positions in order, each checked both ways
      {{1, 3, 3, 2, 1}, "Count[3]=2 <> 1"},        // the lowest city whose count is not 1
      {{4, 2, 4, 1, 4}, "Count[3]=0 <> 1"},
      {{1, 2, 2, 4, 1}, "Count[2]=2 <> 1"},
  };
  for (const Case& c : cases) {
    std::vector<city_t> P(c.P.size() + 1, 0);
    for (size_t i = 0; i < c.P.size(); i++) P[i + 1] = static_cast<city_t>(c.P[i]);
    EXPECT_EQ(error_of([&] { VerifyPermutation(P.data(), 4, "label"); }),
              std::string("VerifyPermutation failed (label): ") + c.detail + "\n");
  }
  std::vector<city_t> good = record({3, 1, 4, 2});
  EXPECT_EQ(error_of([&] { VerifyPermutation(good.data(), 4, "label"); }), "");
  std::vector<long long> wide = {0, 1, 5000000000LL, 3, 1};
  EXPECT_EQ(error_of([&] { VerifyPermutation(wide.data(), 3, "x"); }), "VerifyPermutation failed (x): P[2]=5000000000>3\n");
}

// ---- ShortOptimal --------------------------------------------------------------

double path_of(const std::vector<int>& sp) {
  double l = 0;
  for (size_t k = 1; k < sp.size(); k++) l += D(sp[k - 1], sp[k]);
  return l;
}

TEST(TspShortOptimal, FindsAnOrderExactlyWhenOneIsBetterByMoreThanEps) {
  std::mt19937 rng(11);
  int found = 0, trials = 0;
  for (int m = 5; m <= 9; m++) {
    for (int trial = 0; trial < 60; trial++) {
      Matrix dm = random_matrix(12, rng);
      dm.install();
      std::vector<int> all = identity(12);
      std::shuffle(all.begin(), all.end(), rng);
      std::vector<int> sp(all.begin(), all.begin() + m);
      // Gains around the best inner order's length, so that both outcomes occur.
      std::vector<int> inner(sp.begin() + 1, sp.end() - 1), order = sp;
      std::sort(inner.begin(), inner.end());
      double shortest = INFINITY;
      do {
        std::copy(inner.begin(), inner.end(), order.begin() + 1);
        shortest = std::min(shortest, path_of(order));
      } while (std::next_permutation(inner.begin(), inner.end()));
      const double eps = 0.5;
      double gain = shortest + std::uniform_int_distribution<int>(-3, 3)(rng);
      std::vector<int> before = sp;
      double r = ShortOptimal(m, sp.data(), gain, eps);
      bool better_exists = gain - shortest > eps;
      EXPECT_EQ(r > eps, better_exists) << "m=" << m << " trial=" << trial;
      EXPECT_EQ(sp.front(), before.front());
      EXPECT_EQ(sp.back(), before.back());
      EXPECT_TRUE(std::is_permutation(sp.begin(), sp.end(), before.begin()));
      if (r > eps) {
        EXPECT_EQ(r, gain - path_of(sp));
        found++;
      }
      trials++;
    }
  }
  EXPECT_GT(found, trials / 5);
  EXPECT_LT(found, trials * 4 / 5);
}

TEST(TspShortOptimal, FourCitiesKeepTheirOrderEvenBelowEps) {
  Matrix dm(4, 10);
  dm.install();
  // Kept order: D(1,2) + D(3,4) = 20 <= D(1,3) + D(2,4) = 20; the middle edge
  // D(2,3) = 10 is in both orders.
  int sp[4] = {1, 2, 3, 4};
  EXPECT_EQ(ShortOptimal(4, sp, 15, 1), 15 - 10 - 20);
  dm.set(1, 3, 1);
  dm.set(2, 4, 1);
  EXPECT_EQ(ShortOptimal(4, sp, 15, 1), 15 - 10 - 2);
  EXPECT_EQ(sp[1], 3);
  EXPECT_EQ(sp[2], 2);
  EXPECT_EQ(error_of([&] { ShortOptimal(2, sp, 100, 1); }), "ShortOptimal, n<3");
}

// ---- moves, each forced on an instance built for it ------------------------------

// Distances 1 along the tour `target`, 1000 everywhere else: target is the
// one shortest tour, and a move that pays removes edges of cost 1000.
Matrix favouring(const std::vector<int>& target) {
  Matrix m(static_cast<int>(target.size()), 1000);
  for (size_t i = 0; i < target.size(); i++) m.set(target[i], target[(i + 1) % target.size()], 1);
  for (int c = 1; c <= m.n(); c++) m.set(c, c, 0);
  return m;
}

// Runs the move on `start` under the matrix that favours `target`; the tour
// must verify, and come out as target (as a cycle) with the length of target.
template <class Move>
void expect_move_reaches(Move move, const std::vector<int>& start, const std::vector<int>& target) {
  SCOPED_TRACE(::testing::PrintToString(start));
  Matrix m = favouring(target);
  m.install();
  int n = m.n();
  std::vector<city_t> P = record(start), Pnew(static_cast<size_t>(n) + 2);
  double before = TourLength(P.data(), n);
  EXPECT_EQ(move(P.data(), Pnew.data(), n), 1);
  EXPECT_EQ(error_of([&] { VerifyPermutation(P.data(), n, "test"); }), "");
  std::vector<city_t> T = record(target);
  EXPECT_EQ(IdenticalPermut(P.data(), T.data(), n), 1);
  double gain = before - length_of(m, target);
  EXPECT_NEAR(TourLength(P.data(), n), before - gain, 1e-9 * before);
}

TEST(TspMoves, EachMoveReachesTheTourItIsBuiltFor) {
  auto cut2 = [](city_t* P, city_t*, int n) { return Cut2Paste(P, n); };
  auto twotwo = [](city_t* P, city_t* Pnew, int n) { return TwoTwoNeighbours(P, Pnew, n); };
  auto reorder = [](city_t* P, city_t*, int n) { return Reorder7Seq(P, n); };
  auto graft1 = [](city_t* P, city_t*, int n) { return Graft1into4(P, n); };
  // 2-opt: the run 3 .. 6 reversed.
  expect_move_reaches(cut2, {1, 2, 6, 5, 4, 3, 7, 8, 9, 10}, identity(10));
  // A double bridge: three runs in the other order.
  expect_move_reaches(twotwo, {1, 2, 3, 7, 8, 9, 5, 6, 4, 10, 11, 12}, identity(12));
  // Reorder7Seq: seven cities of a stretch of nine in a scrambled order.
  expect_move_reaches(reorder, {1, 5, 3, 8, 2, 7, 4, 6, 9, 10, 11, 12}, identity(12));
  // Graft1into4: one city away from its place.
  expect_move_reaches(graft1, {1, 2, 5, 3, 4, 6, 7, 8, 9, 10, 11, 12}, identity(12));
}

TEST(TspMoves, EveryMoveShortensOrKeepsARandomTour) {
  std::mt19937 rng(19);
  for (int trial = 0; trial < 10; trial++) {
    for (int move = 0; move < 7; move++) {
      int n = 9 + trial;
      Matrix m = random_matrix(n, rng);
      m.install();
      std::vector<int> t = identity(n);
      std::shuffle(t.begin(), t.end(), rng);
      std::vector<city_t> P = record(t), Pnew(static_cast<size_t>(n) + 2);
      double before = TourLength(P.data(), n);
      int changed = 0;
      switch (move) {
        case 0: changed = Reorder7Seq(P.data(), n); break;
        case 1: changed = Graft1into4(P.data(), n); break;
        case 2: changed = Graft2into4(P.data(), n); break;
        case 3: changed = Cut2Paste(P.data(), n); break;
        case 4: changed = TwoTwoNeighbours(P.data(), Pnew.data(), n); break;
        case 5: changed = Cut3Paste(P.data(), Pnew.data(), n); break;
        default: changed = Cut4Paste(P.data(), Pnew.data(), n); break;
      }
      EXPECT_EQ(error_of([&] { VerifyPermutation(P.data(), n, "test"); }), "");
      double after = TourLength(P.data(), n);
      if (changed != 0)
        EXPECT_LT(after, before) << "move " << move;
      else
        EXPECT_EQ(cities(P), t) << "move " << move;
    }
  }
}

TEST(TspMoves, WindowMovesAtTheSmallestSizes) {
  // n = 8: the stretch of nine positions starts and ends at the same city, so
  // Reorder7Seq makes any tour optimal.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20; trial++) {
    Matrix m = random_matrix(8, rng);
    m.install();
    std::vector<int> t = identity(8);
    std::shuffle(t.begin(), t.end(), rng);
    std::vector<city_t> P = record(t);
    Reorder7Seq(P.data(), 8);
    EXPECT_EQ(TourLength(P.data(), 8), brute_force(m));
  }
  // n = 8 and n = 9: the one stretch each position has (j = i+1, j = i+2)
  // wraps past n, and the gap closes across the end of the record.
  Matrix circle8(8), circle9(9);
  for (Matrix* m : {&circle8, &circle9})
    for (int i = 1; i <= m->n(); i++)
      for (int j = 1; j <= m->n(); j++) {
        int k = std::abs(i - j);
        m->set(i, j, std::min(k, m->n() - k));
      }
  circle8.install();
  std::vector<city_t> P = record({2, 1, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(Graft1into4(P.data(), 8), 1);
  EXPECT_EQ(cities(P), identity(8));
  circle9.install();
  P = record({2, 3, 1, 4, 5, 6, 7, 8, 9});
  double before = TourLength(P.data(), 9);
  EXPECT_EQ(Graft2into4(P.data(), 9), 1);
  EXPECT_LT(TourLength(P.data(), 9), before);
}

// The runs S1 .. S3 after position 1, as "S2r S1" writes them, applied the
// plain way: the tour the reconnection must give.
std::vector<int> reconnected(const std::vector<int>& t, const std::vector<int>& bounds, const std::string& order) {
  std::vector<int> out(t.begin(), t.begin() + bounds[0]);
  for (size_t p = 0; p < order.size(); p++) {
    if (order[p] != 'S') continue;
    int k = order[p + 1] - '0';
    std::vector<int> run(t.begin() + bounds[static_cast<size_t>(k - 1)], t.begin() + bounds[static_cast<size_t>(k)]);
    if (p + 2 < order.size() && order[p + 2] == 'r') std::reverse(run.begin(), run.end());
    out.insert(out.end(), run.begin(), run.end());
  }
  out.insert(out.end(), t.begin() + bounds.back(), t.end());
  return out;
}

struct Reconnection {
  const char* order;
  const char* edges;
};

// Puts the cut move's runs in the given order on a tour of n cities: the
// instance favours the result, and the runs (of 2, 3 and 4 cities, so that
// every reversal shows) start right after position 1, where the scan begins.
template <class Move>
void expect_reconnection(Move move, int runs, const Reconnection& rc) {
  const int n = 14;
  std::vector<int> t = identity(n);
  std::vector<int> bounds = runs == 2 ? std::vector<int>{1, 3, 6} : std::vector<int>{1, 3, 6, 10};
  std::vector<int> target = reconnected(t, bounds, rc.order);
  SCOPED_TRACE(rc.order);
  // The table's new edges, read off the target: the steps between cities of
  // different runs (a, the runs, the city after them), named by the ends
  // a b c d e f g h of the runs.
  auto run_of = [&](int city) { return static_cast<int>(std::count_if(bounds.begin(), bounds.end(), [&](int b) { return b < city; })); };
  std::string ends;
  for (int b : bounds) ends += {static_cast<char>(t[static_cast<size_t>(b - 1)]), static_cast<char>(t[static_cast<size_t>(b)])};
  auto name = [&](int city) { return static_cast<char>('a' + ends.find(static_cast<char>(city))); };
  std::string edges;
  for (int p = 0; p < bounds.back(); p++) {
    int x = target[static_cast<size_t>(p)], y = target[static_cast<size_t>(p + 1)];
    if (run_of(x) != run_of(y)) edges += std::string("(") + name(x) + "," + name(y) + ") ";
  }
  EXPECT_EQ(edges, std::string(rc.edges) + " ");
  Matrix m = favouring(target);
  m.install();
  std::vector<city_t> P = record(t), Pnew(static_cast<size_t>(n) + 2);
  double before = TourLength(P.data(), n);
  EXPECT_EQ(move(P.data(), Pnew.data(), n), 1);
  EXPECT_EQ(cities(P), target);
  EXPECT_NEAR(TourLength(P.data(), n), before - (before - length_of(m, target)), 1e-9 * before);
}

TEST(TspMoves, EveryThreeEdgeReconnection) {
  const Reconnection table[] = {{"S2 S1", "(a,d) (e,b) (c,f)"},
                                {"S2r S1", "(a,e) (d,b) (c,f)"},
                                {"S2 S1r", "(a,d) (e,c) (b,f)"},
                                {"S1r S2r", "(a,c) (b,e) (d,f)"}};
  for (const Reconnection& rc : table) expect_reconnection(Cut3Paste, 2, rc);
}

TEST(TspMoves, EveryFourEdgeReconnection) {
  const Reconnection table[] = {
      {"S1r S3 S2", "(a,c) (b,f) (g,d) (e,h)"},   {"S2r S3 S1", "(a,e) (d,f) (g,b) (c,h)"},
      {"S3r S2 S1", "(a,g) (f,d) (e,b) (c,h)"},   {"S2 S3r S1", "(a,d) (e,g) (f,b) (c,h)"},
      {"S3 S1r S2", "(a,f) (g,c) (b,d) (e,h)"},   {"S3 S2r S1", "(a,f) (g,e) (d,b) (c,h)"},
      {"S1r S3r S2", "(a,c) (b,g) (f,d) (e,h)"},  {"S2r S3r S1", "(a,e) (d,g) (f,b) (c,h)"},
      {"S3r S1r S2", "(a,g) (f,c) (b,d) (e,h)"},  {"S2 S1 S3r", "(a,d) (e,b) (c,g) (f,h)"},
      {"S3 S1 S2r", "(a,f) (g,b) (c,e) (d,h)"},   {"S3 S2 S1r", "(a,f) (g,d) (e,c) (b,h)"},
      {"S1r S3 S2r", "(a,c) (b,f) (g,e) (d,h)"},  {"S2r S1 S3r", "(a,e) (d,b) (c,g) (f,h)"},
      {"S2r S3 S1r", "(a,e) (d,f) (g,c) (b,h)"},  {"S3r S1 S2r", "(a,g) (f,b) (c,e) (d,h)"},
      {"S2 S1r S3r", "(a,d) (e,c) (b,g) (f,h)"},  {"S2 S3r S1r", "(a,d) (e,g) (f,c) (b,h)"},
      {"S3 S1r S2r", "(a,f) (g,c) (b,e) (d,h)"},  {"S1r S2r S3r", "(a,c) (b,e) (d,g) (f,h)"},
      {"S2r S3r S1r", "(a,e) (d,g) (f,c) (b,h)"}, {"S3r S1r S2r", "(a,g) (f,c) (b,e) (d,h)"}};
  for (const Reconnection& rc : table) expect_reconnection(Cut4Paste, 3, rc);
}

TEST(TspMoves, ADoubleBridgeWhoseSecondEdgeLiesBeforeTheFirst) {
  // The start tour is a double bridge away from 1 .. 12, with the broken
  // edges (3,7), (9,5), (6,4) and (4,10) at positions 3, 6, 8 and 9. The
  // first exchange at position 3, with (6,4), only breaks even (its new
  // edges cost 1000 here); the one at position 6, with (4,10), pays, and its
  // best partner is (6,4) with (3,7), at position 3, before position 6.
  Matrix m = favouring(identity(12));
  m.set(3, 4, 1000);
  m.set(6, 7, 1000);
  m.install();
  std::vector<city_t> P = record({1, 2, 3, 7, 8, 9, 5, 6, 4, 10, 11, 12}), Pnew(14);
  EXPECT_EQ(TwoTwoNeighbours(P.data(), Pnew.data(), 12), 1);
  EXPECT_EQ(cities(P), identity(12));
}

TEST(TspMoves, ABreakEvenFirstExchangeNeverMakesADoubleBridge) {
  // Distances 10 but D(6,7) = 30. At position 1 the first exchanges with
  // (3,4), (4,5) and (5,6) only break even; the one with (6,7) pays, and
  // its first second exchange, (2,3) with (7,8), gives the tour below. A
  // break-even exchange with (3,4) would have led elsewhere.
  Matrix m(8, 10);
  for (int c = 1; c <= 8; c++) m.set(c, c, 0);
  m.set(6, 7, 30);
  m.install();
  std::vector<city_t> P = record(identity(8)), Pnew(10);
  EXPECT_EQ(TwoTwoNeighbours(P.data(), Pnew.data(), 8), 1);
  EXPECT_EQ(cities(P), (std::vector<int>{1, 7, 3, 4, 5, 6, 2, 8}));
}

TEST(TspMoves, OptimalToursAreLeftAlone) {
  Matrix circle(12);
  for (int i = 1; i <= 12; i++)
    for (int j = 1; j <= 12; j++) circle.set(i, j, std::min(std::abs(i - j), 12 - std::abs(i - j)));
  circle.install();
  std::vector<city_t> P = record(identity(12)), Pnew(14);
  EXPECT_EQ(Cut2Paste(P.data(), 12), 0);
  EXPECT_EQ(TwoTwoNeighbours(P.data(), Pnew.data(), 12), 0);
  EXPECT_EQ(Cut3Paste(P.data(), Pnew.data(), 12), 0);
  EXPECT_EQ(Cut4Paste(P.data(), Pnew.data(), 12), 0);
  EXPECT_EQ(OptimizePermut(P.data(), 12, Pnew.data()), 0);
  EXPECT_EQ(cities(P), identity(12));
}

// ---- start tours, identity of cycles, crossover and the pool -----------------------

double always_zero() { return 0.0; }
double nearly_one() { return std::nextafter(1.0, 0.0); }

TEST(TspStart, RandomPathStaysInRangeAtTheEndsOfTheGenerator) {
  Matrix m(5);
  m.install();
  std::vector<city_t> P(7), tmp(7);
  RandomPath(P.data(), tmp.data(), 5, always_zero);
  EXPECT_EQ(cities(P), (std::vector<int>{1, 3, 4, 5, 2}));
  RandomPath(P.data(), tmp.data(), 5, nearly_one);
  EXPECT_EQ(cities(P), identity(5));
}

TEST(TspStart, NearestNeighbourTakesTheLowestOfEquallyNearCities) {
  Matrix m(5, 7);
  m.set(1, 4, 2);
  m.set(4, 3, 2);
  m.set(4, 5, 2);
  m.install();
  std::vector<city_t> P(7), tmp(7);
  NearestNeighbour(P.data(), tmp.data(), 5);
  EXPECT_EQ(cities(P), (std::vector<int>{1, 4, 3, 2, 5}));
}

TEST(TspPool, IdenticalPermutSeesRotationsAndReversals) {
  std::vector<city_t> a = record({3, 1, 4, 5, 2}), rotated = record({4, 5, 2, 3, 1}),
                      reversed = record({1, 3, 2, 5, 4}), other = record({3, 1, 5, 4, 2});
  EXPECT_EQ(IdenticalPermut(a.data(), rotated.data(), 5), 1);
  EXPECT_EQ(IdenticalPermut(a.data(), reversed.data(), 5), 1);
  EXPECT_EQ(IdenticalPermut(a.data(), other.data(), 5), 0);
  EXPECT_EQ(IdenticalPermut(record({1}).data(), record({1}).data(), 1), 1);
}

// Working storage of one test, handed back at its end.
struct HeldStorage {
  ~HeldStorage() {
    if (kernel::WSHeld()) kernel::WSReturn();
  }
  template <class T>
  T* take(long count) {
    return static_cast<T*>(WorkingStorage(static_cast<size_t>(count) * sizeof(T)));
  }
  QuiltScratch quilt(int n) {
    QuiltScratch qs{};
    for (int t = 0; t < 2; t++) {
      qs.windows[t] = take<PathSignature>(n);
      qs.order[t] = take<PathSignature*>(n);
    }
    return qs;
  }
};

Matrix circle_matrix(int n) {
  Matrix m(n);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) m.set(i, j, std::min(std::abs(i - j), n - std::abs(i - j)));
  return m;
}

TEST(TspPool, QuiltCopiesTheShorterWindow) {
  Matrix m = circle_matrix(12);
  m.install();
  HeldStorage ws;
  QuiltScratch qs = ws.quilt(12);
  std::vector<city_t> best = record(identity(12));
  std::vector<city_t> worse = record({1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12});
  std::vector<city_t> reversed_worse = record({12, 11, 10, 9, 8, 7, 6, 5, 3, 4, 2, 1});
  EXPECT_EQ(Quilt(best.data(), worse.data(), 12, qs), 2);
  EXPECT_EQ(cities(worse), identity(12));
  EXPECT_EQ(Quilt(reversed_worse.data(), best.data(), 12, qs), 1);
  EXPECT_EQ(cities(reversed_worse), (std::vector<int>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Quilt(best.data(), worse.data(), 12, qs), 0);
}

TEST(TspPool, DuplicateToursLeaveThePool) {
  Matrix m = circle_matrix(14);
  m.install();
  HeldStorage ws;
  QuiltScratch qs = ws.quilt(14);
  std::vector<city_t> Pnew(16);
  TourPool pool(14);
  std::vector<int> t = identity(14), rotated = t, reversed = t;
  std::rotate(rotated.begin(), rotated.begin() + 5, rotated.end());
  std::reverse(reversed.begin(), reversed.end());
  for (const auto& tour : {t, rotated, reversed}) pool.insert(record(tour).data());
  EXPECT_EQ(pool.count, 3);
  PostProcess(pool, qs, Pnew.data());
  EXPECT_EQ(pool.count, 1);
  EXPECT_EQ(pool.flags[0], 0);
}

TEST(TspPool, AFullPoolOfUnsettledToursKeepsTheBest) {
  Matrix m = circle_matrix(12);
  m.install();
  HeldStorage ws;
  TourPool pool(12);
  ASSERT_EQ(pool.capacity, 9800);
  std::vector<city_t> best = record(identity(12));
  std::vector<city_t> worse = record({1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  std::vector<city_t> worst = record({1, 3, 2, 5, 4, 6, 7, 8, 9, 10, 11, 12});
  pool.insert(best.data());
  while (pool.count < pool.capacity) pool.insert(worst.data());
  // Every slot is flagged as inserted: a longer tour is dropped, a shorter
  // one replaces the first longest, never the best.
  pool.insert(worst.data());
  pool.insert(worse.data());
  EXPECT_EQ(cities(std::vector<city_t>(pool.tour(0), pool.tour(0) + 14)), identity(12));
  EXPECT_EQ(IdenticalPermut(pool.tour(1), worse.data(), 12), 1);
  EXPECT_EQ(IdenticalPermut(pool.tour(2), worst.data(), 12), 1);
  // A settled slot is replaced whatever the new tour's length.
  pool.flags[5] = 0;
  pool.insert(worst.data());
  EXPECT_EQ(pool.flags[5], kInserted);
}

TEST(TspSignatures, WrapWithoutUndefinedBehaviour) {
  EXPECT_EQ(static_cast<int32_t>(SIG(1)), 374522747);
  EXPECT_EQ(static_cast<int32_t>(SIG(2)), -1116038282);
  EXPECT_EQ(static_cast<int32_t>(SIG(2499)), -1686446315);
  EXPECT_EQ(SIG2(1), 2143505219);
  EXPECT_EQ(SIG2(7), 154058676);
  EXPECT_EQ(SIG2(2499), 408577);
  // Window sums over every city wrap in unsigned arithmetic (run under the
  // sanitizers, any signed overflow would stop the test).
  uint32_t sum = 0, sum2 = 0;
  for (uint32_t c = 1; c < MAXN; c++) {
    sum += SIG(c);
    sum2 += static_cast<uint32_t>(SIG2(static_cast<int32_t>(c)));
  }
  EXPECT_NE(static_cast<int32_t>(sum), 0);
  EXPECT_NE(static_cast<int32_t>(sum2), 0);
}

// ---- the driver ------------------------------------------------------------------------

TEST(TspDriver, ExactUpToElevenCities) {
  std::mt19937 rng(2024);
  for (int n = 4; n <= 11; n++) {
    for (int trial = 0; trial < 3; trial++) {
      Matrix m = random_matrix(n, rng);
      TspCall call;
      if (trial > 0) {
        call.random_starts = true;
        call.iterations = 3;
      }
      std::vector<int> t = ComputeTSP(m.distances(), call);
      ASSERT_EQ(t.size(), static_cast<size_t>(n));
      EXPECT_EQ(t[0], 1);
      EXPECT_TRUE(is_permutation_of_1_to_n(t));
      EXPECT_EQ(length_of(m, t), n <= 9 ? brute_force(m) : held_karp(m)) << "n=" << n;
    }
  }
}

TEST(TspDriver, NearlyAlwaysOptimalFrom12To14Cities) {
  std::mt19937 rng(77);
  math::msrand(1);
  int optimal = 0, runs = 0;
  for (int n = 12; n <= 14; n++) {
    for (int trial = 0; trial < 40; trial++) {
      Matrix m = random_matrix(n, rng);
      TspCall call;
      call.random_starts = true;
      call.iterations = 10;
      std::vector<int> t = ComputeTSP(m.distances(), call);
      ASSERT_TRUE(is_permutation_of_1_to_n(t));
      double found = length_of(m, t), best = held_karp(m);
      EXPECT_GE(found, best);
      optimal += found == best;
      runs++;
    }
  }
  double rate = static_cast<double>(optimal) / runs;
  std::printf("optimal on %d of %d (%.1f%%)\n", optimal, runs, 100 * rate);
  ::testing::Test::RecordProperty("optimal_rate", std::to_string(rate));
  EXPECT_GE(rate, 0.95);
}

TEST(TspDriver, StartToursAreVerifiedAndUsed) {
  Matrix m = circle_matrix(20);
  TspCall call;
  call.random_starts = true;
  call.iterations = 1;
  std::vector<city_t> start;
  for (int c = 20; c >= 1; c--) start.push_back(static_cast<city_t>(c));
  call.start_tours.push_back(start);
  std::vector<int> t = ComputeTSP(m.distances(), call);
  EXPECT_EQ(length_of(m, t), 20);
  call.start_tours.push_back(std::vector<city_t>(20, 1));
  EXPECT_EQ(error_of([&] { ComputeTSP(m.distances(), call); }),
            "VerifyPermutation failed (parameter input permutation): Count[1]=20 <> 1\n");
  EXPECT_FALSE(kernel::WSHeld());
  call.start_tours.assign(static_cast<size_t>(PoolCapacity(20)) + 1, start);
  EXPECT_EQ(error_of([&] { ComputeTSP(m.distances(), call); }), "too many start tours for ComputeTSP");
}

TEST(TspDriver, HugeDistancesStillGiveATour) {
  Matrix m(8, 1e308);
  for (int c = 1; c <= 8; c++) m.set(c, c, 0);
  std::vector<int> t = ComputeTSP(m.distances(), TspCall{});
  EXPECT_TRUE(is_permutation_of_1_to_n(t));
  Matrix big(30, 1e308);
  for (int c = 1; c <= 30; c++) big.set(c, c, 0);
  TspCall call;
  call.random_starts = true;
  call.iterations = 3;
  EXPECT_TRUE(is_permutation_of_1_to_n(ComputeTSP(big.distances(), call)));
}

// The built-in entries, with the matrix as a store value.
kernel::ALGEB matrix_argument(const Matrix& m) {
  std::vector<double> flat;
  for (const auto& row : m.a) flat.insert(flat.end(), row.begin(), row.end());
  return math::NewMatrix(flat.data(), m.n(), m.n());
}

TEST(TspBuiltins, TheQuarticMoveStaysWithTheQuarticCall) {
  std::mt19937 rng(3);
  Matrix small = random_matrix(9, rng), large = random_matrix(20, rng);
  long calls = Cut4PasteCalls;
  algo::ComputeCubicTSP(kernel::New2(kernel::EXPSEQ, matrix_argument(large)));
  EXPECT_EQ(Cut4PasteCalls, calls);
  algo::ComputeQuarticTSP(kernel::New2(kernel::EXPSEQ, matrix_argument(small)));
  EXPECT_EQ(TSP4Switch, 0);
  algo::ComputeCubicTSP(kernel::New2(kernel::EXPSEQ, matrix_argument(large)));
  EXPECT_EQ(Cut4PasteCalls, calls);
  algo::ComputeQuarticTSP(kernel::New2(kernel::EXPSEQ, matrix_argument(large)));
  EXPECT_GT(Cut4PasteCalls, calls);
  // An error in the quartic call clears the switch as well.
  large.set(1, 2, -1);
  EXPECT_EQ(error_of([&] { algo::ComputeQuarticTSP(kernel::New2(kernel::EXPSEQ, matrix_argument(large))); }),
            "ComputeTSP: negative distances are not allowed");
  EXPECT_EQ(TSP4Switch, 0);
}

void raise_interrupt(int) { kernel::InterruptNow = 1; }

TEST(TspDriver, AnInterruptReturnsAVerifiedTour) {
  std::mt19937 rng(9);
  Matrix m = random_matrix(300, rng, 1000);
  TspCall call;
  call.random_starts = true;
  call.iterations = 1000000;
  struct sigaction sa {}, old {};
  sa.sa_handler = raise_interrupt;
  sigaction(SIGALRM, &sa, &old);
  itimerval in50ms{{0, 0}, {0, 50000}};
  setitimer(ITIMER_REAL, &in50ms, nullptr);
  std::vector<int> t = ComputeTSP(m.distances(), call);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(kernel::InterruptNow, 1);
  kernel::InterruptNow = 0;
  EXPECT_TRUE(is_permutation_of_1_to_n(t));
}

}  // namespace
