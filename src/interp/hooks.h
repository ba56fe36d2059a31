// Connects the interpreter to the kernel's hooks and roots at start-up.
#pragma once

namespace interp {

// Installs the printer's hooks, registers the interpreter's global roots and
// collection hooks, and runs the domain modules' start-up work (AtStartup).
// Runs once, after the kernel's start-up.
void InstallInterpreterHooks();

}  // namespace interp
