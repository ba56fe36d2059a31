// Frames: the current handler frame `Environment`, the top-level frame and the
// frame array of a running procedure. Every handler (a procedure call, an error
// trap, a loop) keeps its own Env in its machine frame and makes Environment
// point to it while it runs; EnvGuard restores the previous one on every way out.
#pragma once

#include "object.h"
#include "scoped.h"

namespace kernel {

// Slots of a frame array (PelmarStack).
enum FrameSlot {
  ENVlink = 0,        // the caller's frame array (0 at the top level)
  ENVprintlevel = 1,  // this frame's printlevel, a plain long
  Actvlocals = 2,     // EXPSEQ of this call's local NAMEs
  Actvparams = 3,     // EXPSEQ of the argument values
  ENVfunctname = 4,   // the name the procedure was called by
  ENVcurrproc = 5,    // the running PROC
  ENVcurrstat = 6,    // the statement being executed
  ENVquote = 7, ENVdquote = 8, ENVtquote = 9,  // the three ditto values
};
constexpr int PelmarStackSize = 10;

struct Env {
  bool armed;      // a handler catches the non-local exits raised while this frame is current
  long evlstlev;   // the evaluation level
  ALGEB* stack;    // the frame array (PelmarStack) of the running procedure
};

extern Env* Environment;
extern Env IniEnv;
extern ALGEB TopLevelStack[PelmarStackSize];

// The current evaluation level.
inline long& level() { return Environment->evlstlev; }
// The printlevel of the current frame.
inline long frame_printlevel() { return I(Environment->stack[ENVprintlevel]); }

// Makes `e` the current frame for the guard's lifetime.
class EnvGuard : public ScopedValue<Env*> {
 public:
  explicit EnvGuard(Env* e) : ScopedValue(Environment, e) {}
};

}  // namespace kernel
