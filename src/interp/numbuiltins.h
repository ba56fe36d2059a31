// The numeric built-ins: the functions the numeric evaluator computes once a
// call's arguments are doubles (maximum and minimum, the mathematical
// functions, random numbers), and the sum, product and sequence of an
// expression over a range.
#pragma once

#include "interp/builtin_cases.h"
#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// Built-in `number` on the arguments t[1 .. n] (numbers or boxes) of a call
// made under name: a double, or NaNerror when a box has no numeric meaning
// there. Numbers from 100 up arrive with their count already checked.
double NumericBuiltin(long number, const double* t, long n, ALGEB name);

// The largest (code 1) or smallest (code 2) number in p: a number, or a box
// of a list, sequence or packed vector, searched whole.
double maxmin(int code, double p);
// The x with erfc(x) = y, for 0 < y < 2.
double erfcinv(double y);
// Gamma(x), and ln|Gamma(x)|.
double Gamma(double x);
double LnGamma(double x);

// The sum, product and sequence of e as the variable var (a NAME or LOCAL)
// runs over lohi (a RANGE of numbers, a LIST, SET or LISTNUM). var keeps its
// old value afterwards. evalseq without a variable (var 0) evaluates e lohi
// times.
ALGEB evalsum(ALGEB e, ALGEB var, ALGEB lohi);
ALGEB evalprod(ALGEB e, ALGEB var, ALGEB lohi);
ALGEB evalseq(ALGEB e, ALGEB var, ALGEB lohi);

// Binds zip (10), sum (11), seq (13) and product (16), and installs the
// evaluator's hooks of the matrix module.
void BindNumericBuiltins(BindFn bind);

}  // namespace interp
