// The interactive debugger, entered between statements when the user asked
// for it (by the interrupt key or the debug built-in).
#pragma once

namespace interp {

// The dialogue on the terminal: ">> " on standard error, one line a command.
void InteractiveDebugger();

}  // namespace interp
