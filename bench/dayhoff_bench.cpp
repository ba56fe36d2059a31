// Building Dayhoff matrices: the time of CreateOrigDayMatrix(Counts, AaCounts,
// 1..1000) (one matrix exponential, 999 products, 1000 assemblies) and of a
// single PAM 250 matrix, from 20 x 20 counts, fresh each time (no reuse of
// the rate matrix), and of the integer image of a peptide matrix.
#include <cstdio>

#include "bench_env.h"
#include "kernel/store.h"
#include "seq/dayhoff.h"

using namespace kernel;
using benchenv::best_time;

namespace {

constexpr int ROUNDS = 5;

// New count objects each round: a rebuild from the same ones would reuse the
// rate matrix.
ALGEB fresh(ALGEB pam) {
  return seq::CreateOrigDayMatrix(benchenv::synthetic_counts(), benchenv::synthetic_residue_counts(), pam);
}

}  // namespace

int main() {
  benchenv::start_interpreter();
  return benchenv::run_in_frame("dayhoff_bench", [] {
    ALGEB range = New3(RANGE, MakeImm(1), MakeImm(1000));
    double range_time = best_time([&] { fresh(range); }, ROUNDS);
    double single_time = best_time([&] { fresh(MakeImm(250)); }, ROUNDS);
    ALGEB dm = fresh(MakeImm(250));
    double image_time = best_time(
        [&] {
          for (int k = 0; k < 1000; k++) seq::iDayhoff_old(dm);
        },
        ROUNDS);
    std::printf("%-40s %10s   (best of %d)\n", "operation", "seconds", ROUNDS);
    std::printf("%-40s %10.4f\n", "CreateOrigDayMatrix 20x20, 1..1000", range_time);
    std::printf("%-40s %10.6f\n", "CreateOrigDayMatrix 20x20, 250", single_time);
    std::printf("%-40s %10.6f\n", "iDayhoff_old, 1000 cached calls", image_time);
    return 0;
  });
}
