// Element-wise evaluation. Operations over lists build a new expression per
// element and evaluate it; purely numeric operations over packed vectors are
// done in place on a copy. Element operations of sums, products and powers
// run from the last element to the first, calls from the first to the last.
#include "zip.h"

#include <cmath>

#include "interp/eval.h"
#include "interp/numeric.h"
#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

[[noreturn]] void inconsistent() { userror("zip: inconsistent dimensions"); }
[[noreturn]] void no_rule() { userror("zip: not implemented yet"); }

// Every value a packed vector receives: finite, so no LISTNUM holds an
// infinity or a NaN.
inline double finite(double d) {
  if (!std::isfinite(d)) userror("unable to represent result");
  return d;
}

// A zipped operand: a scalar value, a packed vector, or the element
// sequence of a list or set.
enum class Shape { Scalar, Vector, Elements };
struct Operand {
  Shape shape;
  ALGEB obj;  // the value, the LISTNUM, or the EXPSEQ of elements
  long length() const { return shape == Shape::Vector ? LISTNUMLEN(obj) : LENGTH(obj) - 1; }
  bool number() const { return shape == Shape::Scalar && numeric(obj); }
};

// v as an operand; with own, a vector or element sequence is a copy that
// may be changed.
Operand operand_of(ALGEB v, bool own) {
  if (is_kind(v, LISTNUM)) return {Shape::Vector, own ? copyalg(v) : v};
  if (is_kind(v, LIST) || is_kind(v, SET)) return {Shape::Elements, own ? copyalg(S(v, 1)) : S(v, 1)};
  return {Shape::Scalar, v};
}

ALGEB value_of(const Operand& a) { return a.shape == Shape::Elements ? New2(LIST, a.obj) : a.obj; }

void same_length(const Operand& a, const Operand& b) {
  if (a.length() != b.length()) inconsistent();
}

// ---- calls and table references -----------------------------------------------------

// The number of values of a zipped argument, or -1 for a scalar.
long values_in(ALGEB z) {
  if (is_kind(z, LISTNUM)) return LISTNUMLEN(z);
  if (is_kind(z, LIST) || is_kind(z, SET)) return LENGTH(S(z, 1)) - 1;
  return -1;
}

// Value j (1-based) of a zipped argument.
ALGEB value_at(ALGEB z, long j) {
  if (is_kind(z, LISTNUM)) return NewNumber(LISTNUMdata(z)[j - 1]);
  if (is_kind(z, LIST) || is_kind(z, SET)) return S(S(z, 1), j);
  return z;
}

ALGEB zip_call(ALGEB s) {
  ALGEB call = copyalg(s);
  long n = -1;
  for (long k = 2; k < LENGTH(s); k++) {
    ALGEB z = zip(S(s, k));
    S(call, k) = z;
    long m = values_in(z);
    if (m < 0) continue;
    if (n >= 0 && m != n) inconsistent();
    n = m;
  }
  if (n < 0) return eval(call);
  ALGEB out = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long j = 1; j <= n; j++) {
    ALGEB cj = copyalg(call);
    for (long k = 2; k < LENGTH(call); k++) S(cj, k) = value_at(S(call, k), j);
    S(out, j) = eval(cj);
  }
  return New2(LIST, out);
}

// ---- sums and products ----------------------------------------------------------------

Operand combine(Operand a, const Operand& z, bool sum) {
  auto op = [sum](double x, double y) { return finite(sum ? x + y : x * y); };
  auto term = [sum](ALGEB x, ALGEB y) { return eval(New3(sum ? SUM : PROD, x, y)); };
  if (a.shape == Shape::Vector && z.shape == Shape::Scalar) {
    if (!z.number()) no_rule();
    double y = DBL(z.obj);
    double* x = LISTNUMdata(a.obj);
    for (long j = a.length() - 1; j >= 0; j--) x[j] = op(x[j], y);
    return a;
  }
  if (a.shape == Shape::Scalar && z.shape == Shape::Vector) {
    if (!a.number()) no_rule();
    double y = DBL(a.obj);
    Operand r{Shape::Vector, copyalg(z.obj)};
    double* x = LISTNUMdata(r.obj);
    for (long j = r.length() - 1; j >= 0; j--) x[j] = op(x[j], y);
    return r;
  }
  if (a.shape == Shape::Vector && z.shape == Shape::Vector) {
    same_length(a, z);
    double* x = LISTNUMdata(a.obj);
    const double* y = LISTNUMdata(z.obj);
    for (long j = a.length() - 1; j >= 0; j--) x[j] = op(x[j], y[j]);
    return a;
  }
  if (a.shape == Shape::Elements) {
    if (z.shape != Shape::Scalar) same_length(a, z);
    for (long j = a.length(); j >= 1; j--) {
      ALGEB y = z.shape == Shape::Vector    ? NewNumber(LISTNUMdata(z.obj)[j - 1])
                : z.shape == Shape::Elements ? S(z.obj, j)
                                             : z.obj;
      S(a.obj, j) = term(S(a.obj, j), y);
    }
    return a;
  }
  if (z.shape == Shape::Elements) {
    if (a.shape == Shape::Vector) same_length(a, z);
    long n = z.length();
    Operand r{Shape::Elements, Newl1(static_cast<unsigned long>(n + 1), EXPSEQ)};
    for (long j = n; j >= 1; j--) {
      ALGEB x = a.shape == Shape::Vector ? NewNumber(LISTNUMdata(a.obj)[j - 1]) : a.obj;
      S(r.obj, j) = term(x, S(z.obj, j));
    }
    return r;
  }
  return {Shape::Scalar, term(a.obj, z.obj)};
}

ALGEB zip_arith(ALGEB s, bool sum) {
  Operand a = operand_of(zip(S(s, 1)), true);
  for (long k = 2; k < LENGTH(s); k++) a = combine(a, operand_of(zip(S(s, k)), false), sum);
  return value_of(a);
}

// ---- powers -------------------------------------------------------------------------

// The exponent of a vector's power when it is no vector or list: a number.
double exponent_number(ALGEB b) {
  if (numeric(b)) return DBL(b);
  double e = evald(b);
  if (NaN(e)) no_rule();
  return e;
}

// Every value of the packed vector x (a copy) raised to e.
void power_values(ALGEB x, double e) {
  double* v = LISTNUMdata(x);
  for (long j = LISTNUMLEN(x) - 1; j >= 0; j--) {
    if (e == -1) {
      if (v[j] == 0) userror("division by zero");
      v[j] = finite(1 / v[j]);
    } else if (e == 2) {
      v[j] = finite(v[j] * v[j]);
    } else {
      v[j] = finite(smpow(v[j], e));
    }
  }
}

ALGEB power_term(ALGEB x, ALGEB e) { return eval(New3(POWER, x, e)); }

ALGEB zip_power(ALGEB s) {
  Operand base = operand_of(zip(S(s, 1)), true);
  ALGEB b = zip(S(s, 2));
  Operand ex = operand_of(b, false);
  if (ex.shape != Shape::Scalar && base.shape != Shape::Scalar) same_length(base, ex);
  if (base.shape == Shape::Vector) {
    double* x = LISTNUMdata(base.obj);
    if (ex.shape == Shape::Scalar) {
      power_values(base.obj, exponent_number(b));
      return base.obj;
    }
    for (long j = base.length(); j >= 1; j--) {
      double e = ex.shape == Shape::Vector ? LISTNUMdata(ex.obj)[j - 1] : DBL(S(ex.obj, j));
      x[j - 1] = finite(smpow(x[j - 1], e));
    }
    return base.obj;
  }
  if (base.shape == Shape::Elements) {
    for (long j = base.length(); j >= 1; j--) {
      ALGEB x = S(base.obj, j);
      ALGEB r;
      if (ex.shape == Shape::Vector) r = NewNumber(evald(New3(POWER, x, NewNumber(LISTNUMdata(ex.obj)[j - 1]))));
      else r = power_term(x, ex.shape == Shape::Elements ? S(ex.obj, j) : b);
      S(base.obj, j) = r;
    }
    return value_of(base);
  }
  if (ex.shape == Shape::Vector) {
    if (!base.number()) no_rule();
    double a = DBL(base.obj);
    ALGEB r = copyalg(ex.obj);
    double* v = LISTNUMdata(r);
    for (long j = LISTNUMLEN(r) - 1; j >= 0; j--) v[j] = finite(smpow(a, v[j]));
    return r;
  }
  if (ex.shape == Shape::Elements) {
    long n = ex.length();
    ALGEB r = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
    for (long j = n; j >= 1; j--) S(r, j) = power_term(base.obj, S(ex.obj, j));
    return New2(LIST, r);
  }
  return power_term(base.obj, b);
}

}  // namespace

ALGEB zip(ALGEB s) {
  if (IMMINT(s)) return s;
  CheckStack();
  switch (ID(s)) {
    case NUMBER: case LISTNUM:
    // Strings and the domain objects are their own values, scalars here.
    case TEXT: case DNAFILE: case DAYMATRIX: case MATCH: case COMPRESSED:
      return s;
    case NAME: case COLON: case LIST: case LOCAL: case PARAM: case RANGE: case SET:
      return eval(s);
    case FUNCTION: case TABLEREF: return zip_call(s);
    case SUM: return zip_arith(s, true);
    case PROD: return zip_arith(s, false);
    case POWER: return zip_power(s);
    default: no_rule();
  }
}

}  // namespace interp
