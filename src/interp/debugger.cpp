// The interactive debugger.
#include "debugger.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "interp/parser.h"
#include "interp/procdef.h"
#include "interp/statements.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/session.h"

namespace interp {

using namespace kernel;

namespace {

FILE* DebugInput = nullptr;  // the terminal, opened on first use and kept
bool InteracDebCalled = false;

constexpr long kDebugEverything = 1000000000;

void help() {
  std::fputs("<cr> - continue,  u - up,  d - down,  h - help,  p - print line\n", stderr);
  std::fputs("w - print stack,  o - exit debugger,  t - top,   q - quit pelmar\n", stderr);
}

// Runs a statement typed into the debugger in the interrupted procedure's frame.
void run_statement(const std::string& line) {
  ALGEB s = PelmarParse(line.data(), static_cast<long>(line.size()));
  if (s == nullptr) {
    std::fputs("try again\n", stderr);
    return;
  }
  ALGEB proc = Environment->stack[ENVcurrproc];
  if (proc != nullptr && !IMMINT(proc) && ID(proc) == PROC) s = simplfnc(s, proc, nullptr);
  InteracDebCalled = true;
  struct Clear {
    ~Clear() { InteracDebCalled = false; }
  } clear;
  evalstat_strict(s, 2);
}

// Acts on a one-character command; true when the debugger returns.
bool command(char c) {
  switch (c) {
    case '?': case 'h': case 'H': help(); return false;
    case 'd': case 'D': case 'j': case 'J': DebugLevel = kDebugEverything; return true;
    case 'u': case 'U': case 'k': case 'K': DebugLevel = level() - 1; return true;
    case 'l': case 'L': DebugLevel = level(); return true;
    case 'o': case 'O': DebugLevel = 0; return true;
    case 't': case 'T': DebugLevel = 0; InterruptNow = 1; return true;
    case 'q': case 'Q': normalexit();
    case 'p': case 'P': std::fputs("printing the current line is not implemented yet", stderr); return false;
    case 'w': case 'W': std::fputs("printing the current stack is not implemented yet", stderr); return false;
    default: std::fputs("unknown debugging command\n", stderr); return false;
  }
}

}  // namespace

void InteractiveDebugger() {
  if (InteracDebCalled) return;
  for (;;) {
    std::fputs(">> ", stderr);
    std::fflush(stderr);
    if (DebugInput == nullptr) {
      DebugInput = std::fopen("/dev/tty", "r");
      if (DebugInput == nullptr) {
        // Without a terminal there is no dialogue: the debugger stands down
        // as at the end of its input, or every later statement would fail.
        DebugLevel = -1;
        userror("unable to open /dev/tty for debugging");
      }
    }
    char buf[1024];
    if (std::fgets(buf, sizeof buf, DebugInput) == nullptr) {
      DebugLevel = -1;
      return;
    }
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.empty()) return;
    char last = line.back();
    if (last == ';' || last == ':') {
      run_statement(line);
      continue;
    }
    if (line.size() == 1) {
      if (command(line[0])) return;
      continue;
    }
    if (line == "done" || line == "stop" || line == "exit") normalexit();
    std::fputs("unknown debugging command\n", stderr);
  }
}

}  // namespace interp
