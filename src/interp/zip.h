// Element-wise evaluation: an expression applied element by element over the
// lists, sets and packed vectors among its operands.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// The element-wise value of s, an unevaluated expression (or a call built
// around an already evaluated list). Lists and sets give LIST results, purely
// numeric operations on packed vectors give packed vectors; the operands are
// never changed.
ALGEB zip(ALGEB s);

}  // namespace interp
