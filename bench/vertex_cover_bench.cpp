// The branch-and-bound vertex-cover solver on random graphs, without the
// interpreter around it: seconds per call of Clique and VertexCover on
// G(n, p), mostly at budget factor 1, with the answer's size and bound.
// bench/graphs_bench.sh measures the built-ins as a user runs them, beside
// networkx.
//
// With --answers, reads graphs from standard input instead and prints each
// answer (the bound, then the vertices), one line a graph, so that two
// builds can be compared on many graphs (bench/vertex_cover_corpus.py
// writes 1764 of them). A graph is a line "n clique factor count" followed
// by count pairs of vertex numbers 0 .. n-1.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "algo/vertex_cover.h"
#include "bench_env.h"
#include "kernel/frame.h"
#include "kernel/stackguard.h"

using namespace algo;

namespace {

std::vector<VertexPair> RandomGraph(int n, double p, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coin(0, 1);
  std::vector<VertexPair> pairs;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (coin(rng) < p) pairs.emplace_back(i, j);
  return pairs;
}

void TimeRow(int n, double p, bool clique, double factor) {
  std::vector<VertexPair> pairs = RandomGraph(n, p, static_cast<unsigned>(n));
  VertexCoverAnswer answer;
  double seconds = benchenv::best_time([&] { answer = SolveVertexCover(n, pairs, clique, factor, 0); }, 1);
  std::printf("%-12s G(%d, %.2g)   factor %-4g %9.3f s   size %4zu   bound %4d\n", clique ? "Clique" : "VertexCover", n,
              p, factor, seconds, answer.vertices.size(), answer.bound);
  std::fflush(stdout);
}

int PrintAnswers() {
  int n, clique, count;
  double factor;
  while (std::scanf("%d %d %lf %d", &n, &clique, &factor, &count) == 4) {
    std::vector<VertexPair> pairs(static_cast<size_t>(count));
    for (VertexPair& e : pairs)
      if (std::scanf("%d %d", &e.first, &e.second) != 2) return 1;
    VertexCoverAnswer answer = SolveVertexCover(n, pairs, clique != 0, factor, 0);
    std::printf("%d", answer.bound);
    for (int v : answer.vertices) std::printf(" %d", v);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  kernel::SetStackBoundsOfThisThread();
  kernel::KernelInit();
  if (argc > 1 && std::strcmp(argv[1], "--answers") == 0) return PrintAnswers();
  TimeRow(100, 0.5, true, 1);
  TimeRow(100, 0.5, true, 10);
  TimeRow(200, 0.1, true, 1);
  TimeRow(200, 0.5, false, 1);
  TimeRow(200, 0.5, true, 1);
  return 0;
}
