// Mode flags, the processor clock and the orderly ends of the process.
#include "session.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "errors.h"
#include "output.h"
#include "workstore.h"

namespace kernel {

int optquiet, optserver, optbatch, opterrorexit;
volatile int InterruptNow = 0;
volatile long DebugLevel = 0;
void (*BeforeExit)() = nullptr;

void PollInterrupt() {
  if (InterruptNow == 0) return;
  if (WSHeld()) WSReturn();
  jumpto(Main);
}

double cptime() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

void exitWithStatus(int e) {
  if (BeforeExit != nullptr) BeforeExit();
  FILE* out = out_unit();
  if (!optquiet) std::fprintf(out, "%8.2f secs of cpu used\n", cptime());
  std::fflush(out);
  std::fflush(stdout);
  std::exit(e);
}

}  // namespace kernel
