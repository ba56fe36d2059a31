// Mode flags, the interrupt poll, the clocks, the host's name and the orderly
// ends of the process.
#include "session.h"

#include <sys/time.h>
#include <sys/times.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "errors.h"
#include "output.h"
#include "printer.h"
#include "text.h"
#include "workstore.h"

namespace kernel {

int optquiet, optserver, optbatch, opterrorexit;
volatile int InterruptNow = 0;
volatile long DebugLevel = 0;
void (*BeforeExit)() = nullptr;
void (*BeforeFatalSignal)() = nullptr;

void PollInterrupt() {
  CheckMappedFiles();
  if (InterruptNow == 0) return;
  if (WSHeld()) WSReturn();
  jumpto(Main);
}

namespace {

// Processor seconds in clock ticks: the process's own, and with children
// also those of the children waited for.
double processor_seconds(bool children) {
  tms t{};
  if (times(&t) == static_cast<clock_t>(-1)) return -1;
  clock_t ticks = t.tms_utime + t.tms_stime;
  if (children) ticks += t.tms_cutime + t.tms_cstime;
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

double cptime() { return processor_seconds(false); }

double cptime_all() { return processor_seconds(true); }

double rtime() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + 1e-6 * static_cast<double>(tv.tv_usec);
}

std::string date() {
  time_t now = time(nullptr);
  char buf[64];  // ctime_r writes 26 characters for years of four digits
  if (ctime_r(&now, buf) == nullptr) return "";
  std::string s(buf);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string hostname() {
  utsname u{};
  if (uname(&u) != 0) return "";
  std::string name(u.nodename);
  return name.substr(0, name.find('.'));
}

void exitWithStatus(int e) {
  if (BeforeExit != nullptr) BeforeExit();
  if (!optquiet) {
    HoldRefusals hold;
    FILE* out = out_unit();
    CheckPrinted(out, std::fprintf(out, "%8.2f secs of cpu used\n", cptime()));
  }
  // Nothing written is lost in silence: every unit is flushed and closed,
  // and a refusal reported on the way turns a success into a failure.
  CloseOutputUnits();
  FlushUnit(stdout);
  std::exit(e == 0 && RefusalReported ? 1 : e);
}

}  // namespace kernel
