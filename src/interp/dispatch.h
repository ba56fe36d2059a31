// The built-in dispatch: a procedure with option builtin carries a number;
// calling it runs the routine of that number, after the argument gathering and
// checks its class of numbers asks for.
#pragma once

#include <string>

#include "interp/procfacts.h"
#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// What a built-in case receives.
struct BuiltinArgs {
  ALGEB proc;   // the procedure
  ALGEB name;   // the name it was called by (for messages)
  ALGEB call;   // the FUNCTION object of the call
  ALGEB t;      // the evaluated arguments (an EXPSEQ); 0 for numbers 1 to 16
  long n;       // the number of arguments
  // Argument i (1-based): evaluated, or for numbers 1 to 16 the expression.
  ALGEB a(long i) const { return t != nullptr ? kernel::S(t, i) : kernel::S(call, i + 1); }
};
using BuiltinFn = ALGEB (*)(BuiltinArgs&);

constexpr long MAXBUILTIN = 317;

// Runs the built-in procedure proc, called by name, for the call object.
ALGEB CallBuiltin(ALGEB proc, ALGEB name, ALGEB call);
// The same for a caller that holds the procedure's facts.
ALGEB CallBuiltin(const ProcFacts& f, ALGEB name, ALGEB call);

// Whether number n is bound to a routine still to come.
bool BuiltinPending(long n);

// Messages every case shares.
[[noreturn]] void wrong_type(const BuiltinArgs& b);
[[noreturn]] void wrong_count(const BuiltinArgs& b);
// Whether x (a NAME, or a TEXT that begins the word) matches a keyword.
bool matches_keyword(ALGEB x, const char* word);
// The characters of a call's name for messages.
const char* name_text(ALGEB name);
// The characters of a string or name argument, as a copy (a NUL-terminated
// one for system calls); any other kind is a wrong type.
std::string chars_of(const BuiltinArgs& b, ALGEB x);

}  // namespace interp
