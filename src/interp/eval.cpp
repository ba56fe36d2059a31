// The evaluator core.
#include "eval.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interp/conversions.h"
#include "interp/dispatch.h"
#include "interp/messages.h"
#include "interp/input.h"
#include "interp/numeric.h"
#include "interp/polymorph.h"
#include "interp/procdef.h"
#include "interp/procfacts.h"
#include "interp/procs.h"
#include "interp/selectors.h"
#include "interp/sets.h"
#include "interp/statements.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/printer.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "kernel/walkpath.h"
#include "kernel/text.h"

namespace interp {

using namespace kernel;

namespace {

constexpr long MAXPARAMS = 25;  // words of the stack buffer for indices and arguments

// Both tests reject null and immediates before reading ID, so ID is only read from a real object.
inline bool is_proc(ALGEB v) { return v != nullptr && !IMMINT(v) && ID(v) == PROC; }
inline bool is_name(ALGEB v) { return v != nullptr && !IMMINT(v) && ID(v) == NAME; }

// Ditto names read their frame slot, and an unassigned name evaluates to itself. A value that is
// an autoload placeholder is evaluated first and the slot read again. A name whose value is a
// procedure evaluates to the name, not the procedure, which is how eval_call and proc_of still
// find the procedure behind it.
ALGEB eval_name(ALGEB s) {
  if (is_ditto(s)) return ditto_slot(s);
  ALGEB v = NAMEVALUE(s);
  if (v == nullptr) return s;
  if (IMMINT(v)) return v;
  if (is_autoload(v)) {
    // The result of the placeholder call is not used. Only the name's value read after it counts,
    // and that value is checked again for unassigned and immediate.
    eval(v);
    v = NAMEVALUE(s);
    if (v == nullptr) return s;
    if (IMMINT(v)) return v;
  }
  return ID(v) == PROC ? s : v;
}

// The table part and the indices are evaluated into a sequence built in a stack buffer rather than
// the store: word 0 is the header and slots 1.. hold the values. For T[i, j], LENGTH(s) is 4, so t
// holds eval(T), eval(i) and eval(j), and selector gets the table with the indices starting at
// slot 2.
[[gnu::noinline]] ALGEB eval_tableref(ALGEB s) {
  long len = LENGTH(s);
  // LENGTH counts the header word, so this check leaves room in the buffer for the header and up
  // to MAXPARAMS - 1 slots.
  if (len > MAXPARAMS) userror("too many indices");
  CheckStack();
  WORD buf[MAXPARAMS];
  ALGEB t = buf;
  t[0] = EXPSEQ | len;
  for (long k = 1; k < len; k++) S(t, k) = eval(S(s, k));
  return selector(S(t, 1), t, 2, nullptr);
}

// Both operands are evaluated, the left first. The right one is turned into characters: an integer
// immediate in decimal, a name or text as it stands, so a left part ab and a right immediate 12
// give the text ab12. The result is always a new TEXT of ln + rn characters, copied left then
// right.
[[gnu::noinline]] ALGEB eval_catenate(ALGEB s) {
  CheckStack();
  ALGEB left = eval(S(s, 1));
  ALGEB right = eval(S(s, 2));
  char digits[32];
  const char* rc;
  long rn;
  if (IMMINT(right)) {
    // 32 bytes hold any long in decimal: at most 19 digits and a sign, plus the terminator.
    rn = std::snprintf(digits, sizeof digits, "%ld", IMMVAL(right));
    rc = digits;
  } else if (ID(right) == NAME || ID(right) == TEXT) {
    rc = toCharptr(right);
    rn = charlen(right);
  } else {
    userror("arguments in concatenations must be strings or integers");
  }
  const char* lc = toCharptr(left);
  long ln = charlen(left);
  ALGEB r = NewText(ln + rn);
  std::memcpy(TEXTCHARS(r), lc, static_cast<size_t>(ln));
  std::memcpy(TEXTCHARS(r) + ln, rc, static_cast<size_t>(rn));
  return r;
}

// The value of an arithmetic operator expression.
[[gnu::noinline]] ALGEB eval_arith(ALGEB s) {
  // When plain_arith succeeds, the whole expression has reduced to one double, which it leaves in
  // d. Otherwise the general numeric evaluator builds the value.
  double d;
  if (plain_arith(s, d)) return NewNumber(d);
  return eval_arith_value(s);
}

// The value of a sum. One that starts with a call (fib(n-1) + fib(n-2))
// is no plain sum and goes to the numeric evaluator at once.
inline ALGEB eval_sum(ALGEB s) {
  ALGEB first = S(s, 1);
  if (!IMMINT(first) && ID(first) == FUNCTION) return eval_arith_value(s);
  // small_sum returns null when it does not apply. The sum then falls to eval_arith, which tries
  // the plain double path before the general one.
  if (ALGEB r = small_sum(s)) return r;
  return eval_arith(s);
}

// Evaluates the elements e[1..n-1] of s, copying it on the first change.
[[gnu::noinline]] ALGEB eval_slots_copy_on_change(ALGEB s, long first, bool* spliced) {
  // Slots are evaluated from first on. While every value is the very object already in its slot, s
  // itself is returned and shared. The copy is made at the first change, when the earlier slots
  // still hold their values, so only the changed slot and those after it are written into it.
  // spliced, when given, records that some value is a sequence, for the caller to flatten.
  CheckStack();
  ALGEB r = s;
  for (long k = first; k < LENGTH(s); k++) {
    ALGEB old = S(s, k);
    ALGEB v = eval(old);
    if (spliced != nullptr && !IMMINT(v) && ID(v) == EXPSEQ) *spliced = true;
    if (v != old && r == s) r = copyalg(s);
    if (r != s) S(r, k) = v;
  }
  return r;
}

[[gnu::noinline]] ALGEB eval_seq(ALGEB s) {
  long len = LENGTH(s);
  // A length of 1 is the header alone: the empty sequence is its own value.
  if (len == 1) return s;
  CheckStack();
  // A sequence whose only element is a sequence evaluates as that inner one, without a wrapper.
  if (len == 2 && !IMMINT(S(s, 1)) && ID(S(s, 1)) == EXPSEQ) return eval(S(s, 1));
  bool spliced = false;
  ALGEB r = eval_slots_copy_on_change(s, 1, &spliced);
  // When a value is a sequence but no slot changed, r is still s. In that case s is copied, so
  // FlattenExpseq is never handed s itself.
  return spliced ? FlattenExpseq(r == s ? copyalg(s) : r, 0) : r;
}

// evparloc turns the LOCAL into the NAME it stands for. As with a global name, an unassigned local
// or one holding a procedure evaluates to the name, and any other value is returned.
[[gnu::noinline]] ALGEB eval_local(ALGEB s) {
  ALGEB name = evparloc(s);
  ALGEB v = NAMEVALUE(name);
  if (v != nullptr && !is_proc(v)) return v;
  return name;
}

// simplfnc builds the procedure object. One whose parameter slot is ModuleNull is run at once
// through evalfunc, with null as its arguments and the name module, and that result is the value.
// Any other procedure is its own value.
[[gnu::noinline]] ALGEB eval_proc(ALGEB s) {
  ALGEB p = simplfnc(s, nullptr, nullptr);
  if (S(p, PROCparams) == ModuleNull) return evalfunc(p, null, naminstall("module"));
  return p;
}

// The entry count is dim squared, with dim widened to long before the product, so dim 3 scans 9
// entries. The largest similarity is stored in MaxSim, and the matrix object itself is the value.
[[gnu::noinline]] ALGEB eval_daymatrix(ALGEB s) {
  DayMatrixRec* dm = DM_of(s);
  long n = static_cast<long>(dm->dim) * dm->dim;
  double* sim = dm->Simi();
  double best = sim[0];
  for (long k = 1; k < n; k++)
    if (sim[k] > best) best = sim[k];
  dm->MaxSim = best;
  return s;
}

// A call whose head is not a procedure: the symbolic term.
[[gnu::noinline]] ALGEB symbolic_call(ALGEB s, ALGEB head) {
  // The head is replaced by its evaluated value, in a copy when it differs. Arguments are
  // evaluated with copy on change. A one-element sequence is unwrapped into its slot, and any
  // other sequence, the empty one included, marks the term for splicing, so f(a, (b, c)) becomes
  // f(a, b, c).
  ALGEB r = s;
  if (head != S(s, 1)) {
    r = copyalg(s);
    S(r, 1) = head;
  }
  bool flatten = false;
  for (long k = 2; k < LENGTH(s); k++) {
    ALGEB old = S(s, k);
    ALGEB v = eval(old);
    if (!IMMINT(v) && ID(v) == EXPSEQ) {
      if (LENGTH(v) == 2) v = S(v, 1);
      else flatten = true;
    }
    if (v != old && r == s) r = copyalg(s);
    if (r != s) S(r, k) = v;
  }
  if (!flatten) return r;
  // Only the arguments are spliced: a head that is a sequence (NULL) stays
  // the head, so the term keeps its head slot.
  if (r == s) r = copyalg(s);
  ALGEB h = S(r, 1);
  // The head slot holds an immediate 0 during flattening, which is no sequence and so stays in
  // place. h is then written into the object FlattenExpseq returns, which need not be r.
  S(r, 1) = MakeImm(0);
  r = FlattenExpseq(r, 0);
  S(r, 1) = h;
  return r;
}

// proc_facts puts the procedure on a route. Numeric and builtin procedures get the call object
// with its arguments unevaluated. Only a plain procedure has its arguments evaluated here, by
// eval_arguments, before evalfunc_own_args runs it.
inline ALGEB call_procedure(ALGEB s, ALGEB proc, ALGEB name) {
  const ProcFacts& f = proc_facts(proc);
  switch (f.route) {
    case ProcRoute::Numeric: return eval_numeric_call(s, proc, name);
    case ProcRoute::Builtin: return CallBuiltin(f, name, s);
    case ProcRoute::Plain: break;
  }
  // The facts may be displaced while the arguments are evaluated.
  bool bare = f.bare;
  // C++ leaves the order in which a call's arguments are evaluated unspecified, so f.bare is
  // copied into a local first. Written into the call itself, it could be read after
  // eval_arguments.
  return evalfunc_own_args(proc, eval_arguments(s), name, bare);
}

// The guard here covers every recursion through calls: a procedure's body,
// a built-in's arguments, a head whose value is another call.
[[gnu::noinline]] ALGEB eval_call(ALGEB s) {
  // The procedure is found in two steps. First, a name head's raw value is used when it is a
  // procedure; another value, unless it is the name itself, is evaluated once and used if that
  // gives a procedure. Failing that, the head is evaluated in full, and when it is a name holding
  // a procedure, that name becomes the call's name. With g assigned the name f and f a procedure,
  // g(x) evaluates g to f and calls f's procedure under the name f.
  CheckStack();
  ALGEB h = S(s, 1);
  ALGEB proc = nullptr;
  ALGEB name = h;
  if (is_name(h)) {
    ALGEB v = name_value(h);
    if (is_proc(v)) {
      proc = v;
    } else if (v != nullptr && v != h) {
      ALGEB r = eval(v);
      if (is_proc(r)) proc = r;
    }
  }
  if (proc == nullptr) {
    ALGEB hv = eval(h);
    if (is_name(hv) && is_proc(name_value(hv))) {
      proc = name_value(hv);
      name = hv;
    } else {
      bool ref = [](ALGEB x) { return !IMMINT(x) && (ID(x) == NAME || ID(x) == TABLEREF); }(hv);
      bool ref_h = !IMMINT(h) && (ID(h) == NAME || ID(h) == TABLEREF);
      // A procedure value reached otherwise is named by the evaluated head if that is a name or
      // table reference, else by the head as written if it is one, else by the unknown name.
      // T[1](x), with a procedure in T[1], is named T[1].
      name = ref ? hv : ref_h ? h : ininame[ININunknown];
      // A head whose value is no procedure makes the call a symbolic term, such as f(2) for an
      // unassigned f.
      if (!is_proc(hv)) return symbolic_call(s, hv);
      proc = hv;
    }
  }
  return call_procedure(s, proc, name);
}

// ---- comparisons ------------------------------------------------------------------

inline bool is_text_like(ALGEB x) { return !IMMINT(x) && x != nullptr && (ID(x) == NAME || ID(x) == TEXT); }

// Compares the characters of two names or texts over min(lr, lp) bytes.
int compare_chars(ALGEB r, ALGEB p, long n) { return std::memcmp(toCharptr(r), toCharptr(p), static_cast<size_t>(n)); }

// Only the true name, as the answer of the polymorphic =, counts as equal. Any other answer, none
// included, gives 0.
int polymorphic_equal(ALGEB r, ALGEB p) {
  ALGEB res = BinaryPolymorphic(tyname[ININequal], r, p);
  return res == ininame[ININtrue];
}

using EqualPair = std::pair<const void*, const void*>;
// The pairs of objects being compared on the current recursion path of equal_same_kind.
WalkPath<EqualPair, ObjectPairHash> equal_path;

// Called with two objects of the same kind and length. Slots identical word for word mean equal at
// once, so two objects sharing the same element objects need no recursion. Otherwise packed
// vectors compare their doubles by value, locals and parameters are unequal, the kinds from
// TABLEREF to SET compare slot by slot through Equal, and a few kinds are simply unequal.
int equal_same_kind(ALGEB r, ALGEB p, int sequal) {
  long len = LENGTH(r);
  bool identical = std::memcmp(r + 1, p + 1, static_cast<size_t>(len - 1) * sizeof(WORD)) == 0;
  if (identical) return 1;
  WORD kind = ID(r);
  if (kind == LISTNUM) {
    for (long k = 0; k < LISTNUMLEN(r); k++)
      if (LISTNUMdata(r)[k] != LISTNUMdata(p)[k]) return 0;
    return 1;
  }
  if (kind == LOCAL || kind == PARAM) return 0;  // their words are raw positions
  if (kind >= TABLEREF && kind <= SET) {
    // Two values that contain themselves would be compared without end.
    WalkPath<EqualPair, ObjectPairHash>::Step step(equal_path, {r, p});
    if (step.repeated()) userror("value contains itself");
    CheckStack();
    for (long k = 1; k < len; k++) {
      if (!Equal(S(r, k), S(p, k), sequal)) {
        // With sequal 0, two calls that differ in a slot may still be equal by the polymorphic =.
        if (kind == FUNCTION && sequal == 0) return polymorphic_equal(r, p);
        return 0;
      }
    }
    return 1;
  }
  if (kind == NAME || kind == DAYMATRIX || kind == MATCH) return 0;
  userror("unable to compare");
}

// The list's sequence must have exactly as many elements, each numeric with the same double. A
// packed vector of 1.5 and 2.5 equals a list of the numbers 1.5 and 2.5, but not a list of three
// elements or one holding a name.
int listnum_equals_list(ALGEB packed, ALGEB list) {
  ALGEB seq = S(list, 1);
  long n = LISTNUMLEN(packed);
  if (LENGTH(seq) - 1 != n) return 0;
  for (long k = 1; k <= n; k++) {
    ALGEB e = S(seq, k);
    if (!numeric(e) || DBL(e) != LISTNUMdata(packed)[k - 1]) return 0;
  }
  return 1;
}

}  // namespace

// A call's slots are the header, the head and the arguments, so f(a, b) has LENGTH 4 and n 2, and
// f() gives n 0 and an empty sequence. Each argument is evaluated with eval_quick. A one-element
// sequence value is unwrapped and any other sequence is spliced in, so f((a, b)) gets two
// arguments.
ALGEB eval_arguments(ALGEB s) {
  long n = LENGTH(s) - 2;
  if (n == 1) {
    // One argument, the commonest call: no splicing to prepare for.
    ALGEB v = eval_quick(S(s, 2));
    if (!IMMINT(v) && ID(v) == EXPSEQ) return LENGTH(v) == 2 ? New2(EXPSEQ, S(v, 1)) : FlattenExpseq(New2(EXPSEQ, v), 0);
    // Here the allocation comes after the argument's evaluation and both words are written at
    // once, so unlike the case below the space need not be cleared.
    ALGEB args = get_space(2);
    args[0] = new_header(EXPSEQ, 2);
    S(args, 1) = v;
    return args;
  }
  // Cleared, since a collection run by a later argument's evaluation traces
  // the sequence while it is being filled.
  ALGEB args = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  bool flatten = false;
  for (long k = 1; k <= n; k++) {
    ALGEB v = eval_quick(S(s, k + 1));
    if (!IMMINT(v) && ID(v) == EXPSEQ) {
      if (LENGTH(v) == 2) v = S(v, 1);
      else flatten = true;
    }
    S(args, k) = v;
  }
  return flatten ? FlattenExpseq(args, 0) : args;
}

// The options slot is null when absent, a sequence of options, or a single option. Options are
// matched by identity, so opt must be the very object stored.
bool HasOption(ALGEB p, ALGEB opt) {
  ALGEB options = S(p, PROCoptions);
  if (options == nullptr) return false;
  if (!IMMINT(options) && ID(options) == EXPSEQ) {
    for (long k = 1; k < LENGTH(options); k++)
      if (S(options, k) == opt) return true;
    return false;
  }
  return options == opt;
}

long builtin_number(ALGEB p) {
  ALGEB body = S(p, PROCbody);
  if (IMMINT(body)) return IMMVAL(body);
  if (ID(body) == NUMBER) return std::lrint(NUMVAL(body));
  return -1;
}

// Only one step is taken: a procedure, or a name whose direct value is one, with the ditto slot
// read for a ditto name and no autoload run. A name whose value is another name gives null, even
// if that name holds a procedure.
ALGEB proc_of(ALGEB v) {
  if (is_proc(v)) return v;
  if (is_name(v)) {
    ALGEB w = name_value(v);
    if (is_proc(w)) return w;
  }
  return nullptr;
}

// Immediate integers are their own values. For every other object the interrupt flag is checked
// first, so a long evaluation can be broken off back to Main. CASE_ID then chooses the rule, and
// the kinds listed together in the first case evaluate to themselves.
ALGEB eval(ALGEB s) {
  if (IMMINT(s)) return s;
  if (InterruptNow) jumpto(Main);
  switch (CASE_ID(s)) {
    case 4: case 27: case 41: case 43: case 45: case 46:  // NUMBER LISTNUM TEXT DNAFILE MATCH COMPRESSED
      return s;
    case 5: return eval_name(s);
    case 6: return eval_tableref(s);
    case 7: return eval_catenate(s);
    case 8: case 9: return eval_arith(s);
    case 11: return eval_sum(s);
    case 12: return eval_call(s);
    case 13: userror("COLON should not escape to eval");
    case 14: {
      CheckStack();
      // Both sides are evaluated, the left first. When each value is the object already there, s
      // itself is the value; otherwise it is a new EQUATION of the two values.
      ALGEB a = eval(S(s, 1)), b = eval(S(s, 2));
      if (a == S(s, 1) && b == S(s, 2)) return s;
      return New3(EQUATION, a, b);
    }
    case 15: case 16: case 17: case 18: case 19: case 20:
      // These kinds are conditions: evalbool decides them, and the value is the true or false
      // name.
      return evalbool(s) ? ininame[ININtrue] : ininame[ININfalse];
    case 21: return eval_seq(s);
    // These kinds evaluate each slot with copy on change and no splicing. The next case does the
    // same and then normalizes the result with SetNormal.
    case 22: case 26: return eval_slots_copy_on_change(s, 1, nullptr);
    case 28: return SetNormal(eval_slots_copy_on_change(s, 1, nullptr));
    case 23: return eval_local(s);
    case 24: return param_value(s);
    case 25: return eval_proc(s);
    case 29: case 30: case 31: case 34: return evalstat_strict(s, 2);
    case 44: return eval_daymatrix(s);
    default: notimpl("eval");
  }
}

namespace {

// The values met by a loop that evaluates a value again and again until it
// has a form it can use. Evaluation gives a fresh but equal copy of a value
// that did not change (x+1), and values can lead round in a circle (a name
// whose value names it back), so the loop asks whether a value comes round:
// equal to the one saved, which is replaced at doubling intervals (Brent's
// method), so that any circle is noticed within a few turns.
class ValueChain {
 public:
  explicit ValueChain(ALGEB start) : saved_(start) {}
  // saved_ moves forward after 1, 2, 4, ... further steps, to the 1st, 3rd, 7th, 15th value met,
  // so a circle of L values is noticed once the span reaches L. With a valued b and b valued a,
  // the second visit to b is noticed.
  bool came_round(ALGEB v) {
    // Equal with sequal 1 compares names and texts by the address of their characters and never
    // asks the polymorphic =.
    if (v == saved_ || Equal(v, saved_, 1)) return true;
    if (++steps_ == span_) {
      saved_ = v;
      span_ *= 2;
      steps_ = 0;
    }
    return false;
  }

 private:
  ALGEB saved_;
  long span_ = 1;
  long steps_ = 0;
};

// Conditions are decided in a loop. The right side of and and or becomes the next condition
// instead of a recursive call, so a long chain of them adds no depth for its right sides.
// Relations compare their two sides as doubles. Anything else is evaluated once more and the value
// tried again, such as a name whose value is true. A value that is the same object, or one that
// comes round, is an error.
[[gnu::noinline]] int evalbool_general(ALGEB s) {
  CheckStack();
  ValueChain chain(s);
  for (;;) {
    if (s == ininame[ININtrue]) return 1;
    if (s == ininame[ININfalse]) return 0;
    if (IMMINT(s)) userror("cannot evaluate boolean");
    switch (ID(s)) {
      case EQUATION: case INEQUAT: case LESSEQ: case LESSTHAN: {
        double l = evald_quick(S(s, 1)), r = evald_quick(S(s, 2));
        if (isNaNerror(l) || isNaNerror(r)) userror("invalid terms in arithmetic expression");
        // A NaN that is not an error stands for a side that is no plain number. NaNtoALGEB gives
        // that value back, and the general Equal or CompareAny decides.
        bool boxed = NaN(l) || NaN(r);
        WORD kind = ID(s);
        if (!boxed) {
          if (kind == EQUATION) return l == r;
          if (kind == INEQUAT) return l != r;
          if (kind == LESSEQ) return l <= r;
          return l < r;
        }
        ALGEB lv = NaN(l) ? NaNtoALGEB(l) : NewNumber(l);
        ALGEB rv = NaN(r) ? NaNtoALGEB(r) : NewNumber(r);
        if (kind == EQUATION) return Equal(lv, rv, 0);
        if (kind == INEQUAT) return !Equal(lv, rv, 0);
        // CompareAny only tells LESSEQ from any other kind, so LESSTHAN here gives a strict
        // comparison.
        return CompareAny(kind, lv, rv);
      }
      case AND:
        if (!evalbool(S(s, 1))) return 0;
        s = S(s, 2);
        continue;
      case OR:
        if (evalbool(S(s, 1))) return 1;
        s = S(s, 2);
        continue;
      case NOT: return !evalbool(S(s, 1));
      default: {
        ALGEB v = eval(s);
        // An unassigned name x evaluates to x itself and so ends here.
        if (v == s || chain.came_round(v)) userror("cannot evaluate boolean");
        s = v;
      }
    }
  }
}

}  // namespace

// The commonest conditions first: a relation of plain numbers, and a call
// that returns true or false.
int evalbool(ALGEB s) {
  // plain_relation gives 1 or 0 when it decides s, and a negative number otherwise. A call is run
  // by eval_call directly, with eval's interrupt check before it. Its result is true or false; or
  // s itself, which is an error; or another value such as a relation, which the general loop
  // decides.
  int quick = plain_relation(s);
  if (quick >= 0) return quick;
  if (IMMINT(s) || ID(s) != FUNCTION) return evalbool_general(s);
  // eval's rule for a call, without its dispatch.
  if (InterruptNow) jumpto(Main);
  ALGEB v = eval_call(s);
  if (v == ininame[ININtrue]) return 1;
  if (v == ininame[ININfalse]) return 0;
  if (v == s) userror("cannot evaluate boolean");
  return evalbool_general(v);
}

// Numbers compare as doubles, and an object compared with itself is <= but not <. Names and texts
// compare byte by byte with memcmp over the shorter length, the shorter one counting as smaller
// when that prefix is equal: ab < abc holds, while abc < ab and abc <= ab do not. Other pairs go
// to the polymorphic less or lessequal, and an answer other than true or false, none included, is
// an error.
int CompareAny(WORD id, ALGEB r, ALGEB p) {
  bool le = id == LESSEQ;
  if (numeric(r) && numeric(p)) return le ? DBL(r) <= DBL(p) : DBL(r) < DBL(p);
  if (r == p) return le ? 1 : 0;
  if (is_text_like(r) && is_text_like(p)) {
    long lr = charlen(r), lp = charlen(p);
    if (lr == lp) {
      int c = compare_chars(r, p, lr);
      return le ? c <= 0 : c < 0;
    }
    if (lr > lp) return compare_chars(r, p, lp) < 0;
    return compare_chars(r, p, lr) <= 0;
  }
  ALGEB res = BinaryPolymorphic(le ? tyname[ININlessequal] : tyname[ININless], r, p);
  if (res == nullptr) userror("values cannot be ordered");
  if (res == ininame[ININtrue]) return 1;
  if (res == ininame[ININfalse]) return 0;
  userror("comparison did not return true/false");
}

// The same object is always equal, and null is equal only to itself. Numeric values compare as
// doubles. sequal 1 asks for the stricter test: names and texts match only when their characters
// sit at the same address, and a call is never handed to the polymorphic =. A packed vector and a
// list are compared element by element in either order, and objects of the same kind and length go
// to equal_same_kind. Other pairs are unequal unless one is a call and sequal is 0.
int Equal(ALGEB r, ALGEB p, int sequal) {
  if (r == p) return 1;
  if (r == nullptr || p == nullptr) return 0;
  if (numeric(r)) {
    if (numeric(p)) return DBL(r) == DBL(p);
    if (!IMMINT(p) && ID(p) == FUNCTION && sequal == 0) return polymorphic_equal(r, p);
    return 0;
  }
  if (IMMINT(p)) {
    if (ID(r) == FUNCTION && sequal == 0) return polymorphic_equal(r, p);
    return 0;
  }
  if (is_text_like(r) && is_text_like(p)) {
    long lr = charlen(r), lp = charlen(p);
    if (sequal) return lr == lp && toCharptr(r) == toCharptr(p);
    return lr == lp && compare_chars(r, p, lr) == 0;
  }
  if (ID(r) == LISTNUM && ID(p) == LIST) return listnum_equals_list(r, p);
  if (ID(r) == LIST && ID(p) == LISTNUM) return listnum_equals_list(p, r);
  if (ID(r) == ID(p) && LENGTH(r) == LENGTH(p)) return equal_same_kind(r, p, sequal);
  if (sequal == 0 && (ID(r) == FUNCTION || ID(p) == FUNCTION)) return polymorphic_equal(r, p);
  return 0;
}

// Finds the object an assignment writes to; a name is that object. In a table reference the table
// part is resolved by evalname in turn and the indices are evaluated, copying on change, so T[i]
// with i valued 2 becomes T[2]. A call is evaluated and its value tried again, and locals and
// parameters are replaced by what they stand for. A parameter whose argument is 3 gives the formal
// parameter error, since the number is no name.
ALGEB evalname(ALGEB s) {
  bool from_param = false;
  ValueChain chain(s);
  for (;;) {
    if (!IMMINT(s)) {
      switch (ID(s)) {
        case NAME: return s;
        case TABLEREF: {
          CheckStack();
          ALGEB table = evalname(S(s, 1));
          ALGEB r = s;
          if (table != S(s, 1)) {
            r = copyalg(s);
            S(r, 1) = table;
          }
          for (long k = 2; k < LENGTH(s); k++) {
            ALGEB v = eval(S(s, k));
            if (v != S(s, k) && r == s) r = copyalg(s);
            if (r != s) S(r, k) = v;
          }
          return r;
        }
        case FUNCTION: {
          ALGEB v = eval(s);
          // This break leaves only the switch and reaches the error: a call whose value equals it,
          // or comes round, names nothing.
          if (Equal(v, s, 0) || chain.came_round(v)) break;
          s = v;
          continue;
        }
        case LOCAL:
          s = evparloc(s);
          continue;
        case PARAM:
          s = evparloc(s);
          from_param = true;
          continue;
        default: break;
      }
    }
    userror(from_param ? "Illegal use of a formal parameter" : "Illegal use of an object as a name");
  }
}

namespace {

[[noreturn]] void bad_reference() { userror("invalid reference to a local or parameter"); }

// The message is printed into buf while divert lives. It names the running function and the
// position i with its ordinal suffix. When the procedure's parameter sequence reaches that far, it
// also names the parameter itself.
[[noreturn]] void missing_argument(long i) {
  ALGEB* frame = Environment->stack;
  ALGEB proc = frame[ENVcurrproc];
  // A parameter reference outside any procedure (an assembled one) names nothing.
  if (IMMINT(proc) || ID(proc) != PROC) bad_reference();
  ALGEB params = S(proc, PROCparams);
  std::vector<char> buf(PRINTBUFSIZE);
  buf[0] = '\0';
  {
    // The inner block ends the diversion before userror takes buf.
    DivertPrint divert(buf.data(), PRINTBUFSIZE);
    lineprint(frame[ENVfunctname], 0);
    char piece[64];
    std::snprintf(piece, sizeof piece, " uses a %ld%s argument, ", i, ordinal_suffix(i));
    prpart(piece);
    if (!IMMINT(params) && ID(params) == EXPSEQ && i < LENGTH(params)) lineprint(S(params, i), 0);
    prpart(", which is not present");
  }
  userror(buf.data());
}

}  // namespace

long args_handed_out = 0;

// Constants and procedures stay as they are, a ditto name becomes its frame slot, and other names
// stay. A two-word LOCAL reads the running procedure's locals, while a three-word one belongs to
// an enclosing procedure. Any other object of a kind up to HASHTAB has every slot substituted in
// turn, copying on change, so a sum of the first two parameters in a call with arguments 3 and x
// becomes a new sum 3 + x.
ALGEB evparloc(ALGEB s) {
  if (IMMINT(s)) return s;
  switch (ID(s)) {
    case NUMBER: case PROC: case LISTNUM: case TEXT: return s;
    case NAME: return is_ditto(s) ? ditto_slot(s) : s;
    case LOCAL: {
      if (LENGTH(s) == 3) return EvalLexicalName(s);
      ALGEB locals = Environment->stack[Actvlocals];
      long i = s[1];
      // A local's position runs from 1 to LENGTH(locals) - 1.
      if (i < 1 || i >= LENGTH(locals)) bad_reference();
      return S(locals, i);
    }
    case PARAM: {
      ALGEB* frame = Environment->stack;
      ALGEB args = frame[Actvparams];
      long i = s[1];
      // i of 0 gives the argument count, 3 for f(a, b, c). -1 hands out the sequence itself and
      // counts that. -2 gives the calling name, or the procedure when the call had the unknown
      // name.
      if (i == 0) return MakeImm(LENGTH(args) - 1);
      if (i == -1) {
        args_handed_out++;
        return args;
      }
      if (i == -2) return frame[ENVfunctname] == ininame[ININunknown] ? frame[ENVcurrproc] : frame[ENVfunctname];
      if (i < -2) bad_reference();
      // Positions beyond the arguments given go to missing_argument, which reports the error and
      // does not come back.
      if (i < LENGTH(args)) return S(args, i);
      missing_argument(i);
    }
    default: break;
  }
  // Kinds past HASHTAB are not walked.
  if (ID(s) > HASHTAB) notimpl("default in evparloc");
  CheckStack();
  ALGEB r = s;
  for (long k = 1; k < LENGTH(s); k++) {
    ALGEB old = S(s, k);
    ALGEB v = evparloc(old);
    if (v != old && r == s) r = copyalg(s);
    if (r != s) S(r, k) = v;
  }
  return r;
}

// s[1] holds the local's position negated, and slot 2 holds the procedure that owns the local. The
// search follows the ENVlink chain, starting from the frame the current one links to, for the
// nearest frame running the owner; s[1] of -2 reads that frame's second local. When no frame on
// the chain runs the owner, the owner's own PROClocals slot is read instead.
ALGEB EvalLexicalName(ALGEB s) {
  ASSERT(ID(s) == LOCAL && LENGTH(s) == 3 && s[1] < 0);
  ALGEB owner = S(s, 2);
  long i = -s[1];
  for (ALGEB* frame = reinterpret_cast<ALGEB*>(Environment->stack[ENVlink]); frame != nullptr;
       frame = reinterpret_cast<ALGEB*>(frame[ENVlink])) {
    if (frame[ENVcurrproc] == owner) {
      ALGEB locals = frame[Actvlocals];
      ASSERT(i < LENGTH(locals));
      return S(locals, i);
    }
  }
  ALGEB locals = S(owner, PROClocals);
  ASSERT(i < LENGTH(locals));
  return S(locals, i);
}

// fgets reads up to 99999 characters of one line and keeps its newline, so a longer line comes
// back in pieces over several calls. With no stream, at end of input or on a read error, the unit
// is closed with Rclose and the text EOF is the result.
ALGEB ReadRawLine() {
  InputUnit& u = current_unit();
  if (u.stream == nullptr) {
    Rclose();
    return CreateString("EOF");
  }
  std::vector<char> buf(100000);
  if (std::fgets(buf.data(), static_cast<int>(buf.size()), u.stream) == nullptr) {
    Rclose();
    return CreateString("EOF");
  }
  return CreateString(buf.data());
}

}  // namespace interp
