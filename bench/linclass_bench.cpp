// The linear separation: LinearClassify_X0 (259) called from the language on
// lists of 80000 points (the conversion of the list argument included; bar
// 50 ms), the crossing sweep (262) at 1000, 10000 and 80000 points, the
// bisection (263) and the subdivision (264) at 10000 and 80000, in seconds,
// best of a few runs below 80000 points. The projections are
// Gaussian; a point is positive when a noisy linear rule on its two
// projections says so.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "algo/algo_builtins.h"
#include "algo/linclass_dirsearch.h"
#include "algo/linclass_sweep.h"
#include "bench_env.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"

using namespace kernel;
using namespace algo::linclass;
using benchenv::best_time;
using benchenv::run;

namespace {

// One point set in both layouts the solvers take: positive as bytes for the direction searches and
// label as 64-bit integers for the sweep. sb counts the positive points.
struct Points {
  std::vector<double> Ax, Adx;
  std::vector<uint8_t> positive;
  std::vector<int64_t> label;
  int sb = 0;
  // The point count is taken from the length of Ax.
  int n() const { return static_cast<int>(Ax.size()); }
  DirProblem dir() const { return DirProblem{Ax.data(), Adx.data(), positive.data(), n(), sb, 1, 1}; }
  SweepProblem sweep() const { return SweepProblem{Ax.data(), Adx.data(), label.data(), n(), sb, 1, 1}; }
};

// Each point has two independent standard normal projections. It is positive when ax + 0.5 adx
// plus normal noise of deviation 0.3 is above zero, so the classes overlap near the line.
Points gaussian_points(int n, std::mt19937& rng) {
  std::normal_distribution<double> g(0, 1);
  Points p;
  for (int j = 0; j < n; j++) {
    double ax = g(rng), adx = g(rng);
    bool pos = ax + 0.5 * adx + 0.3 * g(rng) > 0;
    p.Ax.push_back(ax);
    p.Adx.push_back(adx);
    p.positive.push_back(pos);
    p.label.push_back(pos);
    // Adding the bool adds 0 or 1, so sb ends as the number of positive points.
    p.sb += pos;
  }
  return p;
}

// Builds a language list of the numbers: an expression sequence with size + 1 slots whose slots 1
// onward hold the values, wrapped in a LIST.
ALGEB number_list(const std::vector<double>& v) {
  ALGEB s = Newl1(v.size() + 1, EXPSEQ);
  for (size_t i = 0; i < v.size(); i++) S(s, static_cast<long>(i) + 1) = NewNumber(v[i]);
  return New2(LIST, s);
}

// Prints one result row with the cost wn and the interval [from, to] that the search returned.
void row(const char* what, int n, double secs, const DirResult& r) {
  std::printf("%-32s %6d %9.3f   cost %g at [%.6g, %.6g]\n", what, n, secs, r.wn, r.from, r.to);
}

}  // namespace

int main() {
  algo::Install();
  benchenv::start_interpreter();
  return benchenv::run_in_frame("linclass_bench", [&] {
    // The session is made quiet, and readfile is defined before the next statement calls it to
    // read the builtins file.
    run("printlevel := 0:");
    run("readfile := proc(f) option builtin; 194 end:");
    run("readfile('lib/builtins'):");
    // A fixed seed gives the same point sets in every run.
    std::mt19937 rng(2027);
    std::printf("%-32s %6s %9s\n", "", "points", "seconds");

    Points big = gaussian_points(80000, rng);
    // The labels are passed to the language as the numbers 0 and 1, converted from the bytes.
    std::vector<double> labels(big.positive.begin(), big.positive.end());
    NAMEVALUE(naminstall("AX")) = number_list(big.Ax);
    NAMEVALUE(naminstall("B")) = number_list(labels);
    std::string call = "r := LinearClassify_X0(AX, 1, 1, " + std::to_string(big.sb) + ", B):";
    // The timed call includes the conversion of the AX and B lists, and the figure is the best of
    // 5 runs.
    double x0 = best_time([&] { run(call); }, 5);
    std::printf("%-32s %6d %9.4f   %s (bar 0.050)\n", "LinearClassify_X0, from lists", 80000, x0,
                x0 < 0.050 ? "within the bar" : "OVER THE BAR");

    for (int n : {1000, 10000, 80000}) {
      // The 80000 case reuses a copy of the set built above, so every measurement at that size
      // sees the same points.
      Points p = n == 80000 ? big : gaussian_points(n, rng);
      DirResult r{};
      // At 80000 points the sweep runs once; below that, the best of 3 runs is kept.
      double secs = best_time([&] { r = *LinearClassificationDirOpt2(p.sweep()); }, n < 80000 ? 3 : 1);
      row("DirOpt2 (crossing sweep)", n, secs, r);
    }
    for (int n : {10000, 80000}) {
      Points p = n == 80000 ? big : gaussian_points(n, rng);
      DirResult r{};
      double secs = best_time([&] { r = LinearClassificationDirOpt3(p.dir()); }, n < 80000 ? 3 : 1);
      row("DirOpt3 (bisection of [-1, 1])", n, secs, r);
      secs = best_time([&] { r = LinearClassificationDirOpt4(p.dir()); }, n < 80000 ? 3 : 1);
      row("DirOpt4 (subdivision)", n, secs, r);
    }
    return 0;
  });
}
