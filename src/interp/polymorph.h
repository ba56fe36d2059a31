// Polymorphic dispatch: an operation op applied to a value of class K calls
// the procedure named K_op when one exists.
#pragma once

#include "interp/host.h"
#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// The method's NAME for value a and operation op, or 0.
ALGEB PolymorphicFunction(ALGEB a, const char* op);
// The result of a's class method fn, else of b's, else 0.
ALGEB BinaryPolymorphic(ALGEB fn, ALGEB a, ALGEB b);

}  // namespace interp
