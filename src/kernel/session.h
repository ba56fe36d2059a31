// Process-wide mode flags set from the command line, the processor clock and
// the orderly ends of the process.
#pragma once

namespace kernel {

extern int optquiet;      // -q: no banner, no cpu line, no echo, quoted errors
extern int optserver;     // -s: refuse built-ins that touch the outside; errors end the process
extern int optbatch;      // -B: an interrupt or the end of standard input ends the process
extern int opterrorexit;  // -E: any error ends the process with status 1

// Set by the interrupt key (second press): the evaluator and long algorithms
// poll it and go back to the top level.
extern volatile int InterruptNow;
// Long loops call this between steps: after an interrupt it returns working
// storage and takes the interrupt exit to the top level (which clears the flag).
void PollInterrupt();
// The debugger stops after statements at evaluation levels up to this one
// (1000000000: after every statement; 0: never).
extern volatile long DebugLevel;

// Processor time used by the process, in seconds.
double cptime();

// Run before the process ends (restores the terminal); set by the shell.
extern void (*BeforeExit)();

// Ends the process with status e after the cpu line (unless quiet).
[[noreturn]] void exitWithStatus(int e);
[[noreturn]] inline void normalexit() { exitWithStatus(0); }
[[noreturn]] inline void errorexit() { exitWithStatus(1); }

}  // namespace kernel
