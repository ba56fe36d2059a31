// The modules that serve built-in numbers bind them here; the dispatch calls
// each binder once at start-up.
#pragma once

#include "interp/dispatch.h"

namespace interp {

// Binds number n to its routine; refusal, when given, is the message that
// refuses it in server mode.
using BindFn = void (*)(long n, BuiltinFn fn, const char* refusal);

// Evaluation, procedure calls, statements, the debugger and the build.
void BindCoreBuiltins(BindFn bind);

}  // namespace interp
