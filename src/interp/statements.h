// Statements: evaluation of one statement with its per-statement
// bookkeeping, assignment, loops and the iterator protocol.
#pragma once

#include "interp/host.h"
#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// A return, break or next in flight. A statement that returns, breaks or
// continues sets it and hands it back up through statement sequences, if
// statements and loop bodies to the loop or procedure call that consumes it;
// funret carries the returned value or the name break/next. Wherever it cannot
// travel as a status (inside an expression), it becomes a non-local exit.
enum class Flow { None, Return, Break };
extern Flow flow;

// Turns a pending status into its non-local exit.
[[noreturn]] void raise_flow();

// evalstat, with any pending status turned into its exit.
ALGEB evalstat_strict(ALGEB s, int mode);
// The iterate built-in: hands one value to the enclosing for-in loop.
ALGEB iterate(ALGEB t);
// The names of the name table of type typ (anything when typ is 0).
ALGEB names(ALGEB typ);

// Set by an interrupt handler that wants evaluation back at the top.
extern volatile int intr_flag;
[[noreturn]] void jumpback();

}  // namespace interp
