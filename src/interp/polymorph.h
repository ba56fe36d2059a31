// Polymorphic dispatch: an operation op applied to a value of class K calls
// the procedure named K_op when one exists.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// The method's NAME for value a and operation op, or 0.
ALGEB PolymorphicFunction(ALGEB a, const char* op);
// The result of x's class method fn, or 0 when there is none.
ALGEB UnaryPolymorphic(ALGEB fn, ALGEB x);
// The result of a's class method fn, else of b's, else 0.
ALGEB BinaryPolymorphic(ALGEB fn, ALGEB a, ALGEB b);
// The result of the method functname of t[1]'s class, or t[1] itself when it
// is already of that class, or 0.
ALGEB CallPolymorphic(ALGEB t, ALGEB functname);

}  // namespace interp
