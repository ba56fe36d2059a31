// The numeric built-ins and the built-ins over ranges.
#include "numbuiltins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "interp/dispatch.h"
#include "interp/eval.h"
#include "interp/numeric.h"
#include "interp/procs.h"
#include "interp/zip.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/session.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "math/matrix.h"
#include "math/random.h"

namespace interp {

using namespace kernel;
using namespace math;

namespace {

constexpr double kMaxDouble = 1.7976931348623157e308;
constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void unrepresentable() { userror("unable to represent result"); }

[[noreturn]] void wrong_type(ALGEB name) {
  userrorf("wrong type of parameters in call to function %s", name_text(name));
}
[[noreturn]] void wrong_count(ALGEB name, long n) {
  userrorf("%s was incorrectly called with %ld arguments", name_text(name), n);
}

// ---- the mathematical functions ------------------------------------------------------

double arctan2(double y, double x) {
  if (x == 0) return y == 0 ? 0 : y > 0 ? kPi / 2 : -kPi / 2;
  if (x > 0) return std::atan(y / x);
  return y >= 0 ? std::atan(y / x) + kPi : std::atan(y / x) - kPi;
}

// x * 2^y for an integral y; any other y is no number.
double scalb_of(double x, double y) {
  if (y != std::rint(y)) unrepresentable();
  // Beyond +-100000 ldexp saturates anyway; clamping keeps the int in range.
  return std::ldexp(x, static_cast<int>(std::clamp(y, -100000.0, 100000.0)));
}

double normal_deviate(const double* t, long n, ALGEB name) {
  if (n == 0) return Normal_Rand();
  if (n == 2) {
    if (NaN(t[1]) || NaN(t[2])) return NaNerror;
    if (!(t[2] >= 0)) userror("invalid arguments for Normal_Rand with two arguments");
    return t[1] + std::sqrt(t[2]) * Normal_Rand();
  }
  if (n != 1) wrong_count(name, n);
  if (!NaN(t[1])) userror("invalid argument for Normal_Rand with one argument");
  ALGEB d = unbox(t[1]);
  bool ok = false;
  if (is_kind(d, FUNCTION) && LENGTH(d) == 4 && numeric(S(d, 2)) && numeric(S(d, 3)) && DBL(S(d, 3)) >= 0) {
    ALGEB head = S(d, 1);
    if (is_kind(head, NAME)) {
      ok = std::strcmp(NAMECHARS(head), "Normal") == 0;
    } else if (is_kind(head, TEXT)) {
      size_t len = static_cast<size_t>(std::min(TEXTLEN(head), 7L));
      ok = std::strncmp(TEXTCHARS(head), "Normal", len) == 0;
    }
  }
  if (!ok) userror2(d, "is an invalid argument for Normal_Rand");
  return DBL(S(d, 2)) + std::sqrt(DBL(S(d, 3))) * Normal_Rand();
}

// A one-argument function of x (the numbers compute() sends here).
[[gnu::always_inline]] inline double unary(long number, double x, ALGEB name) {
  switch (number) {
    case 107: return x >= 0 ? x : -x;
    case 109:
      if (x < 0) wrong_type(name);
      return std::sqrt(x);
    case 114: return std::rint(x);
    case 115: return std::sin(x);
    case 116: return std::cos(x);
    case 117: return std::tan(x);
    case 118:
      if (x > 1 || x < -1) userror("argument out of range");
      return std::asin(x);
    case 132: return std::ceil(x);
    case 133: return std::erf(x);
    case 134: return std::erfc(x);
    case 135: return std::floor(x);
    case 136: return x >= 0 ? std::floor(x) : -std::floor(-x);
    case 141: return erfcinv(x);
    case 143: return x == 0 ? -2098 : static_cast<double>(std::ilogb(x));
    case 144: return Gamma(x + 1);
    case 145: return LnGamma(x);
    case 146: return Gamma(x);
    default: notimpl("unary numeric built-in");
  }
}

double compute(long number, const double* t, long n, ALGEB name) {
  switch (number) {
    case 56: case 57: {
      int code = number == 56 ? 1 : 2;
      double r = code == 1 ? -kMaxDouble : kMaxDouble;
      for (long k = 1; k <= n; k++) {
        double v = maxmin(code, t[k]);
        r = code == 1 ? std::max(r, v) : std::min(r, v);
      }
      return r;
    }
    case 84:
      if (n == 1) return NaN(t[1]) ? NaNerror : std::atan(t[1]);
      if (n != 2) wrong_count(name, n);
      if (NaN(t[1]) || NaN(t[2])) return NaNerror;
      return arctan2(t[1], t[2]);
    case 88: return normal_deviate(t, n, name);
    case 108:
      if (n != 2) wrong_count(name, n);
      if (NaN(t[1]) || NaN(t[2])) return NaNerror;
      if (t[2] <= 0) wrong_type(name);
      return t[1] - std::floor(t[1] / t[2]) * t[2];
    case 142:
      if (n != 2) wrong_count(name, n);
      if (NaN(t[1]) || NaN(t[2])) return NaNerror;
      return scalb_of(t[1], t[2]);
    case 154: return mrand();
    case 107: case 109: case 114: case 115: case 116: case 117: case 118: case 132: case 133: case 134:
    case 135: case 136: case 141: case 143: case 144: case 145: case 146:
      // A procedure may be declared with other parameters than the function takes.
      if (n != 1) wrong_count(name, n);
      return NaN(t[1]) ? NaNerror : unary(number, t[1], name);
    default:
      if (number < 100) userror("not a built-in function");
      userror("a function with option builtin has an invalid number");
  }
}

// ---- loops over ranges ---------------------------------------------------------------

// The values a loop variable takes over lohi, in order.
class RangeValues {
 public:
  explicit RangeValues(ALGEB lohi) : lohi_(updategen(lohi)) {
    if (is_kind(lohi, RANGE)) {
      lo_ = DBL(S(lohi, 1));
      double width = DBL(S(lohi, 2)) - lo_;
      // The count first: stepping a by 1 until it passes b never ends once
      // a + 1 rounds to a.
      count_ = width >= 0 ? std::floor(width) + 1 : 0;
    } else if (is_kind(lohi, LISTNUM)) {
      count_ = static_cast<double>(LISTNUMLEN(lohi));
    } else {
      count_ = static_cast<double>(LENGTH(S(lohi, 1)) - 1);
    }
  }
  // The count of values (a double: a range may hold more than a long).
  double count() const { return count_; }
  bool next(ALGEB& v) {
    if (k_ >= count_) return false;
    // A term that is a plain number polls for no interrupt itself.
    PollInterrupt();
    if (is_kind(lohi_, RANGE)) v = NewNumber(lo_ + k_);
    else if (is_kind(lohi_, LISTNUM)) v = NewNumber(LISTNUMdata(lohi_)[static_cast<long>(k_)]);
    else v = S(S(lohi_, 1), static_cast<long>(k_) + 1);
    k_ += 1;
    return true;
  }

 private:
  ALGEB lohi_;
  double lo_ = 0, count_ = 0, k_ = 0;
};

// The variable of a loop: its value slot, with the old value kept alive and
// put back by restore().
class LoopVariable {
 public:
  explicit LoopVariable(ALGEB var) : name_(is_kind(var, LOCAL) ? evparloc(var) : var) {
    old_ = updategen(NAMEVALUE(name_));
  }
  void set(ALGEB v) { NAMEVALUE(name_) = v; }
  void restore() { NAMEVALUE(name_) = old_; }

 private:
  ALGEB name_;
  ALGEB old_;
};

// A term of a sum or product over a range as a double.
double range_term(ALGEB e) {
  double x = evald(e);
  if (isNaNerror(x)) userror("invalid terms in arithmetic expression");
  return x;
}

// The results of a sequence, in a store object that grows as they arrive.
class SequenceBuilder {
 public:
  explicit SequenceBuilder(double expected)
      : cap_(static_cast<long>(std::clamp(expected, 1.0, 1024.0))), seq_(Newl1(cap_ + 1, EXPSEQ)) {}
  void add(ALGEB v) {
    if (n_ == cap_) {
      seq_ = enlarge(seq_, cap_);
      cap_ *= 2;
    }
    flatten_ = flatten_ || is_kind(v, EXPSEQ);
    S(seq_, ++n_) = v;
  }
  ALGEB finish() {
    if (n_ == 0) return null;
    ALGEB r = seq_;
    if (n_ < cap_) {
      r = Newl1(n_ + 1, EXPSEQ);
      std::memcpy(r + 1, seq_ + 1, static_cast<size_t>(n_) * sizeof(WORD));
      release(seq_, cap_ + 1);
    }
    return flatten_ ? FlattenExpseq(r, 0) : r;
  }

 private:
  long cap_;
  ALGEB seq_;
  long n_ = 0;
  bool flatten_ = false;
};

// Raises the evaluation level of the current frame by one while it lives.
class LevelRaise {
 public:
  LevelRaise() : env_(Environment) { env_->evlstlev += 1; }
  ~LevelRaise() { env_->evlstlev -= 1; }
  LevelRaise(const LevelRaise&) = delete;
  LevelRaise& operator=(const LevelRaise&) = delete;

 private:
  Env* env_;
};

// ---- built-ins 10, 11, 13 and 16 -------------------------------------------------------

// The loop of sum(e, v = r), product and seq: v a NAME or LOCAL, r
// evaluating to a numeric range, a list, set or packed vector.
bool range_argument(ALGEB y, ALGEB& var, ALGEB& lohi) {
  if (!is_kind(y, EQUATION)) return false;
  var = S(y, 1);
  if (!is_kind(var, NAME) && !is_kind(var, LOCAL)) return false;
  lohi = eval(S(y, 2));
  if (is_kind(lohi, RANGE)) return numeric(S(lohi, 1)) && numeric(S(lohi, 2));
  return is_kind(lohi, LIST) || is_kind(lohi, SET) || is_kind(lohi, LISTNUM);
}

// The sum or product of a list's or packed vector's numbers, from the last to
// the first; a list of other values is folded term by term.
ALGEB list_total(BuiltinArgs& b, bool sum) {
  ALGEB x = eval(b.a(1));
  const double* packed = nullptr;
  ALGEB seq = nullptr;
  long n;
  if (is_kind(x, LISTNUM)) {
    packed = LISTNUMdata(x);
    n = LISTNUMLEN(x);
  } else if (is_kind(x, LIST)) {
    seq = S(x, 1);
    n = LENGTH(seq) - 1;
    if (n == 0) return MakeImm(sum ? 0 : 1);
    if (!numeric(S(seq, 1))) {
      ALGEB r = S(seq, 1);
      for (long k = 2; k <= n; k++) r = eval(New3(sum ? SUM : PROD, r, S(seq, k)));
      return r;
    }
  } else {
    wrong_type(b.name);
  }
  double s = sum ? 0 : 1, c = 0;
  for (long k = n - 1; k >= 0; k--) {
    double e = packed != nullptr ? packed[k] : DBL(S(seq, k + 1));
    if (sum) {
      compensated_add(s, c, e);
    } else {
      s *= e;
      if (std::isnan(s)) unrepresentable();
    }
  }
  double r = s + c;
  if (!(std::fabs(r) <= kMaxDouble)) unrepresentable();
  return NewNumber(r);
}

ALGEB bi_total(BuiltinArgs& b, bool sum) {
  if (b.n == 1) return list_total(b, sum);
  if (b.n != 2) wrong_count(b.name, b.n);
  ALGEB var, lohi;
  if (!range_argument(b.a(2), var, lohi)) wrong_type(b.name);
  return sum ? evalsum(b.a(1), var, lohi) : evalprod(b.a(1), var, lohi);
}

ALGEB bi_zip(BuiltinArgs& b) {
  if (b.n != 1) wrong_count(b.name, b.n);
  return zip(b.a(1));
}
ALGEB bi_sum(BuiltinArgs& b) { return bi_total(b, true); }
ALGEB bi_product(BuiltinArgs& b) { return bi_total(b, false); }

ALGEB bi_seq(BuiltinArgs& b) {
  if (b.n != 2) wrong_count(b.name, b.n);
  ALGEB y = b.a(2);
  if (is_kind(y, EQUATION) && (is_kind(S(y, 1), NAME) || is_kind(S(y, 1), LOCAL))) {
    ALGEB var, lohi;
    if (!range_argument(y, var, lohi)) wrong_type(b.name);
    return evalseq(b.a(1), var, lohi);
  }
  ALGEB n = eval(y);
  if (!integer(n)) wrong_type(b.name);
  return evalseq(b.a(1), nullptr, n);
}

}  // namespace

double NumericBuiltin(long number, const double* t, long n, ALGEB name) {
  double r = compute(number, t, n, name);
  if (std::isnan(r) && !isNaNerror(r)) unrepresentable();
  return r;
}

double maxmin(int code, double p) {
  if (!NaN(p)) return p;
  if (isNaNerror(p)) userror("invalid argument for max/min");
  ALGEB x = unbox(p);
  double r = code == 1 ? -kMaxDouble : kMaxDouble;
  auto keep = [&](double v) { r = code == 1 ? std::max(r, v) : std::min(r, v); };
  if (is_kind(x, NUMBER)) return NUMVAL(x);
  if (is_kind(x, LISTNUM)) {
    for (long i = LISTNUMLEN(x) - 1; i >= 0; i--) keep(LISTNUMdata(x)[i]);
    return r;
  }
  ALGEB seq = is_kind(x, LIST) ? S(x, 1) : is_kind(x, EXPSEQ) ? x : nullptr;
  if (seq == nullptr) userror("invalid argument for max/min");
  CheckStack();
  // A nested list is walked as it stands: converting it to a packed vector
  // at every level would copy a deep value once per level.
  for (long k = 1; k < LENGTH(seq); k++) {
    ALGEB e = S(seq, k);
    keep(maxmin(code, is_kind(e, LIST) ? MakeNaN(e) : evald(e)));
  }
  return r;
}

double erfcinv(double y) {
  if (!(y > 0 && y < 2)) userrorf("%.10g is an invalid argument for erfcinv", y);
  if (y > 1) return -erfcinv(2 - y);
  if (y == 1) return 0;
  const bool on_erf = y > 0.5;
  double x = on_erf ? (-0.895331231642739 * y + 0.8965827182282738) / (0.2256177979115885 * y + 0.8307866515663086)
                    : 1.0119745245338942 * std::sqrt(-std::log(y)) - 0.3752583873142778;
  double inc = 1;
  for (int step = 1; std::fabs(inc) > std::fabs(x) * 2.220446049250313e-15; step++) {
    if (step == 20) userror("erfcinv did not converge");
    inc = on_erf ? (std::erf(x) - (1 - y)) * (-0.886226925452758) * std::exp(x * x)
                 : (std::erfc(x) - y) * 0.886226925452758 * std::exp(x * x);
    x += inc;
    // Below the smallest normal y, exp(x*x) overflows and x goes with it.
    if (!std::isfinite(x)) unrepresentable();
    if (step >= 10 && std::fabs(inc) > std::fabs(x) * 2.220446049250313e-15)
      kernel::StdoutPrintf("x=%.15g, inc=%g, y=%.15g\n", x, inc, y);
  }
  return x;
}

double Gamma(double x) {
  if (x >= 171.6243769563027) userror("argument too large for factorial");
  if (x == std::rint(x)) {
    if (x <= 0) userror("singularity encountered for factorial");
    double p = 1;
    for (double k = 2; k < x; k++) p *= k;
    return p;
  }
  int sign;
  double lg = lgamma_r(x, &sign);
  return sign * std::exp(lg);
}

double LnGamma(double x) {
  if (x > 1.2812545499066958e305) userror("argument too large for LnGamma");
  int sign;
  return lgamma_r(x, &sign);
}

namespace {

// The sum (a compensated one) or the product of e over the range. A term
// that is no number starts the symbolic part, which takes every later term
// in; the numbers before it are folded into one.
ALGEB eval_total(ALGEB e, ALGEB var, ALGEB lohi, bool sum) {
  const WORD op = sum ? SUM : PROD;
  const double unit = sum ? 0 : 1;
  LoopVariable v(var);
  RangeValues values(lohi);
  double d0 = unit, c = 0;
  ALGEB r = nullptr;  // the symbolic part
  ALGEB value;
  while (values.next(value)) {
    v.set(value);
    double x = range_term(r == nullptr ? e : New3(op, r, e));
    if (NaN(x)) {
      r = updategen(unbox(x));
    } else if (sum) {
      compensated_add(d0, c, x);
      r = nullptr;
    } else {
      d0 *= x;
      if (std::isnan(d0)) unrepresentable();
      r = nullptr;
    }
  }
  v.restore();
  if (!(std::fabs(d0) <= kMaxDouble)) unrepresentable();
  if (sum) d0 += c;
  if (r == nullptr) return NewNumber(d0);
  if (d0 == unit) return r;
  return dtovalue(range_term(New3(op, NewNumber(d0), r)));
}

}  // namespace

ALGEB evalsum(ALGEB e, ALGEB var, ALGEB lohi) { return eval_total(e, var, lohi, true); }
ALGEB evalprod(ALGEB e, ALGEB var, ALGEB lohi) { return eval_total(e, var, lohi, false); }

ALGEB evalseq(ALGEB e, ALGEB var, ALGEB lohi) {
  LevelRaise raised;
  if (var == nullptr) {
    double n = DBL(lohi);
    RoomFor(n + 1);
    SequenceBuilder out(n);
    for (double k = 0; k < n; k++) {
      PollInterrupt();
      out.add(eval(e));
    }
    return out.finish();
  }
  LoopVariable v(var);
  RangeValues values(lohi);
  RoomFor(values.count() + 1);
  SequenceBuilder out(values.count());
  ALGEB value;
  while (values.next(value)) {
    v.set(value);
    out.add(eval(e));
  }
  v.restore();
  return out.finish();
}

void BindNumericBuiltins(BindFn bind) {
  bind(10, bi_zip, nullptr);
  bind(11, bi_sum, nullptr);
  bind(13, bi_seq, nullptr);
  bind(16, bi_product, nullptr);
}

}  // namespace interp
