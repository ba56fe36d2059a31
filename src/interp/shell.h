// The process's start-up and the top-level loop that reads and evaluates one
// statement after another, recovering from every error and interrupt.
#pragma once

#include <signal.h>

namespace interp {

// The signals whose handlers must run on the interpreter's thread, which the
// main thread blocks: the interrupt, the stop and the continue work by
// ending the interpreter's blocked read (EINTR), which only a handler run on
// its own thread does; and the handler of a signal that ends pelmar, run on
// another thread, could be stopped half-way by the interpreter's own read of
// the terminal from the background (SIGTTIN stops every thread).
sigset_t InterpreterSignals();

// Builds the initial state, reads the command line, pushes the init file and
// prints the banner.
void PelmarInit(int argc, char** argv);
// Start-up and the top-level loop; returns only when the process is to end
// quietly with status 0.
int PelmarMain(int argc, char** argv);

}  // namespace interp
