// The numeric evaluator: the value of an arithmetic expression as a double.
// A term that is not a number comes back as a NaN-boxed reference; NaNerror
// reports a numeric built-in that met a non-number.
//
// Invariant: a NaN that arithmetic or a maths function makes never travels as
// a value. Each sum, product and power step and each numeric built-in's result
// is checked where it is made ("unable to represent result"), so every NaN the
// evaluator hands on is a box, and a double that fails the box test is refused
// before it could be read as a reference.
#pragma once

#include <cstdint>

#include "interp/eval.h"
#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// isbox(d): d is a box: sign 0, every exponent bit and the quiet bit set, and
// a payload that is 1 (NaNerror) or an 8-aligned store reference below 2^47.
// x86's default NaN (sign set) and nan("") (payload 0) are no boxes.
inline bool isbox(double d) {
  uint64_t bits = kernel::double_bits(d);
  if ((bits >> 51) != 0xfffULL) return false;
  uint64_t payload = bits & 0x0007ffffffffffffULL;
  return payload == 1 || (payload != 0 && (payload & 7) == 0 && payload < (1ULL << 47));
}

// The object boxed in d, a double for which NaN(d) holds; a NaN that is no
// box (NaNerror included) is the error "unable to represent result".
ALGEB unbox(double d);
// A double as a language value: NewNumber of a number, the object of a box.
ALGEB dtovalue(double d);

// The double value of s, a box, or NaNerror.
double evald(ALGEB s);
// evald with the commonest operands read inline: numbers, and parameters
// holding numbers.
inline double evald_quick(ALGEB x) {
  if (kernel::IMMINT(x)) return static_cast<double>(kernel::IMMVAL(x));
  kernel::WORD kind = kernel::ID(x);
  if (kind == kernel::NUMBER) return kernel::NUMVAL(x);
  if (kind == kernel::PARAM) {
    ALGEB v = param_value(x);
    if (kernel::IMMINT(v)) return static_cast<double>(kernel::IMMVAL(v));
  }
  return evald(x);
}
// The compensated sum of t[1 .. lt-1], numbers and boxes, left to right:
// objects through polymorphic plus, texts moved by the numbers around them,
// arrays through AddArrays.
double evaldSUM(double* t, long lt);
// d to the power dr.
double smpow(double d, double dr);
// s[t[i]]..[t[lt]] inside arithmetic: s a LIST or LISTNUM, t the TABLEREF.
double selectd(ALGEB s, ALGEB t, long lt, long i);
// a - b, computed out of line.
double subtract(double a, double b);
// The value of a call s of the procedure proc (option numeric) under name.
ALGEB eval_numeric_call(ALGEB s, ALGEB proc, ALGEB name);

// The argument vector (t[1 .. evald_lt-1]) and next free index of the last
// numeric call; valid until the next one.
extern double* evald_t;
extern int evald_lt;

// The evaluator's side of the matrix module's hooks (its sum and polymorphic
// operations). Installed once at start-up.
void InstallNumericHooks();

}  // namespace interp
