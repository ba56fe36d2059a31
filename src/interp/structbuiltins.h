// The built-ins of structured values: sets, operands, append, the Match
// constructor, length, size, containment, membership, sorting, arrays, case
// conversion, structure conversion and compression.
#pragma once

#include "interp/builtin_cases.h"

namespace interp {

// Binds the numbers of these built-ins to their routines.
void BindStructBuiltins(BindFn bind);

}  // namespace interp
