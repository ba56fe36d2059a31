// The collection pause with a large live heap: two-element lists [i, i+1]
// reachable from a name, about 10 MB, 100 MB and 1 GB of them, timed around
// gc(). Beside each, when lua5.4 is installed, Lua's full collection over the
// same count of two-element tables. Prints one row per size: pairs, store
// size, pelmar's pause, Lua's pause and their ratio (pelmar / Lua).
//
// Usage: gc_bench [largest size in MB, default 1024]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/collector.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

using namespace kernel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kBytesPerPair = 48;  // LIST 2 words + EXPSEQ 3 words + one slot of the outer sequence

// A top-level statement end that releases everything older than the current
// generation (opening a new one, so the values built are no longer protected).
void top_level_end() {
  nextgcgen = cused - 1;
  nextgc = 1e300;
  StatementEnd(2);
}

// The shortest of three pauses, in milliseconds.
double pelmar_pause(long pairs) {
  level() = 2;
  ALGEB seq = Newl1(static_cast<unsigned long>(pairs + 1), EXPSEQ);
  for (long i = 1; i <= pairs; i++) S(seq, i) = New2(LIST, New3(EXPSEQ, Newint(i), Newint(i + 1)));
  NAMEVALUE(naminstall("gc_bench_pairs")) = New2(LIST, seq);
  level() = 1;
  top_level_end();
  top_level_end();
  double best = 1e300;
  for (int run = 0; run < 3; run++) {
    auto t0 = Clock::now();
    gc();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  NAMEVALUE(naminstall("gc_bench_pairs")) = nullptr;
  gc();
  return best;
}

// Lua's full collection over the same structure, in milliseconds; negative
// when lua5.4 is not installed.
double lua_pause(long pairs) {
  if (std::system("command -v lua5.4 >/dev/null 2>&1") != 0) return -1;
  std::string cmd =
      "lua5.4 -e 'local n = " + std::to_string(pairs) +
      " local t = {} for i = 1, n do t[i] = {i, i + 1} end collectgarbage(\"collect\")"
      " local best = math.huge for r = 1, 3 do local t0 = os.clock() collectgarbage(\"collect\")"
      " best = math.min(best, os.clock() - t0) end print(best * 1000)'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  double ms = -1;
  if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
  pclose(p);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  long largest_mb = argc > 1 ? std::atol(argv[1]) : 1024;
  SetStackBoundsOfThisThread();
  KernelInit();
  printgcstatus = 0;
  std::printf("%-10s %12s %10s %12s %12s %8s\n", "live", "pairs", "store MB", "pelmar ms", "lua5.4 ms", "ratio");
  for (long mb : {10L, 100L, 1024L}) {
    if (mb > largest_mb) break;
    long pairs = mb * 1048576 / kBytesPerPair;
    double ours = pelmar_pause(pairs);
    double lua = lua_pause(pairs);
    std::string size = std::to_string(mb) + " MB";
    if (lua < 0)
      std::printf("%-10s %12ld %10.0f %12.1f %12s %8s\n", size.c_str(), pairs, totalmem * 8.0 / 1048576, ours, "-", "-");
    else
      std::printf("%-10s %12ld %10.0f %12.1f %12.1f %8.2f\n", size.c_str(), pairs, totalmem * 8.0 / 1048576, ours, lua,
                  ours / lua);
  }
  return 0;
}
