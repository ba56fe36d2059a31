// The numeric evaluator. Numbers are computed in doubles on the machine
// stack; terms that are not numbers travel as NaN boxes and meet the
// polymorphic operations, the array arithmetic and the string offsets.
#include "numeric.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "interp/dispatch.h"
#include "interp/eval.h"
#include "interp/numbuiltins.h"
#include "interp/polymorph.h"
#include "interp/procfacts.h"
#include "interp/procs.h"
#include "interp/selectors.h"
#include "interp/zip.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/profile.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "math/matrix.h"

namespace interp {

using namespace kernel;
using namespace math;

double* evald_t = nullptr;
int evald_lt = 0;

namespace {

constexpr long kBuffer = 500;       // doubles of the stack buffers of sums and calls
constexpr long kMaxIndices = 25;    // words of an index sequence (23 indices)

inline double box(ALGEB x) { return MakeNaN(x); }

[[noreturn]] void unrepresentable() { userror("unable to represent result"); }

// A product or power step: a NaN made by arithmetic goes no further.
inline double checked(double d) {
  if (std::isnan(d)) unrepresentable();
  return d;
}

// The double of a number, else the box of the value.
inline double dvalue(ALGEB v) {
  if (IMMINT(v)) return static_cast<double>(IMMVAL(v));
  if (ID(v) == NUMBER) return NUMVAL(v);
  return box(v);
}

double evald_function(ALGEB s);

// evald of an operand: numbers and names holding numbers are read here
// without a call, calls go straight to the call rule, the rest to evald.
inline double operand(ALGEB x) {
  if (IMMINT(x)) return static_cast<double>(IMMVAL(x));
  WORD kind = x[0] & MASKID;
  if (kind == NUMBER) return NUMVAL(x);
  if (kind == FUNCTION) return evald_function(x);
  if (kind == PARAM) {
    ALGEB v = param_value(x);
    if (IMMINT(v)) return static_cast<double>(IMMVAL(v));
    return dvalue(v);
  }
  if (kind == NAME && !is_ditto(x)) {
    ALGEB v = NAMEVALUE(x);
    if (v != nullptr && IMMINT(v)) return static_cast<double>(IMMVAL(v));
    if (v != nullptr && (v[0] & MASKID) == NUMBER) return NUMVAL(v);
  }
  return evald(x);
}

// ---- names, locals, parameters ------------------------------------------------------

[[gnu::noinline]] double evald_name(ALGEB s) {
  ALGEB v = name_value(s);
  if (is_autoload(v)) {
    eval(v);
    v = name_value(s);
  }
  if (v == nullptr || v == s || is_kind(v, PROC)) return box(s);
  return dvalue(v);
}

[[gnu::noinline]] double evald_local(ALGEB s) {
  ALGEB var = evparloc(s);
  ALGEB v = NAMEVALUE(var);
  if (v == nullptr || is_kind(v, PROC)) return box(var);
  return dvalue(v);
}

// ---- sums ---------------------------------------------------------------------------

[[noreturn]] void no_plus(ALGEB obj) { userror2(obj, "unevaluated terms in sum or polymorphic plus not defined"); }

ALGEB plus_method(ALGEB a, ALGEB b) {
  ALGEB r = BinaryPolymorphic(tyname[ININplus], a, b);
  if (r == nullptr) no_plus(numeric(a) ? b : a);
  return updategen(r);
}

// The whole number n as a shift; a fraction cannot move a view.
double shift_amount(double n) {
  if (n != std::rint(n)) userror("cannot shift string by a fraction");
  return n;
}

[[noreturn]] void out_of_bounds() { userror("string shifted out of allowable bounds"); }

// The text of n characters at te: the shared empty or one-character text, or
// a new view.
ALGEB text_at(const char* te, long n) {
  if (n <= 0) return OneChar[0];
  if (n == 1) return OneChar[static_cast<unsigned char>(*te)];
  return NewView(te, n);
}

// The text tr with its start moved by shleft and its end by shright. Views
// move inside the text that owns their characters (a longer string, or the
// database text), never beyond it.
ALGEB shift_text(ALGEB tr, double shleft, double shright) {
  if (shleft == 0 && shright == 0) return tr;
  const double L = static_cast<double>(TEXTLEN(tr));
  const char* start = TEXTCHARS(tr);
  if (shleft >= 0 && shright <= 0 && shleft <= L && -shright <= L) {
    long left = static_cast<long>(shleft);
    return text_at(start + left, static_cast<long>(L - shleft + shright));
  }
  // The view leaves its own characters: it may move within their owner. A
  // shift larger than any text lands in no owner.
  if (std::fabs(shleft) > 4.0e15 || std::fabs(shright) > 4.0e15) out_of_bounds();
  const char* te = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(start) + static_cast<intptr_t>(shleft));
  ALGEB owner = FindTextHead(te);
  if (owner == nullptr) out_of_bounds();
  const char* ostart = TEXTCHARS(owner);
  const char* oend = ostart + TEXTLEN(owner);
  ALGEB db = IniValue(ININDB);
  if (is_kind(db, DNAFILE) && DB_of(db)->string == start && owner != tr) {
    if (shright != 0) userror("cannot use right offset in this case");
    if (te == ostart) return owner;
    if (te < ostart || te >= oend) out_of_bounds();
    return text_at(te, oend - te);
  }
  double n = shright - shleft + L;
  if (te < ostart || te > oend || n > static_cast<double>(oend - te)) out_of_bounds();
  if (n > 1 && te == ostart && static_cast<long>(n) == TEXTLEN(owner)) return owner;
  return text_at(te, static_cast<long>(n));
}

// The sum of array terms: every term from the first on is a list.
double sum_of_arrays(const double* t, long lt) {
  ALGEB acc = unbox(t[1]);
  for (long k = 2; k < lt; k++) {
    ALGEB term = NaN(t[k]) ? unbox(t[k]) : nullptr;
    if (!is_vector(term)) userror("mixed terms in sum");
    acc = AddArrays(acc, term);
  }
  return box(acc);
}

// evaldSUM from the first term that is an object (term k) on, with the
// numbers before it in (s, c).
double sum_with_objects(const double* t, long lt, long k, double s, double c) {
  ALGEB obj = nullptr;       // the sum so far, once it is an object
  ALGEB tr = nullptr;        // the pending text
  double shleft = 0;
  for (; k < lt; k++) {
    double x = t[k];
    if (obj != nullptr) {
      ALGEB r = plus_method(obj, NaN(x) ? unbox(x) : NewNumber(x));
      if (numeric(r)) {
        s = DBL(r);
        c = 0;
        obj = nullptr;
      } else {
        obj = r;
      }
      continue;
    }
    if (!NaN(x)) {
      compensated_add(s, c, x);
      if (!(std::fabs(s) <= kLargestDouble)) unrepresentable();
      continue;
    }
    ALGEB term = unbox(x);
    if (is_kind(term, TEXT)) {
      if (tr != nullptr) userror("invalid addition of text");
      shleft = shift_amount(s + c);
      tr = term;
      s = c = 0;
    } else if (is_vector(term)) {
      if (k != 1) userror("mixed terms in sum");
      return sum_of_arrays(t, lt);
    } else if (s + c == 0) {
      obj = term;
      s = c = 0;
    } else {
      ALGEB r = plus_method(NewNumber(s + c), term);
      c = 0;
      if (numeric(r)) s = DBL(r);
      else obj = r;
    }
  }
  if (tr == nullptr) return obj != nullptr ? box(obj) : s + c;
  // An object after the text leaves no whole number to move its end by.
  if (obj != nullptr) userror("cannot shift string by a fraction");
  return box(shift_text(tr, shleft, shift_amount(s + c)));
}

// A sum from the first term that is no plain number (term k, value x) on:
// the remaining terms are evaluated into the sum buffer, then combined with
// the numbers before them, (s0, c). overflow: those numbers already passed
// the largest double.
[[gnu::noinline]] double evald_sum_with_objects(ALGEB s, long k, double x, double s0, double c, bool overflow) {
  long n = LENGTH(s) - 1, first = k;
  double buf[kBuffer];
  std::vector<double> big;
  double* t = buf;
  if (n + 1 > kBuffer) {
    big.resize(static_cast<size_t>(n + 1));
    t = big.data();
  }
  for (;;) {
    if (isNaNerror(x)) return NaNerror;
    if (NaN(x)) updategen(unbox(x));
    t[k] = x;
    if (++k > n) break;
    x = operand(S(s, k));
  }
  if (overflow) unrepresentable();
  return sum_with_objects(t, n + 1, first, s0, c);
}

// Every term is evaluated before any is combined; while they are numbers
// they are added as they come, which no one can tell apart, and a sum that
// passes the largest double is refused once all terms are known.
[[gnu::noinline]] double evald_sum(ALGEB s) {
  long n = LENGTH(s) - 1;
  if (n == 2) {
    // Two numbers: their rounded sum is what the compensated sum gives.
    double x = operand(S(s, 1));
    if (!NaN(x)) {
      double y = operand(S(s, 2));
      if (!NaN(y)) {
        double r = x + y;
        if (!(std::fabs(x) <= kLargestDouble) || !(std::fabs(r) <= kLargestDouble)) unrepresentable();
        return r;
      }
      return evald_sum_with_objects(s, 2, y, x, 0, !(std::fabs(x) <= kLargestDouble));
    }
    return evald_sum_with_objects(s, 1, x, 0, 0, false);
  }
  double s0 = 0, c = 0;
  bool overflow = false;
  for (long k = 1; k <= n; k++) {
    double x = operand(S(s, k));
    if (NaN(x)) return evald_sum_with_objects(s, k, x, s0, c, overflow);
    compensated_add(s0, c, x);
    overflow = overflow || !(std::fabs(s0) <= kLargestDouble);
  }
  if (overflow) unrepresentable();
  return s0 + c;
}

// ---- products -----------------------------------------------------------------------

// Accumulators of a product: the number, the symbolic part and the array part.
struct Product {
  double d = 1;
  ALGEB oth = nullptr;
  ALGEB arr = nullptr;
};

[[noreturn]] void no_times(ALGEB factor) {
  if (is_kind(factor, NAME)) userror2(factor, "variable not assigned, invalid term in product");
  userror("invalid term in product, or polymorphic times not defined");
}

ALGEB times_method(ALGEB a, ALGEB b, ALGEB reported) {
  ALGEB r = BinaryPolymorphic(tyname[ININtimes], a, b);
  if (r == nullptr) no_times(reported);
  return updategen(r);
}

// The inner product of two packed vectors, compensated from the last term.
double inner_product(ALGEB a, ALGEB b) {
  long n = LISTNUMLEN(a);
  if (LISTNUMLEN(b) != n) userror("product of unequal length vectors");
  const double *x = LISTNUMdata(a), *y = LISTNUMdata(b);
  double s = 0, c = 0;
  for (long i = n - 1; i >= 0; i--) compensated_add(s, c, x[i] * y[i]);
  if (!(std::fabs(s) <= kLargestDouble)) unrepresentable();
  return s + c;
}

void symbolic_factor(Product& p, ALGEB factor);

// An array factor (a LISTNUM, or a LIST after conversion).
void array_factor(Product& p, ALGEB factor) {
  if (is_kind(factor, LIST)) factor = LISTtoLISTNUM(factor);
  if (p.arr == nullptr) {
    p.arr = updategen(factor);
    return;
  }
  if (is_kind(p.arr, LISTNUM) && is_kind(factor, LISTNUM)) {
    p.d = checked(p.d * inner_product(p.arr, factor));
    p.arr = nullptr;
    return;
  }
  prtprof(1, "arraymul", level() + 10);
  ALGEB r = mamul_vv(p.arr, factor);
  prtprof(0, "arraymul", level() + 10);
  p.arr = nullptr;
  if (numeric(r)) p.d = checked(p.d * DBL(r));
  else if (is_vector(r)) p.arr = updategen(r);
  else symbolic_factor(p, r);
}

void symbolic_factor(Product& p, ALGEB factor) {
  if (p.oth == nullptr) {
    p.oth = updategen(factor);
    return;
  }
  ALGEB r = times_method(p.oth, factor, factor);
  p.oth = nullptr;
  if (numeric(r)) p.d = checked(p.d * DBL(r));
  else if (is_vector(r)) array_factor(p, r);
  else p.oth = r;
}

void object_factor(Product& p, ALGEB obj) {
  if (is_vector(obj)) array_factor(p, obj);
  else symbolic_factor(p, obj);
}

// d times the symbolic part, when there is one, as a double.
double scalar_part(const Product& p) {
  if (p.oth == nullptr) return p.d;
  if (p.d == 1) return box(p.oth);
  return dvalue(times_method(NewNumber(p.d), p.oth, p.oth));
}

inline bool is_inverse(ALGEB f) { return is_kind(f, POWER) && Eq(S(f, 2), -1); }

// The value v of one factor joins the product; inverse: v is the value of x
// in the factor x^(-1).
void join_factor(Product& p, double v, bool inverse) {
  if (!NaN(v)) {
    if (!inverse) {
      p.d = checked(p.d * v);
      return;
    }
    if (v == 0) userror("division by zero");
    p.d = checked(p.d / v);
    return;
  }
  ALGEB obj = unbox(v);
  if (inverse) {
    ALGEB r = BinaryPolymorphic(tyname[ININpower], obj, MakeImm(-1));
    if (r == nullptr) userror("cannot compute inverse");
    if (numeric(r)) {
      p.d = checked(p.d * DBL(r));
      return;
    }
    obj = updategen(r);
  }
  object_factor(p, obj);
}

// The product from factor k (whose value, an object, is v) on, with the
// number d of the factors before it.
[[gnu::noinline]] double evald_prod_with_objects(ALGEB s, long k, double d, double v) {
  Product p;
  p.d = d;
  for (;;) {
    join_factor(p, v, is_inverse(S(s, k)));
    if (++k >= LENGTH(s)) break;
    ALGEB f = S(s, k);
    v = operand(is_inverse(f) ? S(f, 1) : f);
    if (isNaNerror(v)) return NaNerror;
  }
  if (p.arr == nullptr) return scalar_part(p);
  double scalar = scalar_part(p);
  if (scalar == 1) return box(p.arr);
  return box(mamul_sv(scalar, p.arr));
}

// While the factors are numbers (or inverses of numbers) the product is a
// double; the first object hands the rest to the general rule.
[[gnu::noinline]] double evald_prod(ALGEB s) {
  double d = 1;
  for (long k = 1; k < LENGTH(s); k++) {
    ALGEB f = S(s, k);
    bool inverse = is_inverse(f);
    double v = operand(inverse ? S(f, 1) : f);
    if (NaN(v)) return isNaNerror(v) ? NaNerror : evald_prod_with_objects(s, k, d, v);
    if (!inverse) {
      d = checked(d * v);
    } else {
      if (v == 0) userror("division by zero");
      d = checked(d / v);
    }
  }
  return d;
}

// ---- powers -------------------------------------------------------------------------

// v.v of a vector, compensated from the last element; 0 when v is no vector
// of numbers (then `found` is false). Squares that overflow leave the
// correction undefined, which is refused here, not read as a box.
double sum_of_squares(ALGEB v, bool& found) {
  found = true;
  double s = 0, c = 0;
  if (is_kind(v, LISTNUM)) {
    const double* x = LISTNUMdata(v);
    for (long i = LISTNUMLEN(v) - 1; i >= 0; i--) compensated_add(s, c, x[i] * x[i]);
    return checked(s + c);
  }
  if (is_kind(v, LIST)) {
    ALGEB seq = S(v, 1);
    long n = LENGTH(seq) - 1;
    if (n > 0 && numeric(S(seq, 1))) {
      for (long i = n; i >= 1; i--) {
        double x = DBL(S(seq, i));
        compensated_add(s, c, x * x);
      }
      return checked(s + c);
    }
  }
  found = false;
  return 0;
}

[[gnu::noinline]] double evald_power(ALGEB s) {
  double a = operand(S(s, 1));
  if (isNaNerror(a)) return NaNerror;
  if (NaN(a)) updategen(unbox(a));
  double b = operand(S(s, 2));
  if (isNaNerror(b)) return NaNerror;
  if (!NaN(b)) {
    if (b == 1) return a;
    if (!NaN(a)) return checked(smpow(a, b));
    if (b == 2) {
      bool found;
      double sq = sum_of_squares(unbox(a), found);
      if (found) return sq;
    }
  }
  ALGEB r = BinaryPolymorphic(tyname[ININpower], dtovalue(a), dtovalue(b));
  if (r == nullptr) userror("invalid term in power");
  return dvalue(r);
}

// ---- calls --------------------------------------------------------------------------

// The procedure the head of a call stands for, or 0.
ALGEB numeric_target(ALGEB h) {
  ALGEB x = h;
  if (is_kind(h, NAME)) {
    ALGEB v = name_value(h);
    if (v != nullptr) x = v;
  }
  if (is_kind(x, PROC)) return x;
  x = eval(x);
  if (is_kind(x, NAME)) x = name_value(x);
  return is_kind(x, PROC) ? x : nullptr;
}

long parameter_count(ALGEB proc) {
  ALGEB params = S(proc, PROCparams);
  return is_kind(params, EXPSEQ) ? LENGTH(params) - 1 : 0;
}

// Where evald_t points: a copy of the last call's arguments, whose own
// vector dies with the call's frame.
double kept[kBuffer];
std::vector<double> kept_long;

[[gnu::noinline]] double* keep_long(const double* t, long lt) {
  kept_long.assign(t, t + lt);
  return kept_long.data();
}

// Leaves a copy of t[1 .. lt-1] in evald_t and lt in evald_lt; returns d.
inline double finish_call(const double* t, long lt, double d) {
  double* keep = kept;
  if (lt > kBuffer) {
    keep = keep_long(t, lt);
  } else if (lt > 3) {
    std::memcpy(kept + 1, t + 1, static_cast<size_t>(lt - 1) * sizeof(double));
  } else {
    // The usual one or two arguments, without a call of memcpy.
    if (lt > 1) kept[1] = t[1];
    if (lt > 2) kept[2] = t[2];
  }
  evald_t = keep;
  evald_lt = static_cast<int>(lt);
  return d;
}

// The argument vector of a numeric call: t[1 .. j-1], on the stack for up
// to kBuffer - 1 arguments, else in a growing heap buffer.
class ArgumentVector {
 public:
  explicit ArgumentVector(long call_length) {
    if (call_length > kBuffer + 1) grow(call_length * 11 / 10 + 1);
  }
  double* data() { return t_; }
  long next() const { return j_; }
  void push(double x) {
    if (j_ >= cap_) grow((j_ + 1) * 11 / 10);
    t_[j_++] = x;
  }
  void reserve_more(long len) {
    if (j_ + len > cap_) grow((j_ + len) * 11 / 10);
  }

 private:
  void grow(long words) {
    if (words > INT_MAX) userror("too many parameters");
    std::vector<double> bigger(static_cast<size_t>(words));
    std::memcpy(bigger.data(), t_, static_cast<size_t>(j_) * sizeof(double));
    heap_.swap(bigger);
    t_ = heap_.data();
    cap_ = words;
  }

  double stack_[kBuffer];
  std::vector<double> heap_;
  double* t_ = stack_;
  long cap_ = kBuffer;
  long j_ = 1;
};

// Stores the value x of one argument into v, a sequence spliced in element
// by element; false when it is NaNerror.
bool push_value(ArgumentVector& v, double x) {
  if (isNaNerror(x)) return false;
  if (!NaN(x)) {
    v.push(x);
    return true;
  }
  ALGEB obj = updategen(unbox(x));
  if (!is_kind(obj, EXPSEQ)) {
    v.push(x);
    return true;
  }
  long len = LENGTH(obj) - 1;
  v.reserve_more(len);
  for (long m = 1; m <= len; m++) {
    double y = evald(S(obj, m));
    if (isNaNerror(y)) return false;
    if (NaN(y)) updategen(unbox(y));
    v.push(y);
  }
  return true;
}

// The built-in of proc on the arguments t[1 .. lt-1].
inline double run_builtin(const double* t, long lt, ALGEB proc, ALGEB name) {
  long n = lt - 1;
  ALGEB body = S(proc, PROCbody);
  long number = IMMINT(body) ? IMMVAL(body) : builtin_number(proc);
  if (number >= 100 && n != parameter_count(proc))
    userrorf("%s was incorrectly called with %ld arguments", is_kind(name, NAME) ? NAMECHARS(name) : "unknown", n);
  return finish_call(t, lt, NumericBuiltin(number, t, n, name));
}

// A numeric call whose argument k (value x) is no plain number, or that has
// more arguments than the stack buffer holds; prefix[1 .. k-2] are the
// numbers of the arguments before it.
[[gnu::noinline]] double evald_numeric_general(ALGEB s, ALGEB proc, ALGEB name, const double* prefix, long k,
                                               double x) {
  ArgumentVector args(LENGTH(s));
  for (long i = 1; i <= k - 2; i++) args.push(prefix[i]);
  bool ok = push_value(args, x);
  for (k++; ok && k < LENGTH(s); k++) ok = push_value(args, operand(S(s, k)));
  double* t = args.data();
  long lt = args.next();
  if (!ok) return finish_call(t, lt, NaNerror);
  long n = lt - 1;
  bool named = is_kind(name, NAME);
  if (n == 1 && NaN(t[1])) {
    ALGEB arg = unbox(t[1]);
    if (named && HasOption(proc, ininame[ININpolymorphic])) {
      if (ALGEB r = UnaryPolymorphic(name, arg)) return finish_call(t, lt, dvalue(r));
    }
    if (HasOption(proc, ininame[ININzippable]) && is_vector(arg))
      return finish_call(t, lt, box(zip(New3(FUNCTION, name, arg))));
  }
  if (n == 2 && (NaN(t[1]) || NaN(t[2])) && named && HasOption(proc, ininame[ININpolymorphic])) {
    if (ALGEB r = BinaryPolymorphic(name, dtovalue(t[1]), dtovalue(t[2]))) return finish_call(t, lt, dvalue(r));
  }
  return run_builtin(t, lt, proc, name);
}

// The call s of the numeric procedure proc, its head standing for name. The
// common call, up to three arguments that are all numbers, runs here.
[[gnu::always_inline]] inline double evald_numeric(ALGEB s, ALGEB proc, ALGEB name) {
  long len = LENGTH(s);
  if (len > 5) return evald_numeric_general(s, proc, name, nullptr, 2, operand(S(s, 2)));
  double t[4];
  for (long k = 2; k < len; k++) {
    double x = operand(S(s, k));
    if (NaN(x)) return evald_numeric_general(s, proc, name, t, k, x);
    t[k - 1] = x;
  }
  return run_builtin(t, len - 1, proc, name);
}

// What a procedure without option numeric returned, evaluated further
// unless it is itself a call.
inline double call_result(ALGEB r) {
  if (IMMINT(r)) {
    evald_lt = 0;
    return static_cast<double>(IMMVAL(r));
  }
  return ID(r) == FUNCTION ? box(r) : evald(r);
}

// The call s.
[[gnu::noinline]] double evald_call(ALGEB s) {
  ALGEB h = S(s, 1);
  // The common head, a name whose value is the procedure, is called at once,
  // as eval would call it.
  ALGEB proc = is_kind(h, NAME) ? name_value(h) : nullptr;
  bool named = is_kind(proc, PROC);
  if (!named) {
    proc = numeric_target(h);
    if (proc == nullptr) return dvalue(eval(s));
  }
  const ProcFacts& f = proc_facts(proc);
  if (f.route == ProcRoute::Numeric) return evald_numeric(s, proc, h);
  if (!named) return call_result(eval(s));
  if (f.route == ProcRoute::Builtin) return call_result(CallBuiltin(f, h, s));
  // The facts may be displaced while the arguments are evaluated.
  bool bare = f.bare;
  return call_result(evalfunc_own_args(proc, eval_arguments(s), h, bare));
}

// evald of a call, as evald would reach it.
double evald_function(ALGEB s) {
  evald_lt = 0;
  if (InterruptNow) jumpto(Main);
  CheckStack();
  return evald_call(s);
}

// Kinds without a rule of their own: the value, evaluated further when its
// kind differs.
[[gnu::noinline]] double evald_other(ALGEB s) {
  ALGEB r = eval(s);
  return ID(r) != ID(s) ? evald(r) : box(r);
}

[[gnu::noinline]] double evald_list(ALGEB s) { return box(LISTtoLISTNUM(eval(s))); }

[[gnu::noinline]] double evald_param(ALGEB s) { return dvalue(param_value(s)); }

// ---- selection ----------------------------------------------------------------------

// The general selection of s by the indices t[i .. lt] (those before i
// already consumed).
double select_general(ALGEB s, ALGEB t, long lt, long i) {
  std::vector<WORD> buf(static_cast<size_t>(std::max(lt + 1, kMaxIndices)));
  ALGEB seq = buf.data();
  seq[0] = EXPSEQ | (lt + 1);
  for (long k = 1; k < i; k++) S(seq, k) = MakeImm(1);
  for (long k = i; k <= lt; k++) S(seq, k) = eval(S(t, k));
  return dvalue(selector(s, seq, i, nullptr));
}

// The integral index x into n elements, negative counting from the end: 0-based.
long list_index(double x, long n) {
  if (x != std::rint(x)) userror("array selector must be an integer");
  if (x < 0) x += static_cast<double>(n) + 1;
  if (!(x >= 1 && x <= static_cast<double>(n))) userror("array selector out of bounds");
  return static_cast<long>(x) - 1;
}

[[gnu::noinline]] double evald_tableref(ALGEB s) {
  ALGEB a = S(s, 1);
  ALGEB v;
  if (is_kind(a, LOCAL)) {
    ALGEB var = evparloc(a);
    v = NAMEVALUE(var);
    if (v == nullptr || is_kind(v, PROC)) v = var;
  } else if (is_kind(a, PARAM)) {
    v = evparloc(a);
  } else {
    v = eval(a);
  }
  if (is_vector(v)) return selectd(v, s, LENGTH(s) - 1, 2);
  if (LENGTH(s) > kMaxIndices) userror("too many indices");
  WORD buf[kMaxIndices];
  ALGEB seq = buf;
  seq[0] = EXPSEQ | LENGTH(s);
  S(seq, 1) = v;
  for (long k = 2; k < LENGTH(s); k++) S(seq, k) = eval(S(s, k));
  return dvalue(selector(v, seq, 2, nullptr));
}

}  // namespace

ALGEB unbox(double d) {
  if (!isbox(d) || isNaNerror(d)) unrepresentable();
  return NaNtoALGEB(d);
}

ALGEB dtovalue(double d) { return NaN(d) ? unbox(d) : NewNumber(d); }

// A dispatcher: every rule lives in a helper of its own, so that the common
// cases pass through here without a frame.
double evald(ALGEB s) {
  evald_lt = 0;
  if (IMMINT(s)) return static_cast<double>(IMMVAL(s));
  if (InterruptNow) jumpto(Main);
  // Expressions nest as deep as the values that methods build.
  CheckStack();
  switch (ID(s)) {
    case NUMBER: return NUMVAL(s);
    case NAME: return evald_name(s);
    case LOCAL: return evald_local(s);
    case PARAM: return evald_param(s);
    case SUM: return evald_sum(s);
    case PROD: return evald_prod(s);
    case POWER: return evald_power(s);
    case FUNCTION: return evald_call(s);
    case TABLEREF: return evald_tableref(s);
    case LIST: return evald_list(s);
    case LISTNUM: case TEXT: return box(s);
    default: return evald_other(s);
  }
}

double evaldSUM(double* t, long lt) {
  double s = 0, c = 0;
  for (long k = 1; k < lt; k++) {
    double x = t[k];
    if (NaN(x)) return sum_with_objects(t, lt, k, s, c);
    compensated_add(s, c, x);
    if (!(std::fabs(s) <= kLargestDouble)) unrepresentable();
  }
  return s + c;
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

double selectd(ALGEB s, ALGEB t, long lt, long i) {
  for (; i <= lt; i++) {
    if (is_kind(s, LISTNUM)) {
      double x = evald(S(t, i));
      if (NaN(x)) return select_general(s, t, lt, i);
      long j = list_index(x, LISTNUMLEN(s));
      if (i < lt) userror("cannot select any further");
      return LISTNUMdata(s)[j];
    }
    if (!is_kind(s, LIST)) return select_general(s, t, lt, i);
    double x = evald(S(t, i));
    if (NaN(x)) return select_general(s, t, lt, i);
    ALGEB seq = S(s, 1);
    s = S(seq, list_index(x, LENGTH(seq) - 1) + 1);
  }
  return dvalue(s);
}

double subtract(double a, double b) { return a - b; }

ALGEB eval_numeric_call(ALGEB s, ALGEB proc, ALGEB name) {
  evald_lt = 0;
  // evald's own rules see the head as written; the fallback below calls
  // under the name the call rule found.
  double d = evald_numeric(s, proc, S(s, 1));
  if (!isNaNerror(d)) return dtovalue(d);
  if (evald_lt == 2 && NaN(evald_t[1]) && HasOption(proc, ininame[ININzippable])) {
    ALGEB arg = unbox(evald_t[1]);
    if (is_vector(arg)) return zip(New3(FUNCTION, name, arg));
  }
  userror("numerical function failed");
}

ALGEB eval_arith_value(ALGEB s) {
  evald_lt = 0;
  CheckStack();
  WORD kind = ID(s);
  double d = kind == SUM ? evald_sum(s) : kind == PROD ? evald_prod(s) : evald_power(s);
  if (isNaNerror(d)) userror("invalid terms in arithmetic expression");
  if (NaN(d)) {
    ALGEB r = NaNtoALGEB(d);
    if (r == nullptr) userror("unable to represent result");
    return r;
  }
  return NewNumber(d);
}

void InstallNumericHooks() {
  evaldSUMHook = evaldSUM;
  BinaryPolymorphicHook = BinaryPolymorphic;
}

}  // namespace interp
