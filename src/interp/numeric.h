// The numeric evaluator: the value of an arithmetic expression as a double.
// A term that is not a number comes back as a NaN-boxed reference; NaNerror
// reports a numeric built-in that met a non-number.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// The double value of s, a box, or NaNerror.
double evald(ALGEB s);
// The compensated sum of t[1 .. lt-1].
double evaldSUM(double* t, long lt);
// d to the power dr.
double smpow(double d, double dr);
// a - b, computed out of line.
double subtract(double a, double b);
// The value of a call of a procedure with option numeric (the call rule's
// numeric step).
ALGEB eval_numeric_call(ALGEB s, ALGEB proc, ALGEB name);

// The argument vector and next free index of the last numeric call.
extern double* evald_t;
extern int evald_lt;

}  // namespace interp
