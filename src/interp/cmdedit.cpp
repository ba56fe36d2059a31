// The terminal reader.
#include "cmdedit.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "interp/input.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/session.h"

namespace interp {

using namespace kernel;

bool ReadLineFromCmdEdit(FILE* in, std::string& line) {
  if (Writing_tty() && !optquiet) {
    FILE* out = out_unit();
    std::fwrite(TEXTCHARS(prompt), 1, static_cast<size_t>(TEXTLEN(prompt)), out);
    std::fflush(out);
  }
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n = getline(&buf, &cap, in);
  if (n < 0) {
    std::free(buf);
    clearerr(in);
    return false;
  }
  line.assign(buf, static_cast<size_t>(n));
  std::free(buf);
  if (line.back() != '\n') line.push_back('\n');
  return true;
}

namespace {
termios saved_modes;
volatile bool have_saved_modes = false;
}  // namespace

void SaveTerminalModes() {
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_modes) == 0) have_saved_modes = true;
}

void ResetCmdEdit() { RestoreTerminalFromSignal(); }

void RestoreTerminalFromSignal() {
  if (have_saved_modes) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

}  // namespace interp
