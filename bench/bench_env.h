// The interpreter as the alignment benchmarks run it: started with the
// domain modules installed, the library's built-ins read, and statements run
// from the repository root.
#pragma once

#include <string>

#include "interp/hooks.h"
#include "interp/input.h"
#include "interp/parser.h"
#include "interp/statements.h"
#include "kernel/frame.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "seq/seq_builtins.h"

namespace bench {

// Starts the interpreter for the lifetime of the object, with a frame that
// catches language errors (as NonLocalExit).
class Interpreter {
 public:
  Interpreter() = default;

 private:
  struct Start {
    Start() {
      kernel::SetStackBoundsOfThisThread();
      seq::Install();
      kernel::KernelInit();
      interp::InstallInterpreterHooks();
      interp::InitInputUnits();
    }
  };
  Start start_;
  kernel::Env frame_{true, kernel::Environment->evlstlev, kernel::Environment->stack};
  kernel::EnvGuard guard_{&frame_};
};

// Runs the statements of text silently; the value of the last one.
inline kernel::ALGEB run(const std::string& text) {
  kernel::ALGEB s = interp::PelmarParse(text.data(), static_cast<long>(text.size()));
  return s == nullptr ? kernel::null : interp::evalstat_strict(s, 2);
}

// Reads the built-ins and the test matrices IntDM and PamDM.
inline void load_test_matrices() {
  run("printlevel := 0:");
  run("readfile := proc(f) option builtin; 194 end:");
  run("readfile('lib/builtins'):");
  for (const char* f : {"dayhoff_counts.pel", "dayhoff_real.pel", "align_matrices.pel"})
    run(std::string("ReadProgram('tests/lang/fixtures/") + f + "'):");
}

}  // namespace bench
