// Process-wide mode flags set from the command line, the interrupt flag, the
// clocks, the host's name and the orderly ends of the process.
#pragma once

#include <string>

namespace kernel {

extern int optquiet;      // -q: no banner, no cpu line, no echo, quoted errors
extern int optserver;     // -s: refuse built-ins that touch the outside; errors end the process
extern int optbatch;      // -B: an interrupt or the end of standard input ends the process
extern int opterrorexit;  // -E: any error ends the process with status 1

// Set by the interrupt key (second press): the evaluator and long algorithms
// poll it and go back to the top level.
extern volatile int InterruptNow;
// The debugger stops after statements at evaluation levels up to this one
// (1000000000: after every statement; 0: never).
extern volatile long DebugLevel;

// Long loops call this between steps: after an interrupt it returns working
// storage and takes the interrupt exit to the top level (which clears the flag).
void PollInterrupt();

// Processor seconds used by the process (user plus system time); -1 when the
// times cannot be read.
double cptime();
// The same, plus the times of the children that have been waited for.
double cptime_all();
// Wall-clock seconds since the epoch, to the microsecond.
double rtime();
// The current date and time as the 24 characters of the standard calendar
// conversion ("Thu Nov 24 18:22:48 2011"), without its newline.
std::string date();
// The host's node name up to its first ".".
std::string hostname();

// Run before the process ends (restores the terminal); set by the shell.
extern void (*BeforeExit)();
// The same for a signal handler whose signal is about to end the process:
// async-signal-safe calls only.
extern void (*BeforeFatalSignal)();

// Ends the process with status e after the cpu line (unless quiet). Every
// output unit is flushed and closed first; where the system refused output
// that was reported, status 0 becomes 1.
[[noreturn]] void exitWithStatus(int e);
[[noreturn]] inline void normalexit() { exitWithStatus(0); }
[[noreturn]] inline void errorexit() { exitWithStatus(1); }

}  // namespace kernel
