// Reading lines from the terminal. A plain reader for now: shows the prompt
// when the output is a terminal and the session is not quiet, and reads one
// line. The interactive line editor replaces it.
#pragma once

#include <cstdio>
#include <string>

namespace interp {

// Reads one line from the terminal stream `in` into `line`, newline included;
// false at the end of input.
bool ReadLineFromCmdEdit(FILE* in, std::string& line);
// Records the terminal's modes at start-up, so they can be restored.
void SaveTerminalModes();
// Restores the terminal's modes (before the process ends).
void ResetCmdEdit();
// The same, safe to call from a signal handler.
void RestoreTerminalFromSignal();

}  // namespace interp
