// Statements: evaluation of one statement with its per-statement bookkeeping.
#pragma once

#include "kernel/object.h"

namespace interp {

// Evaluates the statement s; mode 0 at the top level, 1 for a procedure
// body, 2 for a statement typed into the debugger.
kernel::ALGEB evalstat(kernel::ALGEB s, int mode);

}  // namespace interp
