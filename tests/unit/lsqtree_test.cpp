// The least-squares tree: the model and its fit, the pinned subtree fits
// against a brute force, the moves, the agglomerative start against an
// average-linkage reference, and the recovery of trees from additive
// distances.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "algo/lsqtree.h"
#include "algo/lsqtree_builtin.h"
#include "algo/lsqtree_moves.h"
#include "algo/lsqtree_start.h"
#include "kernel_env.h"
#include "lsqtree_fixture.h"
#include "math/linalg.h"

using namespace algo;
using lsqfixture::PathMatrix;
using lsqfixture::RandomTree;
using lsqfixture::Splits;

namespace {

// ---- random trees and their distances -----------------------------------------

LsqData DataOf(const std::vector<double>& dist, int n, double MinLen) {
  // Every ordered pair gets weight 1 except the diagonal, which gets 0, so a pair of a leaf with
  // itself never adds to a fit; both arrays are n by n, row-major.
  LsqData d;
  d.n = n;
  d.dist = dist;
  // The cast comes before the multiplication, so n * n is computed in size_t rather than int.
  d.weight.assign(static_cast<size_t>(n) * n, 1.0);
  for (int i = 0; i < n; i++) d.weight[static_cast<size_t>(i) * n + i] = 0;
  d.MinLen = MinLen;
  return d;
}

// Computes the reference fit straight from the path matrix: the sum over i < j of W(i,j) times the
// squared residual, so each unordered pair counts once. For example, a path of 3 against a
// distance of 2 at weight 0.5 adds 0.5.
double Fit(const LsqData& d, const LsqTree& t) {
  std::vector<double> p = PathMatrix(t);
  double f = 0;
  for (int i = 0; i < d.n; i++)
    for (int j = i + 1; j < d.n; j++) {
      double r = p[static_cast<size_t>(i) * d.n + j] - d.D(i, j);
      f += d.W(i, j) * r * r;
    }
  return f;
}

// ---- the model --------------------------------------------------------------------

TEST(LsqTree, ReallyLessIsRelativeTo1eMinus12) {
  // The cases expect relative differences of 1e-13 not to count as less and 1e-11 to count. Equal
  // values and a larger first value are never less, and zero against a tiny positive value is
  // less.
  struct Case {
    double a, b;
    bool less;
  } cases[] = {{1, 1 + 1e-13, false}, {1, 1 + 1e-11, true}, {1, 1, false},      {2, 1, false},
               {-1 - 1e-11, -1, true}, {0, 1e-300, true},  {0, 0, false},     {1e300, 1.0000001e300, true}};
  for (const Case& c : cases) EXPECT_EQ(ReallyLess(c.a, c.b), c.less) << c.a << " " << c.b;
}

TEST(LsqTree, IncidencesPutTheHighestEdgeInSlotZero) {
  LsqData d = DataOf(std::vector<double>(16, 1), 4, 0);
  auto t = std::make_unique<LsqTree>(d);
  // ((0,1),(2,3)) with the internal edge numbered between the leaf edges.
  t->Edge[0] = {1, 1, 0, 4};
  t->Edge[1] = {1, 1, 5, 2};
  t->Edge[2] = {1, 1, 4, 5};
  t->Edge[3] = {1, 1, 1, 4};
  t->Edge[4] = {1, 1, 3, 5};
  t->Incidences();
  // Node 4 touches edges 0, 2 and 3, and node 5 touches 1, 2 and 4. Each list is expected in
  // descending edge order, so node 4 gives {3, 2, 0}.
  const int node4[3] = {3, 2, 0}, node5[3] = {4, 2, 1};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(t->inc[0][k], node4[k]);
    EXPECT_EQ(t->inc[1][k], node5[k]);
  }
}

TEST(LsqTree, DistanceFitAgreesWithPathsComputedApart) {
  std::mt19937 rng(7);
  // The sizes run from the single-edge case to a tree large enough to exercise the general path
  // sums.
  for (int n : {2, 3, 4, 9, 40}) {
    std::uniform_real_distribution<double> u(0, 2);
    std::vector<double> dist(static_cast<size_t>(n) * n, 0);
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) dist[i * n + j] = dist[j * n + i] = u(rng);
    LsqData d = DataOf(dist, n, 0);
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) d.weight[i * n + j] = d.weight[j * n + i] = (i + j) % 5 == 0 ? 0 : u(rng);
    auto t = std::make_unique<LsqTree>(d);
    // Two leaves need only one edge, set by hand.
    if (n == 2) {
      t->Edge[0] = {0.7, 1, 1, 0};
    } else {
      RandomTree(*t, rng);
    }
    // The tolerance is relative: 1e-12 of the reference fit.
    EXPECT_NEAR(t->DistanceFit(), Fit(d, *t), 1e-12 * Fit(d, *t)) << n;
    // A tree whose paths are the distances fits exactly.
    LsqData exact = DataOf(PathMatrix(*t), n, 0);
    auto same = std::make_unique<LsqTree>(exact);
    // The edge array is copied whole, and the incidences are rebuilt so the new tree's node lists
    // match the copied edges.
    std::memcpy(same->Edge, t->Edge, sizeof t->Edge);
    same->Incidences();
    EXPECT_LT(same->DistanceFit(), 1e-25) << n;
  }
}

// ---- pinned subtree fits --------------------------------------------------------

// The pair paths of the small trees, as in the moves.
const std::vector<std::vector<int>> kFourPathsRef = {{0, 1}, {0, 2, 3}, {0, 2, 4}, {1, 2, 3}, {1, 2, 4}, {3, 4}};
// Each inner list holds the edges on the path of one leaf pair. The four-leaf subtree has five
// edges and six pairs, and the five-leaf subtree has seven edges and ten pairs.
const std::vector<std::vector<int>> kFivePathsRef = {{0, 1},       {0, 2, 3},    {0, 2, 4, 5}, {0, 2, 4, 6},
                                                     {1, 2, 3},    {1, 2, 4, 5}, {1, 2, 4, 6}, {3, 4, 5},
                                                     {3, 4, 6},    {5, 6}};

// For each pair with path length s, adds W s^2 - 2 M s. With M = W t this equals W (s - t)^2 - W
// t^2, so it ranks solutions like the weighted squared error. For example, W = 1, t = 2, s = 3
// gives 9 - 12 = -3 = 1 - 4.
double Objective(const std::vector<std::vector<int>>& paths, const double* W, const double* M, const double* L) {
  double q = 0;
  for (size_t p = 0; p < paths.size(); p++) {
    double s = 0;
    for (int k : paths[p]) s += L[k];
    q += W[p] * s * s - 2 * M[p] * s;
  }
  return q;
}

// Adds the pair sums into the normal equations Z L = B of the small tree.
void NormalEquations(const std::vector<std::vector<int>>& paths, int edges, const double* W, const double* M,
                     double* Z, double* B) {
  // Setting the derivative for edge k to zero gives, over the pairs whose path holds k, the sum of
  // W_p times the path sum equal to the sum of M_p. So each pair adds W_p to Z[k][l] for every
  // edge pair on its path, and M_p to B[k]. The arrays are added to, not cleared, so the caller
  // must zero them.
  for (size_t p = 0; p < paths.size(); p++)
    for (int k : paths[p]) {
      B[k] += M[p];
      for (int l : paths[p]) Z[k * edges + l] += W[p];
    }
}

// The best feasible solution over every set of pinned edges.
double BruteForce(const std::vector<std::vector<int>>& paths, int edges, const double* W, const double* M,
                  double MinLen) {
  std::vector<double> Z(edges * edges, 0), B(edges, 0);
  NormalEquations(paths, edges, W, M, Z.data(), B.data());
  double best = INFINITY;
  // Tries every subset of pinned edges as a bitmask: 32 subsets for five edges, 128 for seven.
  for (int restr = 0; restr < (1 << edges); restr++) {
    // Seven slots cover the larger subtree.
    double L[7];
    SolveRestricted(Z.data(), B.data(), L, edges, restr, MinLen);
    double m = 0;
    // The feasibility slack is 50 units of the last place of the largest length. A largest length
    // of 2 allows about 2.2e-14 below MinLen.
    for (int k = 0; k < edges; k++) m = std::max(m, std::fabs(L[k]));
    bool ok = true;
    for (int k = 0; k < edges; k++) ok = ok && L[k] >= MinLen - 50 * 0x1p-52 * m;
    // Infeasible solves are skipped, and best stays INFINITY if no subset is feasible.
    if (ok) best = std::min(best, Objective(paths, W, M, L));
  }
  return best;
}

void CompareWithBruteForce(bool five) {
  const auto& paths = five ? kFivePathsRef : kFourPathsRef;
  // The pair count is 6 for four leaves and 10 for five.
  const int edges = five ? kFiveEdges : kFourEdges, pairs = static_cast<int>(paths.size());
  std::mt19937 rng(five ? 55 : 44);
  std::uniform_real_distribution<double> w(0.01, 5), m(-4, 6);
  int equal = 0, trials = 3000;
  for (int trial = 0; trial < trials; trial++) {
    double W[10], M[10], L[7];
    // M is W times a target drawn from -4 to 6, so negative targets push edges to the lower bound
    // and force pins.
    for (int p = 0; p < pairs; p++) W[p] = w(rng), M[p] = W[p] * m(rng);
    // Every third trial uses a bound of 0, and the others use 0.5.
    const double MinLen = trial % 3 == 0 ? 0 : 0.5;
    int restr;
    double Q = five ? FiveSubtree(W, M, MinLen, L, &restr) : FourSubtree(W, M, MinLen, L, &restr);
    double best = BruteForce(paths, edges, W, M, MinLen);
    double m_ = 0;
    for (int k = 0; k < edges; k++) m_ = std::max(m_, std::fabs(L[k]));
    for (int k = 0; k < edges; k++) ASSERT_GE(L[k], MinLen - 50 * 0x1p-52 * m_) << trial;
    // The returned value must be the objective of the returned lengths, not some other figure.
    EXPECT_NEAR(Q, Objective(paths, W, M, L), 1e-9 * (1 + std::fabs(Q)));
    // The returned lengths were just checked feasible, so a value below the brute-force minimum
    // can only be rounding. The assert allows 1e-9 relative.
    ASSERT_GE(Q, best - 1e-9 * std::fabs(best)) << "below the optimum in trial " << trial;
    // Ties with the optimum are counted. The pinned fit may miss the optimum in up to one case in
    // ten and still pass.
    if (Q <= best + 1e-9 * std::fabs(best)) equal++;
  }
  std::printf("%s subtrees: the pinned fit reaches the brute-force optimum in %d of %d cases\n",
              five ? "five" : "four", equal, trials);
  EXPECT_GT(equal, trials * 9 / 10);
}

TEST(LsqTree, FourSubtreeIsFeasibleAndNeverBelowTheBruteForceOptimum) { CompareWithBruteForce(false); }
TEST(LsqTree, FiveSubtreeIsFeasibleAndNeverBelowTheBruteForceOptimum) { CompareWithBruteForce(true); }

TEST(LsqTree, OnePinIsNeverReleased) {
  // With exactly one pin the result is the solve with that pin, unchanged.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> w(0.01, 5), m(-4, 6);
  int seen = 0;
  // Stops after 50 single-pin results, or after 20000 draws if fewer occur.
  for (int trial = 0; trial < 20000 && seen < 50; trial++) {
    double W[6], M[6], L[5];
    for (int p = 0; p < 6; p++) W[p] = w(rng), M[p] = W[p] * m(rng);
    int restr;
    FourSubtree(W, M, 0.5, L, &restr);
    // restr is the bitmask of pinned edges. Exactly one bit set means one pin.
    if (__builtin_popcount(restr) != 1) continue;
    seen++;
    double Z[25] = {}, B[5] = {}, L1[5];
    NormalEquations(kFourPathsRef, 5, W, M, Z, B);
    SolveRestricted(Z, B, L1, 5, restr, 0.5);
    // Exact equality: the result must be the solve with that pin, bit for bit.
    for (int k = 0; k < 5; k++) EXPECT_EQ(L[k], L1[k]);
  }
  EXPECT_EQ(seen, 50);
}

TEST(LsqTree, EqualQuartetFitsGiveSupportPointFour) {
  // Four points at equal distances: the three quartets fit alike.
  LsqData d = DataOf(std::vector<double>{0, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0}, 4, 0.01);
  auto t = std::make_unique<LsqTree>(d);
  t->Edge[0] = {1, 1, 0, 4};
  t->Edge[1] = {1, 1, 1, 4};
  t->Edge[2] = {1, 1, 4, 5};
  t->Edge[3] = {1, 1, 2, 5};
  t->Edge[4] = {1, 1, 3, 5};
  FourOptim(*t, true);
  // The three quartets fit alike, and the inner edge is expected to get support 0.4 while a leaf
  // edge keeps 1.
  EXPECT_NEAR(t->Edge[2].support, 0.4, 1e-12);
  EXPECT_EQ(t->Edge[0].support, 1);
  // The unconstrained best has leaf edges 1 and inner edge 0, which is below MinLen, so the inner
  // edge sits at exactly 0.01.
  EXPECT_EQ(t->Edge[2].len, 0.01);
  // With the inner edge at 0.01, the four cross pairs have path 2a + 0.01 and the two others 2a.
  // Minimising 4(2a - 1.99)^2 + 2(2a - 2)^2 gives 48a = 47.84, so a = 11.96 / 12.
  EXPECT_NEAR(t->Edge[0].len, 11.96 / 12, 1e-12);
}

// ---- moves and starts ------------------------------------------------------------------

std::vector<double> RandomDistances(std::mt19937& rng, int n) {
  // Distances lie between 0.5 and 3 and are symmetric, with a zero diagonal.
  std::uniform_real_distribution<double> u(0.5, 3);
  std::vector<double> dist(static_cast<size_t>(n) * n, 0);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) dist[i * n + j] = dist[j * n + i] = u(rng);
  return dist;
}

TEST(LsqTree, MovesNeverRaiseTheFit) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 40; trial++) {
    // Trees run from 5 to 24 leaves.
    const int n = 5 + trial % 20;
    LsqData d = DataOf(RandomDistances(rng, n), n, 0.01);
    auto t = std::make_unique<LsqTree>(d);
    MST_ApproxTree(*t, StartMode::Deterministic);
    // The incidences are built before the first fit is read.
    t->Incidences();
    double f = t->DistanceFit();
    for (int round = 0; round < 3; round++) {
      FiveOptim(*t);
      double g = t->DistanceFit();
      // Relative slack of 1e-12 allows for rounding in the fit.
      EXPECT_LE(g, f * (1 + 1e-12)) << "FiveOptim, trial " << trial;
      FourOptim(*t, false);
      // f is refreshed after each FourOptim, so each move is judged against the one before.
      f = t->DistanceFit();
      EXPECT_LE(f, g * (1 + 1e-12)) << "FourOptim, trial " << trial;
    }
  }
}

// Weighted average linkage written plainly: the merges in order, as the
// leaves joined and the height (half the weighted average distance).
struct Merge {
  std::set<int> leaves;
  double height;
};

// Repeatedly joins the two clusters with the smallest weighted average distance, sum W D over sum
// W across their leaf pairs. It stops at two clusters, so n leaves give n - 2 merges, one for each
// internal node checked by the test.
std::vector<Merge> AverageLinkage(const LsqData& d) {
  std::vector<std::set<int>> clusters;
  for (int i = 0; i < d.n; i++) clusters.push_back({i});
  std::vector<Merge> merges;
  while (clusters.size() > 2) {
    double best = INFINITY;
    size_t bi = 0, bj = 0;
    for (size_t i = 0; i < clusters.size(); i++)
      for (size_t j = i + 1; j < clusters.size(); j++) {
        double sw = 0, swd = 0;
        for (int x : clusters[i])
          for (int y : clusters[j]) sw += d.W(x, y), swd += d.W(x, y) * d.D(x, y);
        // With a strict comparison the first pair in scan order wins ties.
        if (swd / sw < best) best = swd / sw, bi = i, bj = j;
      }
    std::set<int> joined = clusters[bi];
    joined.insert(clusters[bj].begin(), clusters[bj].end());
    merges.push_back({joined, best / 2});
    // bj is always greater than bi, so erasing bj leaves index bi pointing at the same cluster.
    clusters.erase(clusters.begin() + static_cast<long>(bj));
    clusters[bi] = joined;
  }
  return merges;
}

TEST(LsqTree, DeterministicStartIsWeightedAverageLinkage) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> var(0.2, 3);
  for (int trial = 0; trial < 30; trial++) {
    const int n = 3 + trial;
    // No raising to MinLen, so that the heights can be read back.
    LsqData d = DataOf(RandomDistances(rng, n), n, -1e300);
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) d.weight[i * n + j] = d.weight[j * n + i] = 1 / var(rng);
    auto t = std::make_unique<LsqTree>(d);
    MST_ApproxTree(*t, StartMode::Deterministic);
    const std::vector<Merge> ref = AverageLinkage(d);
    // Nodes 0 to n-1 are leaves with height 0. Internal node n+s is made at merge s.
    std::vector<std::set<int>> under(2 * n);
    std::vector<double> height(2 * n, 0);
    for (int i = 0; i < n; i++) under[i] = {i};
    for (int s = 0; s < n - 2; s++) {
      // Edges 2s and 2s+1 must hang from node n+s and lead to its two children.
      const TreeEdge &a = t->Edge[2 * s], &b = t->Edge[2 * s + 1];
      ASSERT_EQ(a.From, n + s);
      ASSERT_EQ(b.From, n + s);
      under[n + s] = under[a.To];
      under[n + s].insert(under[b.To].begin(), under[b.To].end());
      height[n + s] = a.len + height[a.To];
      EXPECT_EQ(under[n + s], ref[s].leaves) << "merge " << s << " of trial " << trial;
      EXPECT_NEAR(height[n + s], ref[s].height, 1e-12 * ref[s].height);
      EXPECT_NEAR(b.len + height[b.To], ref[s].height, 1e-12 * ref[s].height);
    }
  }
}

// ---- recovery of the generating tree ---------------------------------------------

struct Recovery {
  bool same_splits, lengths_close, fit_small;
  double fit, generating_fit;
};

Recovery Recover(int n, std::mt19937& rng, bool var_is_d2) {
  // The zero distances only size a tree for RandomTree.
  LsqData gen = DataOf(std::vector<double>(static_cast<size_t>(n) * n, 0), n, 0.01);
  auto truth = std::make_unique<LsqTree>(gen);
  RandomTree(*truth, rng);
  // Distances are the generating tree's own path lengths, so an exact fit exists.
  LsqData d = DataOf(PathMatrix(*truth), n, 0.01);
  double mean_d2 = 0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      // With var_is_d2 each weight is 1/D^2. Otherwise the unit weights of DataOf stay.
      if (var_is_d2) d.weight[i * n + j] = d.weight[j * n + i] = 1 / (d.D(i, j) * d.D(i, j));
      // Accumulates the mean of D^2 over the n(n-1)/2 pairs, which gives the scale for judging the
      // fit.
      mean_d2 += d.D(i, j) * d.D(i, j) / (n * (n - 1) / 2.0);
    }
  auto t = std::make_unique<LsqTree>(d);
  MST_ApproxTree(*t, StartMode::Deterministic);
  LsqFit fit = OptimiseLsqTree(*t, LsqOptions{});
  Recovery r{};
  // Splits maps each split to its edge length. Recovery needs equal counts and every wanted split
  // present.
  auto want = Splits(*truth), got = Splits(*t);
  r.same_splits = want.size() == got.size();
  r.lengths_close = true;
  for (const auto& [side, len] : want) {
    auto it = got.find(side);
    if (it == got.end()) {
      r.same_splits = false;
      continue;
    }
    // Lengths must agree to 1e-9 relative.
    r.lengths_close = r.lengths_close && std::fabs(it->second - len) <= 1e-9 * len;
  }
  r.fit = fit.d1;
  r.fit_small = MstQuality(fit.d1, n) < 1e-20 * mean_d2;
  // On a miss, the generating topology is refitted with its topology kept, for comparison.
  if (!r.same_splits) {
    // Refit the generating topology, keeping it.
    auto keep = std::make_unique<LsqTree>(d);
    std::memcpy(keep->Edge, truth->Edge, sizeof truth->Edge);
    LsqOptions opt;
    opt.KeepTopology = true;
    r.generating_fit = OptimiseLsqTree(*keep, opt).d1;
  }
  return r;
}

TEST(LsqTree, AdditiveDistancesGiveTheGeneratingTreeBack) {
  for (bool var_is_d2 : {false, true}) {
    // The generator is reseeded for each weighting, so both weightings see the same trees.
    std::mt19937 rng(2023);
    int recovered = 0;
    const int trees = 200;
    for (int k = 0; k < trees; k++) {
      // Tree sizes climb from 4 leaves at k = 0 to 4 + 199·57/199 = 61 at k = 199.
      const int n = 4 + k * 57 / (trees - 1);
      Recovery r = Recover(n, rng, var_is_d2);
      if (r.same_splits && r.lengths_close && r.fit_small) {
        recovered++;
        continue;
      }
      std::printf("Var = %s, tree %d (n = %d) missed: splits %s, lengths %s, fit %.6g, generating topology refitted %.6g\n",
                  var_is_d2 ? "D^2" : "1", k, n, r.same_splits ? "equal" : "differ",
                  r.lengths_close ? "close" : "off", r.fit, r.generating_fit);
      // A miss is a genuine local optimum: the generating topology fits better.
      EXPECT_FALSE(r.same_splits) << "tree " << k;
      // The tree found must fit worse than the generating topology refitted, so it is a local
      // optimum and not a wrong optimum.
      EXPECT_GT(r.fit, r.generating_fit) << "tree " << k;
    }
    std::printf("Var = %s: %d of %d trees recovered\n", var_is_d2 ? "D^2" : "1", recovered, trees);
    // At least 190 of the 200 trees must come back.
    EXPECT_GE(recovered, trees * 95 / 100);
  }
}

}  // namespace
