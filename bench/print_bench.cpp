// Printing speed: a list of 10^6 numbers (even positions integers, odd ones
// fractions) written by lineprint to a scratch file, as a statement's result
// is printed, next to CPython's print() of the same list. Best of three runs
// each; the list is built before the clock starts on both sides.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "kernel/names.h"
#include "kernel/object.h"
#include "kernel/printer.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

using namespace kernel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kCount = 1000000;
constexpr int kRuns = 3;

ALGEB number_list() {
  ALGEB elems = Newl1(kCount + 1, EXPSEQ);
  for (long i = 0; i < kCount; i++) S(elems, i + 1) = i % 2 == 0 ? MakeImm(i) : NewNumber(i / 7.0);
  return New2(LIST, elems);
}

// Seconds for one print of the list and its line end; the bytes written in out.
double print_seconds(ALGEB list, long& bytes) {
  FILE* f = std::tmpfile();
  if (f == nullptr) {
    std::perror("tmpfile");
    std::exit(1);
  }
  FILE* saved = w_unit;
  w_unit = f;
  lline = 0;
  BreakLongLines = 1;
  auto t0 = Clock::now();
  lineprint(list, 0);
  mendline();
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  bytes = std::ftell(f);
  w_unit = saved;
  std::fclose(f);
  return secs;
}

// CPython's print() of the same list into a temporary file, timed inside
// Python; negative when python3 is absent.
double python_seconds() {
  const char* cmd =
      "python3 -c \"import tempfile,time\n"
      "lst=[i if i%2==0 else i/7 for i in range(1000000)]\n"
      "best=None\n"
      "for _ in range(3):\n"
      "  f=tempfile.TemporaryFile('w')\n"
      "  t=time.perf_counter(); print(lst,file=f); f.flush(); d=time.perf_counter()-t\n"
      "  f.close(); best=d if best is None or d<best else best\n"
      "print(best)\" 2>/dev/null";
  FILE* p = popen(cmd, "r");
  if (p == nullptr) return -1;
  double secs = -1;
  if (std::fscanf(p, "%lf", &secs) != 1) secs = -1;
  pclose(p);
  return secs;
}

void row(const char* who, double secs) {
  if (secs <= 0) {
    std::printf("%-28s %10s %16s\n", who, "n/a", "n/a");
    return;
  }
  std::printf("%-28s %10.3f %16.0f\n", who, secs, static_cast<double>(kCount) / secs);
}

}  // namespace

int main() {
  SetStackBoundsOfThisThread();
  KernelInit();
  ALGEB list = number_list();
  double ours = 1e300;
  long bytes = 0;
  for (int r = 0; r < kRuns; r++) ours = std::min(ours, print_seconds(list, bytes));
  double theirs = python_seconds();
  std::printf("%-28s %10s %16s\n", "print 10^6 numbers", "seconds", "numbers/s");
  row("pelmar lineprint", ours);
  row("python3 print()", theirs);
  if (theirs > 0) std::printf("ratio pelmar/python3: %.2f (%ld bytes written by pelmar)\n", ours / theirs, bytes);
  return 0;
}
