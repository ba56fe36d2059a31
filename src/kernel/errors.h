// The three roads of failure: a language error (`userror`, `userror2`) returns
// control to the innermost handler; an internal inconsistency (`notimpl`) aborts;
// a fatal start-up, input-output or resource condition (`terminate`) exits 1.
#pragma once

#include <exception>

#include "object.h"

namespace kernel {

// Codes of the non-local exits that unwind to the innermost armed handler.
enum ExitCode : int { Main = 1, Return = 2, Break = 3, Error = 4, BreakReturnIterator = 5 };

// A non-local exit in flight. The value it carries travels in `funret`.
// Errors and interrupts travel as a plain NonLocalExit, which only error traps
// and the top level catch: procedure frames record an error's traceback in
// destructors, so that unwinding a deep recursion is one search for a handler
// rather than a catch and a rethrow at every level.
struct NonLocalExit {
  int code;
};
// The exits that procedure frames and loops answer: Return, Break and
// BreakReturnIterator.
struct ControlExit : NonLocalExit {};

// The code of the exit raised last (0 once the top level or a trap has taken it).
extern int exit_in_flight;

extern ALGEB funret;     // the returned value, or the frame array at an error
extern long ErrorLevel;  // procedure levels the last error has crossed

// The calls an error unwound through, innermost first, and the statement,
// procedure and local names of the innermost one; filled by procedure calls
// while an error passes through them, printed by the top level's report.
constexpr int MAXTRACEBACK = 50;
extern ALGEB TraceBackFunctname[MAXTRACEBACK];
extern ALGEB TraceBackArgs[MAXTRACEBACK];
extern ALGEB TraceBackCurrstat, TraceBackCurrproc, TraceBackLocals;

// Raises a language error whose message is text. Never returns.
[[noreturn]] void userror(const char* text);
// Raises a language error about obj. Never returns.
[[noreturn]] void userror2(ALGEB obj, const char* text);
// Raises "ran out of memory". Nothing is allocated on the way: the message's
// name is made at start-up (PrepareOutOfMemory), and the top level collects
// once the error has reached it (see IsOutOfMemory).
[[noreturn]] void OutOfMemory();
// Makes the name of the out-of-memory message; part of the kernel's start-up.
void PrepareOutOfMemory();
// Whether err, a value of lasterror, is the out-of-memory message.
bool IsOutOfMemory(ALGEB err);
constexpr const char* OUT_OF_MEMORY_MSG = "ran out of memory";
// Raises the language error that stands for a C++ exception: "ran out of
// memory" for memory the library could not get (std::bad_alloc, and
// std::length_error for a size no container can hold), an internal error
// naming any other.
[[noreturn]] void RaiseForException(const std::exception& e);
// userror with a printf-style message.
[[noreturn]] void userrorf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Internal error: the message names the place; the process aborts.
[[noreturn]] void notimpl(const char* text);
// Fatal condition: the message, then the process ends with status 1.
[[noreturn]] void terminate(const char* text);
// Unwinds to the innermost armed handler with the given code. Every
// non-local exit is raised through it.
[[noreturn]] void jumpto(int code);
// How many non-local exits have been raised (a measure for tests and benchmarks:
// return, break and next normally travel as statuses, without one).
extern long thrown_exits;

// The message of every runaway recursion, whatever the recursing routine.
constexpr const char* STACK_OVERFLOW_MSG = "stack overflow, stack too small or infinite recursion";

[[noreturn]] void assertion_failed(const char* cond, const char* file, int line);
#define ASSERT(cond) ((cond) ? (void)0 : ::kernel::assertion_failed(#cond, __FILE__, __LINE__))

}  // namespace kernel
