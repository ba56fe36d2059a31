// The numeric evaluator. Plain numbers are computed here; terms that are
// not numbers travel as NaN boxes.
#include "numeric.h"

#include <cmath>
#include <cstring>

#include "interp/eval.h"
#include "interp/procs.h"
#include "interp/selectors.h"
#include "kernel/errors.h"
#include "kernel/session.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

double* evald_t = nullptr;
int evald_lt = 0;

namespace {

constexpr double kMaxDouble = 1.7976931348623157e308;
constexpr long kSumBuffer = 500;

inline double box(ALGEB x) { return MakeNaN(x); }

// A double that arithmetic produced: an undefined value is no box.
inline double checked(double d) {
  if (std::isnan(d)) userror("unable to represent result");
  return d;
}

[[noreturn]] void not_yet_for_objects() { userror("arithmetic on non-numbers is not available yet"); }

double value_of(ALGEB v) {
  if (IMMINT(v)) return static_cast<double>(IMMVAL(v));
  if (ID(v) == NUMBER) return NUMVAL(v);
  return box(v);
}

double evald_name(ALGEB s) {
  ALGEB v = name_value(s);
  if (v != nullptr && is_autoload(v)) {
    eval(v);
    v = name_value(s);
  }
  if (v == nullptr || v == s || (!IMMINT(v) && ID(v) == PROC)) return box(s);
  return value_of(v);
}

double evald_sum(ALGEB s) {
  long n = LENGTH(s) - 1;
  if (n < 1) return 0;
  double s0 = 0, c = 0;
  for (long k = 1; k <= n; k++) {
    double x = evald(S(s, k));
    if (isNaNerror(x)) return NaNerror;
    if (NaN(x)) not_yet_for_objects();
    double t = s0 + x;
    if (std::fabs(s0) > std::fabs(x)) c += x - (t - s0);
    else c += s0 - (t - x);
    s0 = t;
    if (!(std::fabs(t) <= kMaxDouble)) userror("unable to represent result");
  }
  return s0 + c;
}

double evald_prod(ALGEB s) {
  double d = 1;
  for (long k = 1; k < LENGTH(s); k++) {
    ALGEB f = S(s, k);
    if (!IMMINT(f) && ID(f) == POWER && IMMINT(S(f, 2)) && IMMVAL(S(f, 2)) == -1) {
      double x = evald(S(f, 1));
      if (isNaNerror(x)) return NaNerror;
      if (NaN(x)) not_yet_for_objects();
      if (x == 0) userror("division by zero");
      d /= x;
    } else {
      double x = evald(f);
      if (isNaNerror(x)) return NaNerror;
      if (NaN(x)) not_yet_for_objects();
      d *= x;
    }
  }
  return checked(d);
}

double evald_power(ALGEB s) {
  double a = evald(S(s, 1));
  if (isNaNerror(a)) return NaNerror;
  double b = evald(S(s, 2));
  if (isNaNerror(b)) return NaNerror;
  if (!NaN(b) && b == 1) return a;
  if (NaN(a) || NaN(b)) not_yet_for_objects();
  return checked(smpow(a, b));
}

double evald_call(ALGEB s) {
  ALGEB r = eval(s);
  if (IMMINT(r) || ID(r) == NUMBER) return value_of(r);
  if (ID(r) == FUNCTION) return box(r);
  return evald(r);
}

double evald_tableref(ALGEB s) {
  ALGEB r = eval(s);
  return value_of(r);
}

}  // namespace

double evald(ALGEB s) {
  evald_lt = 0;
  for (;;) {
    if (IMMINT(s)) return static_cast<double>(IMMVAL(s));
    if (InterruptNow) jumpto(Main);
    switch (ID(s)) {
      case NUMBER: return NUMVAL(s);
      case NAME: return evald_name(s);
      case LOCAL: {
        ALGEB name = evparloc(s);
        ALGEB v = NAMEVALUE(name);
        if (v == nullptr || (!IMMINT(v) && ID(v) == PROC)) return box(name);
        return value_of(v);
      }
      case PARAM: return value_of(evparloc(s));
      case SUM: return evald_sum(s);
      case PROD: return evald_prod(s);
      case POWER: return evald_power(s);
      case FUNCTION: return evald_call(s);
      case TABLEREF: return evald_tableref(s);
      case LIST: return box(eval(s));
      case LISTNUM: case TEXT: return box(s);
      default: {
        ALGEB r = eval(s);
        if (ID(r) != ID(s)) {
          s = r;
          continue;
        }
        return box(r);
      }
    }
  }
}

double evaldSUM(double* t, long lt) {
  double s0 = 0, c = 0;
  for (long k = 1; k < lt; k++) {
    double x = t[k];
    double u = s0 + x;
    if (std::fabs(s0) > std::fabs(x)) c += x - (u - s0);
    else c += s0 - (u - x);
    s0 = u;
    if (!(std::fabs(u) <= kMaxDouble)) userror("unable to represent result");
  }
  return s0 + c;
}

double smpow(double d, double dr) {
  if (d == 0 && dr < 0) userror("division by zero");
  if (d < 0 && std::rint(dr) != dr) userror("cannot compute fractional power of negative base");
  if (dr == -1) return 1 / d;
  if (dr == 2) return d * d;
  if (dr == -2) return 1 / (d * d);
  if (dr == 0.5) return std::sqrt(d);
  if (dr == -0.5) return 1 / std::sqrt(d);
  return std::pow(d, dr);
}

double subtract(double a, double b) { return a - b; }

ALGEB eval_numeric_call(ALGEB, ALGEB, ALGEB name) {
  userrorf("%s is not available yet", !IMMINT(name) && ID(name) == NAME ? NAMECHARS(name) : "unknown");
}

}  // namespace interp
