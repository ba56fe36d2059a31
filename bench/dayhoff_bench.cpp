// Building Dayhoff matrices: the time of CreateOrigDayMatrix(Counts, AaCounts,
// 1..1000) (one matrix exponential, 999 products, 1000 assemblies) and of a
// single PAM 250 matrix, from 20 x 20 counts, fresh each time (no reuse of
// the rate matrix), and of the integer image of a peptide matrix.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "interp/hooks.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "math/matrix.h"
#include "seq/alphabet.h"
#include "seq/dayhoff.h"
#include "seq/seq_builtins.h"

using namespace kernel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ROUNDS = 5;

// Symmetric counts with a zero diagonal and uneven residue counts.
ALGEB counts() {
  std::vector<double> a(400);
  for (int i = 0; i < 20; i++)
    for (int j = 0; j < 20; j++)
      a[static_cast<size_t>(i * 20 + j)] = i == j ? 0 : ((i + 1) * (j + 1) + 3 * (i + j + 2)) % 29 + 1;
  return math::NewMatrix(a.data(), 20, 20);
}

ALGEB residue_counts() {
  std::vector<double> f(20);
  for (int i = 0; i < 20; i++) f[static_cast<size_t>(i)] = 10 + ((i + 1) * 37) % 41;
  return math::NewLISTNUM(f.data(), 20);
}

// The best of ROUNDS times of f, in seconds.
template <typename F>
double best_time(F f) {
  double best = 1e30;
  for (int r = 0; r < ROUNDS; r++) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  SetStackBoundsOfThisThread();
  seq::Install();
  KernelInit();
  interp::InstallInterpreterHooks();
  Env frame{true, Environment->evlstlev, Environment->stack};
  EnvGuard guard(&frame);
  try {
    ALGEB range = New3(RANGE, MakeImm(1), MakeImm(1000));
    // New count objects each round: a rebuild from the same ones would reuse
    // the rate matrix.
    double range_time = best_time([&] { seq::CreateOrigDayMatrix(counts(), residue_counts(), range); });
    double single_time = best_time([&] { seq::CreateOrigDayMatrix(counts(), residue_counts(), MakeImm(250)); });
    ALGEB dm = seq::CreateOrigDayMatrix(counts(), residue_counts(), MakeImm(250));
    double image_time = best_time([&] {
      for (int k = 0; k < 1000; k++) seq::iDayhoff_old(dm);
    });
    std::printf("%-40s %10s   (best of %d)\n", "operation", "seconds", ROUNDS);
    std::printf("%-40s %10.4f\n", "CreateOrigDayMatrix 20x20, 1..1000", range_time);
    std::printf("%-40s %10.6f\n", "CreateOrigDayMatrix 20x20, 250", single_time);
    std::printf("%-40s %10.6f\n", "iDayhoff_old, 1000 cached calls", image_time);
  } catch (const NonLocalExit&) {
    ALGEB err = IniValue(ININlasterror);
    if (ID(err) == EXPSEQ) err = S(err, 2);
    std::printf("dayhoff_bench: %s\n", NAMECHARS(err));
    return 1;
  }
  return 0;
}
