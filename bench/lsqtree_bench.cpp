// Least-squares trees, gene-order reversals and parsimony merges at size.
//
// MinSquareTree's work (deterministic start, then the optimisation loop) on
// random binary trees of n = 100, 300 and 1000 leaves, lengths uniform in
// [0.1, 1], the path lengths taken with 5% normal noise and Var = D^2:
// seconds, rounds of moves, MST_Qual, and the share of the generating
// tree's splits found again. Then Synteny_FindOrders on a random
// permutation of 49999 entries and a merge of two Parsimonious nodes of
// 10^6 sites. bench/lsqtree_fitch_bench.sh sets fitch beside it.
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "algo/lsqtree.h"
#include "algo/lsqtree_builtin.h"
#include "algo/lsqtree_start.h"
#include "algo/parsimony.h"
#include "algo/synteny.h"
#include "../tests/unit/lsqtree_fixture.h"
#include "bench_env.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"

using namespace algo;
using namespace kernel;
using benchenv::best_time;
using lsqfixture::PathMatrix;
using lsqfixture::RandomTree;
using lsqfixture::Splits;

namespace {

void TreeRow(int n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  LsqData none;
  none.n = n;
  auto truth = std::make_unique<LsqTree>(none);
  RandomTree(*truth, rng);
  LsqData d;
  d.n = n;
  d.dist = PathMatrix(*truth);
  std::normal_distribution<double> noise(0, 0.05);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      double x = d.dist[static_cast<size_t>(i) * n + j] * std::max(0.05, 1 + noise(rng));
      d.dist[static_cast<size_t>(i) * n + j] = d.dist[static_cast<size_t>(j) * n + i] = x;
    }
  // Var = D^2, and MinLen by the default rule: a thousandth of the mean
  // distance over the pairs with a variance.
  d.weight.assign(static_cast<size_t>(n) * n, 0);
  double sum = 0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      d.weight[static_cast<size_t>(i) * n + j] = d.weight[static_cast<size_t>(j) * n + i] = 1 / (d.D(i, j) * d.D(i, j));
      sum += d.D(i, j);
    }
  d.MinLen = sum / (1000.0 * n * (n - 1) / 2);

  auto t = std::make_unique<LsqTree>(d);
  LsqFit fit{};
  double start_seconds = best_time([&] { MST_ApproxTree(*t, StartMode::Deterministic); }, 1);
  double seconds = best_time([&] { fit = OptimiseLsqTree(*t, LsqOptions{}); }, 1);
  // The share of the generating tree's internal splits found again.
  auto want = Splits(*truth), got = Splits(*t);
  int found = 0, internal = 0;
  for (const auto& s : want) {
    const int side = static_cast<int>(s.first.size());
    if (side <= 1 || side >= n - 1) continue;
    internal++;
    found += got.count(s.first) > 0;
  }
  std::printf("%6d %12.3f %12.3f %8ld %14.6g %10.3f\n", n, start_seconds, seconds, fit.passes,
              MstQuality(fit.d1, n), static_cast<double>(found) / internal);
}

ALGEB list_of_states(long k, std::mt19937& rng) {
  ALGEB e = Newl1(static_cast<unsigned long>(k + 1), EXPSEQ);
  std::uniform_int_distribution<int> state(1, 4);
  for (long i = 1; i <= k; i++) S(e, i) = MakeImm(state(rng));
  return New2(LIST, e);
}

}  // namespace

int main() {
  benchenv::start_interpreter();
  return benchenv::run_in_frame("lsqtree_bench", [] {
    std::printf("MinSquareTree on random trees, 5%% noise, Var = D^2\n");
    std::printf("%6s %12s %12s %8s %14s %10s\n", "n", "start (s)", "optimise (s)", "rounds", "MST_Qual",
                "splits");
    for (int n : {100, 300, 1000}) {
      TreeRow(n);
      std::fflush(stdout);
    }

    std::mt19937 rng(1);
    std::vector<int> perm(MAXPERMUTSIZE);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin() + 1, perm.end(), rng);
    ALGEB e = Newl1(MAXPERMUTSIZE, EXPSEQ);
    for (int x = 1; x < MAXPERMUTSIZE; x++) S(e, x) = MakeImm(perm[x]);
    ALGEB args = New2(EXPSEQ, New2(LIST, e));
    ALGEB classes = nullptr;
    double orders = best_time([&] { classes = Synteny_FindOrders(args); }, 5);
    long pairs = 0;
    for (int k = 1; k <= INVCASES; k++) pairs += LENGTH(S(S(S(classes, 1), k), 1)) - 1;
    std::printf("\nSynteny_FindOrders, %d random entries: %.4f s, %ld reversals\n", MAXPERMUTSIZE - 1, orders,
                pairs);

    benchenv::run("Parsimony_eE := [[0,1,1,1],[1,0,1,1],[1,1,0,1],[1,1,1,0]]:");
    benchenv::run("Parsimony_eI := [[1,5,6,7],[5,2,8,9],[6,8,3,10],[7,9,10,4]]:");
    const long sites = 1000000;
    ALGEB head = naminstall("Parsimonious");
    ALGEB merge_args = New3(EXPSEQ, New4(FUNCTION, head, list_of_states(sites, rng), MakeImm(0)),
                            New4(FUNCTION, head, list_of_states(sites, rng), MakeImm(0)));
    double merge = best_time([&] { Parsimony_merge_e(merge_args); }, 5);
    double cost = best_time([&] { Parsimony_cost_e(merge_args); }, 5);
    std::printf("Parsimony_merge_e, %ld sites: %.4f s; Parsimony_cost_e: %.4f s\n", sites, merge, cost);
    return 0;
  });
}
