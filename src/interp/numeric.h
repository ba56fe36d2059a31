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

#include <cmath>
#include <cstdint>

#include "interp/eval.h"
#include "kernel/errors.h"
#include "kernel/session.h"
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
// ---- plain arithmetic ----------------------------------------------------------
// Sums and products whose terms are all plain numbers are computed without
// evald's dispatch. They give exactly what evald gives; whatever evald would
// refuse or treat otherwise (objects, overflow, a NaN) is left to it by
// answering false. Plain terms have no side effects, so the general rule can
// start again from the first term.

constexpr double kLargestDouble = 1.7976931348623157e308;

// The kind of a heap object as a small number (CASE_ID without the test for
// an immediate), and a kind constant's number: comparing small numbers needs
// no 64-bit constant in every test.
inline int kind_number(ALGEB x) { return static_cast<int>((static_cast<uint64_t>(x[0]) >> kernel::BITSLEN) & 63); }
constexpr int number_of(kernel::WORD kind) { return static_cast<int>(kind >> kernel::BITSLEN); }

// One step of compensated summation (two-sum with the magnitude test).
inline void compensated_add(double& s, double& c, double x) {
  double t = s + x;
  if (std::fabs(s) > std::fabs(x)) c += x - (t - s);
  else c += s - (t - x);
  s = t;
}

// The double of v when it is a number.
inline bool number_value(ALGEB v, double& d) {
  if (kernel::IMMINT(v)) {
    d = static_cast<double>(kernel::IMMVAL(v));
    return true;
  }
  if (kind_number(v) != number_of(kernel::NUMBER)) return false;
  d = kernel::NUMVAL(v);
  return true;
}

// The value v held by x (of kind number kind) when x is a present
// positional parameter or an ordinary (non-ditto) name with a value.
inline bool held_value(ALGEB x, int kind, ALGEB& v) {
  if (kind == number_of(kernel::PARAM)) {
    ALGEB args = kernel::Environment->stack[kernel::Actvparams];
    long i = x[1];
    if (i <= 0 || i >= kernel::LENGTH(args)) return false;
    v = kernel::S(args, i);
    return true;
  }
  if (kind != number_of(kernel::NAME)) return false;
  // evald polls for an interrupt on reading a name; so does this.
  if (kernel::InterruptNow) kernel::jumpto(kernel::Main);
  v = kernel::NAMEVALUE(x);
  return v != nullptr && !is_ditto(x);
}

// x as a plain number: a number, or a present positional parameter or an
// ordinary (non-ditto) name whose value is a number.
inline bool plain_number(ALGEB x, double& d) {
  if (kernel::IMMINT(x)) {
    d = static_cast<double>(kernel::IMMVAL(x));
    return true;
  }
  int kind = kind_number(x);
  if (kind == number_of(kernel::NUMBER)) {
    d = kernel::NUMVAL(x);
    return true;
  }
  ALGEB v;
  return held_value(x, kind, v) && number_value(v, d);
}

// A product of two plain numbers, as evald's product rule computes it.
inline bool plain_product(ALGEB s, double& r) {
  double x, y;
  if (!kernel::IDLENGTH(s, kernel::PROD, 3) || !plain_number(kernel::S(s, 1), x) || !plain_number(kernel::S(s, 2), y))
    return false;
  r = x * y;
  return !std::isnan(r);
}

// A term of a plain sum: a plain number or a plain product.
inline bool plain_term(ALGEB x, double& d) { return plain_number(x, d) || plain_product(x, d); }

// A sum of plain terms, as evald's sum rule computes it: two terms by one
// rounded addition, more by compensated summation.
inline bool plain_sum(ALGEB s, double& r) {
  long n = kernel::LENGTH(s) - 1;
  double x, y;
  if (n == 2) {
    if (!plain_term(kernel::S(s, 1), x) || !plain_term(kernel::S(s, 2), y)) return false;
    r = x + y;
    return std::fabs(x) <= kLargestDouble && std::fabs(r) <= kLargestDouble;
  }
  double s0 = 0, c = 0;
  for (long k = 1; k <= n; k++) {
    if (!plain_term(kernel::S(s, k), x)) return false;
    compensated_add(s0, c, x);
    if (!(std::fabs(s0) <= kLargestDouble)) return false;
  }
  r = s0 + c;
  return true;
}

// s (any object) as a plain sum or product.
inline bool plain_arith(ALGEB s, double& r) {
  if (kernel::IMMINT(s)) return false;
  int kind = kind_number(s);
  if (kind == number_of(kernel::SUM)) return plain_sum(s, r);
  if (kind == number_of(kernel::PROD)) return plain_product(s, r);
  return false;
}

// A relation (=, <>, <=, <) between two plain numbers that are no NaN,
// decided as evalbool decides it: 1 or 0; -1 for any other condition.
inline int plain_relation(ALGEB s) {
  if (kernel::IMMINT(s)) return -1;
  int kind = kind_number(s);
  if (kind < number_of(kernel::EQUATION) || kind > number_of(kernel::LESSTHAN)) return -1;
  double l, r;
  if (!plain_number(kernel::S(s, 1), l) || !plain_number(kernel::S(s, 2), r) || std::isnan(l) || std::isnan(r))
    return -1;
  if (kind == number_of(kernel::LESSTHAN)) return l < r;
  if (kind == number_of(kernel::LESSEQ)) return l <= r;
  if (kind == number_of(kernel::EQUATION)) return l == r;
  return l != r;
}

// x as an integer below 2^52 in magnitude, read as plain_number reads it.
// Sums of two such integers are exact in doubles, so they can be made in
// integers with the very result evald gives.
inline bool small_integer(ALGEB x, long& n) {
  ALGEB v = x;
  if (!kernel::IMMINT(x)) {
    if (!held_value(x, kind_number(x), v) || !kernel::IMMINT(v)) return false;
  }
  constexpr long kExact = 1L << 52;
  n = kernel::IMMVAL(v);
  return n > -kExact && n < kExact;
}

// The value of s when it is a sum of two small integers (n - 1, i + 1);
// 0 otherwise.
[[gnu::always_inline]] inline ALGEB small_sum(ALGEB s) {
  long a, b;
  if (!kernel::IDLENGTH(s, kernel::SUM, 3) || !small_integer(kernel::S(s, 1), a) || !small_integer(kernel::S(s, 2), b))
    return nullptr;
  return kernel::MakeImm(a + b);
}

// eval with the commonest operands of calls read inline: immediates,
// parameters present, ordinary names holding an immediate, and sums of two
// small integers. It polls for an interrupt where eval does.
inline ALGEB eval_quick(ALGEB x) {
  if (kernel::IMMINT(x)) return x;
  if (kernel::InterruptNow) kernel::jumpto(kernel::Main);
  int kind = kind_number(x);
  if (kind == number_of(kernel::PARAM)) {
    ALGEB args = kernel::Environment->stack[kernel::Actvparams];
    long i = x[1];
    if (i > 0 && i < kernel::LENGTH(args)) return kernel::S(args, i);
  } else if (kind == number_of(kernel::NAME)) {
    ALGEB v = kernel::NAMEVALUE(x);
    if (v != nullptr && kernel::IMMINT(v) && !is_ditto(x)) return v;
  } else if (kind == number_of(kernel::SUM)) {
    if (ALGEB r = small_sum(x)) return r;
  }
  return eval(x);
}

// evald with the commonest operands read inline.
inline double evald_quick(ALGEB x) {
  double d;
  return plain_number(x, d) ? d : evald(x);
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
// eval's value of s, a SUM, PROD or POWER whose interrupt poll eval has
// made: evald's rule for its kind, without evald's dispatch.
ALGEB eval_arith_value(ALGEB s);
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
