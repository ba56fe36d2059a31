// Parse throughput: a generated script of about 10 MB of assignments,
// conditionals, loops and procedures, parsed statement by statement from a
// file, next to CPython's compile() of the equivalent Python source.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "interp/input.h"
#include "interp/parser.h"
#include "kernel/names.h"
#include "kernel/object.h"
#include "kernel/stackguard.h"

using namespace kernel;
using Clock = std::chrono::steady_clock;

namespace {

// Generation stops at the first statement that takes the pelmar text to 10 MiB or more, so the
// script slightly overshoots this size; the Python text is not bounded by it.
constexpr size_t kTargetBytes = 10u << 20;

// Both texts hold the same program. The one statement count divides both languages' times, so
// their statements per second can be compared.
struct Scripts {
  std::string pelmar, python;
  long statements = 0;
};

// The same program in both languages, statement for statement.
Scripts generate() {
  Scripts s;
  // The four statement kinds cycle by i % 4. For example, i = 5 gives case 1, an if on a5, and i =
  // 7 gives procedure p7.
  for (long i = 0; s.pelmar.size() < kTargetBytes; i++) {
    std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
        s.pelmar += "x" + n + " := a*b + f(c, 3.5) - g[" + n + "]/2 + [1, 2, 3]:\n";
        s.python += "x" + n + " = a*b + f(c, 3.5) - g[" + n + "]/2 + [1, 2, 3]\n";
        break;
      case 1:
        s.pelmar += "if a" + n + " < b then y := 'text " + n + "' else y := -z^2 fi:\n";
        s.python += "if a" + n + " < b:\n    y = 'text " + n + "'\nelse:\n    y = -z**2\n";
        break;
      case 2:
        s.pelmar += "for i from 1 to " + n + " do s := s + i*(i-1) od:\n";
        s.python += "for i in range(1, " + n + "):\n    s = s + i*(i-1)\n";
        break;
      default:
        s.pelmar += "p" + n + " := proc(a, b) local t; t := a + b; t*t end:\n";
        s.python += "def p" + n + "(a, b):\n    t = a + b\n    return t*t\n";
        break;
    }
    s.statements++;
  }
  return s;
}

std::string write_temp(const std::string& text, const char* suffix) {
  std::string path = std::string("/tmp/pelmar_parse_bench") + suffix;
  // The temporary ofstream is destroyed at the end of this statement, which closes and flushes the
  // file before the parser opens it.
  std::ofstream(path) << text;
  return path;
}

double parse_seconds(const std::string& path) {
  interp::InitInputUnits();
  if (!interp::Ropen(path.c_str(), interp::UNIT_FILE)) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  // The clock starts after Ropen, so opening the file is not counted.
  auto t0 = Clock::now();
  // Each yyparse call handles one statement. The loop only ends when parsestat passes the IDLENGTH
  // CONTROL test.
  for (;;) {
    interp::yyparse();
    if (IDLENGTH(interp::parsestat, CONTROL, 2)) break;
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPython's compile() of the file, timed inside Python; negative when python3 is absent.
double python_seconds(const std::string& path) {
  // Timing inside Python leaves out interpreter startup and file reading. Stderr is discarded, so
  // a missing python3 just gives no output.
  std::string cmd = "python3 -c \"import time,sys; src=open('" + path +
                    "').read(); t=time.perf_counter(); compile(src,'b','exec'); "
                    "print(time.perf_counter()-t)\" 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  double secs = -1;
  // If nothing numeric comes back, secs stays at -1.
  if (std::fscanf(p, "%lf", &secs) != 1) secs = -1;
  pclose(p);
  return secs;
}

void row(const char* who, double bytes, long statements, double secs) {
  // A zero or negative time, including the -1 for a missing python3, prints n/a instead of
  // dividing by it.
  if (secs <= 0) {
    std::printf("%-24s %10s %14s\n", who, "n/a", "n/a");
    return;
  }
  // Each language's byte count is divided in decimal megabytes (1e6 bytes).
  std::printf("%-24s %10.1f %14.0f\n", who, bytes / secs / 1e6, static_cast<double>(statements) / secs);
}

}  // namespace

int main() {
  SetStackBoundsOfThisThread();
  KernelInit();
  Scripts s = generate();
  std::string pel = write_temp(s.pelmar, ".pel");
  std::string py = write_temp(s.python, ".py");
  double ours = parse_seconds(pel);
  double theirs = python_seconds(py);
  std::printf("%-24s %10s %14s\n", "parser (10 MB script)", "MB/s", "statements/s");
  row("pelmar yyparse", static_cast<double>(s.pelmar.size()), s.statements, ours);
  row("python3 compile()", static_cast<double>(s.python.size()), s.statements, theirs);
  unlink(pel.c_str());
  unlink(py.c_str());
  return 0;
}
