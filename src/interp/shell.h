// The process's start-up and the top-level loop that reads and evaluates one
// statement after another, recovering from every error and interrupt.
#pragma once

namespace interp {

// Builds the initial state, reads the command line, pushes the init file and
// prints the banner.
void PelmarInit(int argc, char** argv);
// Start-up and the top-level loop; returns only when the process is to end
// quietly with status 0.
int PelmarMain(int argc, char** argv);

}  // namespace interp
