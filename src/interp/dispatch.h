// The built-in dispatch: a procedure with option builtin carries a number;
// calling it runs the routine of that number, after the argument gathering and
// checks its class of numbers asks for.
#pragma once

#include <string>

#include "interp/host.h"
#include "interp/procfacts.h"
#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

constexpr long MAXBUILTIN = 317;

// Runs the built-in procedure proc, called by name, for the call object.
ALGEB CallBuiltin(ALGEB proc, ALGEB name, ALGEB call);
// The same for a caller that holds the procedure's facts.
ALGEB CallBuiltin(const ProcFacts& f, ALGEB name, ALGEB call);

// The characters of a string or name argument, as a copy (a NUL-terminated
// one for system calls); any other kind is a wrong type.
std::string chars_of(const BuiltinArgs& b, ALGEB x);

}  // namespace interp
