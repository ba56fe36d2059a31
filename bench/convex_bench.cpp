// Alignment under logarithmic gap costs, in nanoseconds per cell of the
// problem (query length x db length): the full-matrix pass (900 residues),
// one two-row pass (DynProgScore Global, 900 and 3000 residues) and the
// linear-space DynProgBoth Local (900 and 3000), beside the affine passes on
// the same pairs. Each pair is a random protein and a copy of it with 30%
// substitutions and a few insertions and deletions, from a fixed seed; the
// matrix is the PAM 250 test matrix with the gap cost -(20 + 3 ln k).
//
// Usage: convex_bench [DIR], run from the repository root. With DIR, the
// pairs are also written to DIR/convex_pairs.pel for bench/convex_bench.sh,
// which adds Biopython's aligner and the peak memory of a 3000-residue run.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench_env.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "seq/align.h"
#include "seq/convex_align.h"

using namespace kernel;
using benchenv::run;

namespace {

constexpr int ROUNDS = 5;
const std::string kAmino = "ARNDCQEGHILKMFPSTWYV";

struct Pair {
  std::string x, y;
};

// A random protein of n residues and a relative of it.
Pair related_pair(std::mt19937& rng, size_t n) {
  auto residue = [&] { return kAmino[std::uniform_int_distribution<size_t>(0, kAmino.size() - 1)(rng)]; };
  Pair p;
  for (size_t k = 0; k < n; k++) p.x += residue();
  for (char c : p.x) {
    int event = std::uniform_int_distribution<int>(0, 999)(rng);
    if (event < 300) p.y += residue();  // substitution
    else if (event < 305) continue;     // deletion
    else p.y += c;
    if (event >= 995) {  // insertion of 1 to 6 residues
      for (int k = std::uniform_int_distribution<int>(1, 6)(rng); k > 0; k--) p.y += residue();
    }
  }
  return p;
}

ALGEB text(const std::string& s) { return NewTextOf(s.data(), static_cast<long>(s.size())); }

// Processor seconds of this thread: a busy machine does not count against a
// run as it does on the wall clock.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The best of ROUNDS runs, in processor seconds.
template <typename F>
double best_time(F f) {
  double best = 1e30;
  for (int r = 0; r < ROUNDS; r++) {
    double t0 = cpu_seconds();
    f();
    best = std::min(best, cpu_seconds() - t0);
  }
  return best;
}

// Seconds of DynProgScore or DynProgBoth on a pair under a matrix and mode.
double time_call(ALGEB (*call)(ALGEB), const Pair& p, const char* dm, const char* mode) {
  return best_time([&] {
    call(New5(EXPSEQ, text(p.x), text(p.y), NAMEVALUE(naminstall(dm)), naminstall(mode)));
  });
}

double cells(const Pair& p) { return static_cast<double>(p.x.size()) * static_cast<double>(p.y.size()); }

void row(const char* what, const Pair& p, double secs) {
  std::printf("%-46s %8.4f %10.2f %8.1f\n", what, secs, secs / cells(p) * 1e9, cells(p) / secs / 1e6);
}

void write_pairs(const std::string& dir, const Pair& p300, const Pair& p900, const Pair& p3000) {
  std::ofstream f(dir + "/convex_pairs.pel");
  auto assign = [&](const char* name, const std::string& s) {
    f << name << " := ''";
    for (size_t k = 0; k < s.size(); k += 1000) f << " .\n'" << s.substr(k, 1000) << "'";
    f << ":\n";
  };
  assign("x300", p300.x), assign("y300", p300.y);
  assign("x900", p900.x), assign("y900", p900.y);
  assign("x3000", p3000.x), assign("y3000", p3000.y);
}

}  // namespace

int main(int argc, char** argv) {
  benchenv::start_interpreter();
  return benchenv::run_in_frame("convex_bench", [&] {
    benchenv::load_test_matrices();
    run("GapDM := copy(PamDM): GapDM[DelCost] := proc(k, pam) -(20 + 3 * ln(k)) end:");
    std::mt19937 rng(2026);
    const Pair p300 = related_pair(rng, 300), p900 = related_pair(rng, 900), p3000 = related_pair(rng, 3000);
    if (argc > 1) write_pairs(argv[1], p300, p900, p3000);

    std::printf("pairs of %zu x %zu, %zu x %zu and %zu x %zu residues, best of %d\n", p300.x.size(),
                p300.y.size(), p900.x.size(), p900.y.size(), p3000.x.size(), p3000.y.size(), ROUNDS);
    std::printf("%-46s %8s %10s %8s\n", "", "seconds", "ns/cell", "Mcells/s");
    double full = time_call(seq::DynProgScore, p900, "GapDM", "Local");
    double g900 = time_call(seq::DynProgScore, p900, "GapDM", "Global");
    double g3000 = time_call(seq::DynProgScore, p3000, "GapDM", "Global");
    double b900 = time_call(seq::DynProgBoth, p900, "GapDM", "Local");
    double b3000 = time_call(seq::DynProgBoth, p3000, "GapDM", "Local");
    row("full-matrix pass (DynProgScore Local, 900)", p900, full);
    row("two-row pass (DynProgScore Global, 900)", p900, g900);
    row("two-row pass (DynProgScore Global, 3000)", p3000, g3000);
    row("DynProgBoth Local, 900 (full matrix)", p900, b900);
    row("DynProgBoth Local, 3000 (linear space)", p3000, b3000);
    std::printf("per cell, 3000 over 900: DynProgScore Global %.2f (bar 1.5), DynProgBoth Local %.2f (bar 5)\n",
                g3000 / cells(p3000) / (g900 / cells(p900)), b3000 / cells(p3000) / (b900 / cells(p900)));

    double a900g = time_call(seq::DynProgScore, p900, "PamDM", "Global");
    double a3000g = time_call(seq::DynProgScore, p3000, "PamDM", "Global");
    double a900l = time_call(seq::DynProgScore, p900, "PamDM", "Local");
    double a3000l = time_call(seq::DynProgScore, p3000, "PamDM", "Local");
    row("affine DynProgScore Global, 900", p900, a900g);
    row("affine DynProgScore Global, 3000", p3000, a3000g);
    row("affine DynProgScore Local, 900", p900, a900l);
    row("affine DynProgScore Local, 3000", p3000, a3000l);
    std::printf("convex over affine: Global %.1f (900) %.1f (3000), Local %.1f (900) %.1f (3000)\n", g900 / a900g,
                g3000 / a3000g, full / a900l, time_call(seq::DynProgScore, p3000, "GapDM", "Local") / a3000l);
    std::printf("DynProgScore Global, 300: %.6f s\n", time_call(seq::DynProgScore, p300, "GapDM", "Global"));
    return 0;
  });
}
