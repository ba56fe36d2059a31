// Statements and loops.
#include "statements.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "interp/debugger.h"
#include "interp/eval.h"
#include "interp/exprutil.h"
#include "interp/input.h"
#include "interp/numeric.h"
#include "interp/parser.h"
#include "interp/polymorph.h"
#include "interp/procfacts.h"
#include "interp/procs.h"
#include "interp/selectors.h"
#include "interp/types.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/printer.h"
#include "kernel/session.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

Flow flow = Flow::None;
volatile int intr_flag = 0;

namespace {

constexpr long kBodyLevels = 3;
constexpr long kMaxIndices = 25;

inline ALGEB* frame() { return Environment->stack; }
inline bool debugging_here() { return DebugLevel >= level(); }
inline bool is_name_value(ALGEB v, IniName n) { return v == ininame[n]; }

void shift_dittos(ALGEB v) {
  ALGEB* f = frame();
  f[ENVtquote] = f[ENVdquote];
  f[ENVdquote] = f[ENVquote];
  f[ENVquote] = v;
}

bool prints_at_this_level() { return 4 * frame_printlevel() + 4 >= level(); }

void print_value(ALGEB v) {
  lineprint(v, 0);
  mendline();
}

inline ALGEB unwrap_single(ALGEB v) { return !IMMINT(v) && IDLENGTH(v, EXPSEQ, 2) ? S(v, 1) : v; }

// eval of an expression statement; a parameter (the value of many a
// branch) is read with eval's own rule, without its dispatch.
inline ALGEB eval_statement_value(ALGEB s) {
  if (IMMINT(s) || ID(s) != PARAM) return eval(s);
  if (InterruptNow) jumpto(Main);
  return param_value(s);
}

// Whether s is a call whose head names the return built-in.
bool is_return_call(ALGEB s) {
  if (IMMINT(s) || ID(s) != FUNCTION) return false;
  ALGEB h = S(s, 1);
  if (IMMINT(h) || ID(h) != NAME) return false;
  ALGEB p = name_value(h);
  return p != nullptr && !IMMINT(p) && ID(p) == PROC && proc_facts(p).returns;
}

ALGEB return_value(ALGEB call) {
  long n = LENGTH(call) - 2;
  if (n == 1) return eval(S(call, 2));
  ALGEB seq = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long k = 1; k <= n; k++) S(seq, k) = S(call, k + 1);
  return eval(seq);
}

// assign's common case, stored at once: a silent assignment to an ordinary
// name (neither printlevel nor DB) that holds no procedure, so that there is
// nothing to check, warn about or print. False when assign must do it.
inline bool store_plain(ALGEB target, ALGEB v) {
  if (IMMINT(target) || ID(target) != NAME || target == ininame[ININprintlevel] || target == ininame[ININDB])
    return false;
  ALGEB old = NAMEVALUE(target);
  if (old != nullptr && !IMMINT(old) && ID(old) == PROC) return false;
  NAMEVALUE(target) = v == target ? nullptr : v;
  return true;
}

[[gnu::noinline]] ALGEB exec_assign(ALGEB s, int mode) {
  long len = LENGTH(s);
  ALGEB v = unwrap_single(eval(S(s, len - 1)));
  int prfl = (mode != 2 && prtflag && (prints_at_this_level() || debugging_here())) ? 1 : debugging_here();
  for (long k = len - 2; k >= 1; k--) {
    if (prfl != 0 || !store_plain(S(s, k), v)) assign(S(s, k), v, prfl);
  }
  if (mode != 2) shift_dittos(v);
  if (debugging_here()) InteractiveDebugger();
  return v;
}

[[gnu::noinline]] ALGEB exec_statseq(ALGEB s) {
  ALGEB r = null;
  for (long k = 1; k < LENGTH(s); k++) {
    r = evalstat(S(s, k), 1);
    if (flow != Flow::None) return r;
  }
  return r;
}

// Inlined where it is called, so that the mode is known there.
[[gnu::always_inline]] inline ALGEB exec_expression(ALGEB s, int mode) {
  if (is_return_call(s)) {
    funret = return_value(s);
    flow = Flow::Return;
    return funret;
  }
  ALGEB v = unwrap_single(eval_statement_value(s));
  if (is_name_value(v, ININbreak) || is_name_value(v, ININnext)) {
    funret = v;
    flow = Flow::Break;
    return v;
  }
  bool printed = false;
  if (mode == 2 || ISNULL(v)) {
    printed = debugging_here();
  } else {
    shift_dittos(v);
    printed = prtflag ? (prints_at_this_level() || debugging_here()) : debugging_here();
  }
  if (printed) {
    print_value(v);
    if (debugging_here()) InteractiveDebugger();
  }
  return v;
}

// evalstat's bookkeeping around run(), which executes the statement: the
// level, the stack guard, then the protection of the result and the
// statement end.
template <typename Run>
[[gnu::always_inline]] inline ALGEB with_statement_bookkeeping(Run run) {
  level() += 1;
  if (!GoodStackAddr()) {
    level() -= 1;
    userror(STACK_OVERFLOW_MSG);
  }
  ALGEB r = run();
  long L = level();
  level() = L - 1;
  r = updategen(r);  // the statement end may release the generation r was made in
  StatementEnd(L);
  return r;
}

// evalstat(s, 1) of a branch of an if statement. A branch that is an
// expression or an assignment (the common `if c then a else b fi`) is run
// here, skipping the dispatch on the statement's kind; the bookkeeping is
// the same.
inline ALGEB run_branch(ALGEB s) {
  WORD kind = ID(s);
  if (kind > ASSIGN) return evalstat(s, 1);
  return with_statement_bookkeeping([s, kind] {
    if (intr_flag) jumpback();
    frame()[ENVcurrstat] = s;
    return kind == ASSIGN ? exec_assign(s, 1) : exec_expression(s, 1);
  });
}

ALGEB exec_if(ALGEB s) {
  long len = LENGTH(s);
  level() += kBodyLevels;
  ALGEB r = null;
  long k = 1;
  for (; k + 1 < len; k += 2) {
    // A relation of plain numbers (n < 2) is decided here; -1 otherwise.
    int quick = plain_relation(S(s, k));
    if (quick > 0 || (quick < 0 && evalbool(S(s, k)))) {
      r = run_branch(S(s, k + 1));
      level() -= kBodyLevels;
      return r;
    }
  }
  if (k < len) r = run_branch(S(s, k));
  level() -= kBodyLevels;
  return r;
}

ALGEB forfrom(ALGEB s);
ALGEB forin(ALGEB s);

// Inlined into evalstat, its only caller, so that a statement costs one call.
[[gnu::always_inline]] inline ALGEB evalst2(ALGEB s, int mode) {
  if (intr_flag) jumpback();
  frame()[ENVcurrstat] = s;
  if (IMMINT(s)) return exec_expression(s, mode);
  switch (ID(s)) {
    case ASSIGN: return exec_assign(s, mode);
    case FOR: return LENGTH(s) == 7 ? forfrom(s) : forin(s);
    case IF: return exec_if(s);
    case STATSEQ: return exec_statseq(s);
    case STOP: normalexit();
    default:
      // Values evaluate to themselves as statements (an assembled statement
      // may hold a Match where the parser puts an expression).
      ASSERT(ID(s) < GARBAGE || (ID(s) >= TEXT && ID(s) <= COMPRESSED));
      return exec_expression(s, mode);
  }
}

// ---- loops ----------------------------------------------------------------------

ALGEB loop_variable(ALGEB slot) {
  if (ISNULL(slot)) {
    ALGEB anon = Newl1(3, NAME);
    return anon;
  }
  return evalname(slot);
}

// What a loop does after its body: go on, leave the loop, or hand a return on.
enum class AfterBody { Continue, Leave, Propagate };

// Consumes a break or next that the body raised as a status.
AfterBody after_body_status() {
  if (flow == Flow::None) return AfterBody::Continue;
  if (flow == Flow::Return) return AfterBody::Propagate;
  flow = Flow::None;
  if (funret == ininame[ININbreak]) return AfterBody::Leave;
  ASSERT(funret == ininame[ININnext]);
  return AfterBody::Continue;
}

// The same for a break or next raised as an exit.
AfterBody after_body_exit(const ControlExit& e, long loop_level) {
  if (e.code != Break) throw;
  level() = loop_level + kBodyLevels;
  if (funret == ininame[ININbreak]) return AfterBody::Leave;
  ASSERT(funret == ininame[ININnext]);
  return AfterBody::Continue;
}

// Runs a loop body once; what the loop does next.
AfterBody run_body(ALGEB body, long loop_level, ALGEB& result) {
  try {
    result = evalstat(body, 1);
    return after_body_status();
  } catch (const ControlExit& e) {
    return after_body_exit(e, loop_level);
  }
}

bool while_holds(ALGEB cond) {
  if (cond == ininame[ININtrue]) return true;
  level() += 1;
  bool ok = evalbool(cond);
  level() -= 1;
  return ok;
}

double loop_bound(ALGEB slot, double by) {
  double to = evald(slot);
  if (NaN(to) && !isNaNerror(to) && ISNULL(NaNtoALGEB(to))) return by < 0 ? -DBL_MAX : DBL_MAX;
  return to;
}

// The variable moved by other than the step (stepped - x is exact for
// neighbouring numbers): rounding, the ordinary kind in a fractional loop,
// or a step finer than the spacing of numbers at x, which rounds away or up
// to a whole spacing at every turn. The latter never reaches the bound by
// the given steps (nor in any time, as 0.1 by 1e-17 does), so it is an
// error, unless the loop ends anyway: stuck at its bound, it ends here
// (true), as the exact next value would lie past the bound. A zero step is
// the user's own choice and never comes here.
[[gnu::noinline]] bool step_below_precision(double x, double stepped, double by, double to) {
  if (stepped == x) {
    if (by > 0 ? x >= to : x <= to) return true;
  } else {
    if (!std::isfinite(stepped)) return false;  // overflow: the next test ends the loop
    double spacing = std::fabs(std::nextafter(x, by > 0 ? HUGE_VAL : -HUGE_VAL) - x);
    if (std::fabs(by) >= spacing) return false;
    if (by > 0 ? stepped > to : stepped < to) return false;
  }
  userror("for loop step is below the precision of the loop variable");
}

[[gnu::noinline]] ALGEB forfrom(ALGEB s) {
  ALGEB var = loop_variable(S(s, 1));
  double from = evald(S(s, 2)), by = evald(S(s, 3));
  double to = loop_bound(S(s, 4), by);
  if (IMMINT(var) || ID(var) != NAME || NaN(from) || NaN(by) || NaN(to)) userror("unable to execute for statement");
  ALGEB cond = S(s, 5), body = S(s, 6);
  ALGEB result = null;
  assign(var, NewNumber(from), 0);
  Env env{true, level(), frame()};
  EnvGuard guard(&env);
  long loop_level = env.evlstlev;
  double x = from;
  for (;;) {
    if (by > 0 ? x > to : to > x) break;
    if (!while_holds(cond)) break;
    level() += kBodyLevels;
    AfterBody next = run_body(body, loop_level, result);
    if (next == AfterBody::Propagate) return result;
    if (next == AfterBody::Leave) break;
    // The variable is read and written directly while it is an ordinary
    // name holding a number (the read polls for an interrupt, as evald's).
    if (!plain_number(var, x)) x = evald(var);
    if (NaN(x)) userror("for loop variable reassigned improperly");
    double stepped = x + by;
    if (stepped - x != by && step_below_precision(x, stepped, by, to)) break;
    x = stepped;
    ALGEB next_value = NewNumber(x);
    if (!store_plain(var, next_value)) assign(var, next_value, 0);
    level() = loop_level;
    if (gene[gcgen] > level() + 1) evalstat(null, 1);
  }
  return result;
}

ALGEB run_iterator(ALGEB s, ALGEB t, ALGEB method) {
  ALGEB marked = copyalg(s);
  S(marked, 2) = ininame[ININiterate];
  frame()[ENVcurrstat] = marked;
  try {
    evalfunc(name_value(method), New2(EXPSEQ, t), method);
  } catch (const ControlExit& e) {
    if (e.code != BreakReturnIterator) throw;
    if (funret == ininame[ININbreak]) return null;
    jumpto(Return);
  }
  return null;
}

[[gnu::noinline]] ALGEB forin(ALGEB s) {
  ALGEB var = loop_variable(S(s, 1));
  ALGEB t = updategen(unwrap_single(eval(S(s, 2))));
  ALGEB cond = S(s, 3), body = S(s, 4);
  ALGEB result = null;
  Env env{true, level(), frame()};
  EnvGuard guard(&env);
  long loop_level = env.evlstlev;
  if (!IMMINT(t) && ID(t) == FUNCTION) {
    if (ALGEB method = PolymorphicFunction(t, "iterator")) return run_iterator(s, t, method);
  }
  long n = numterms(t);
  for (long i = 1; i <= n; i++) {
    level() = loop_level + kBodyLevels;
    assign(var, op1(i, t), i == 1 ? 0 : -1);
    if (!while_holds(cond)) break;
    AfterBody next = run_body(body, loop_level, result);
    if (next == AfterBody::Propagate) return result;
    if (next == AfterBody::Leave) break;
  }
  return result;
}

// The frame array of the for-in loop that started the running iterator.
ALGEB* iterator_loop_frame() {
  for (ALGEB* f = reinterpret_cast<ALGEB*>(frame()[ENVlink]); f != nullptr; f = reinterpret_cast<ALGEB*>(f[ENVlink])) {
    ALGEB st = f[ENVcurrstat];
    if (st != nullptr && !IMMINT(st) && IDLENGTH(st, FOR, 5) && S(st, 2) == ininame[ININiterate]) return f;
  }
  userror("iterate must only be used within an iterator");
}

void set_iterate_variable(ALGEB var, ALGEB value) {
  if (ISNULL(var)) return;
  ALGEB target = var;
  if (!IMMINT(var) && ID(var) == LOCAL) target = evparloc(var);
  if (!IMMINT(target) && ID(target) == NAME) NAMEVALUE(target) = value;
}

}  // namespace

void raise_flow() {
  Flow f = flow;
  flow = Flow::None;
  jumpto(f == Flow::Return ? Return : Break);
}

ALGEB evalstat(ALGEB s, int mode) {
  return with_statement_bookkeeping([s, mode] { return evalst2(s, mode); });
}

ALGEB evalstat_strict(ALGEB s, int mode) {
  ALGEB r = evalstat(s, mode);
  if (flow != Flow::None) raise_flow();
  return r;
}

namespace {

[[noreturn]] void bad_left_side() { userror("invalid left hand side in assignment"); }

// An assignment to a name, with its checks and its printing.
[[gnu::noinline]] void assign_name_checked(ALGEB target, ALGEB v, int prfl) {
  if (target == ininame[ININprintlevel]) {
    if (!numeric(v) || !(DBL(v) >= -9223372036854775808.0 && DBL(v) < 9223372036854775808.0))
      userror("printlevel must be a word size integer");
    frame()[ENVprintlevel] = A(static_cast<long>(DBL(v)));
  } else if (target == ininame[ININDB]) {
    if (IMMINT(v) || ID(v) != DNAFILE) userror("DB can only be assigned a database");
  } else if (prfl != -1) {
    ALGEB old = NAMEVALUE(target);
    if (old != nullptr && !IMMINT(old) && ID(old) == PROC && v != target && frame_printlevel() >= 0) {
      prpart("Warning: procedure ");
      prpart(NAMECHARS(target));
      prpart(" reassigned");
      mendline();
    }
  }
  NAMEVALUE(target) = v == target ? nullptr : v;
  if (prfl != 0 && prfl != -1) {
    lineprint(target, 0);
    prpart(" := ");
    lineprint(v, 0);
    mendline();
  }
}

// An assignment to an indexed name or to a sequence, list or set of targets.
[[gnu::noinline]] void assign_structured(ALGEB target, ALGEB v, int prfl) {
  CheckStack();
  switch (ID(target)) {
    case TABLEREF: {
      long len = LENGTH(target);
      if (len > kMaxIndices) userror("too many indices");
      WORD buf[kMaxIndices];
      ALGEB idx = buf;
      idx[0] = EXPSEQ | (len - 1);
      for (long k = 2; k < len; k++) S(idx, k - 1) = eval(S(target, k));
      ALGEB table = eval(S(target, 1));
      selector(table, idx, 1, v);
      if (prfl != 0 && prfl != -1) {
        lineprint(evparloc(S(target, 1)), 0);
        prpart("[");
        for (long k = 1; k < len - 1; k++) {
          if (k > 1) prpart(",");
          lineprint(S(idx, k), 0);
        }
        prpart("] := ");
        lineprint(v, 0);
        mendline();
      }
      return;
    }
    case EXPSEQ: case LIST: case SET: {
      ALGEB targets = ID(target) == EXPSEQ ? target : S(target, 1);
      ALGEB values = v;
      if (IMMINT(values) || (ID(values) != EXPSEQ && ID(values) != LIST && ID(values) != SET))
        userror("right hand side must be expression sequence, list or set");
      if (ID(values) != EXPSEQ) values = S(values, 1);
      if (LENGTH(targets) != LENGTH(values)) userror("both lists must have the same length");
      for (long k = 1; k < LENGTH(targets); k++) assign(S(targets, k), eval(S(values, k)), prfl);
      return;
    }
    default: bad_left_side();
  }
}

}  // namespace

void assign(ALGEB target, ALGEB v, int prfl) {
  if (IMMINT(target)) bad_left_side();
  WORD kind = ID(target);
  if (kind == LOCAL || kind == PARAM) {
    target = evparloc(target);
    if (IMMINT(target)) bad_left_side();
    kind = ID(target);
  }
  if (kind != NAME) return assign_structured(target, v, prfl);
  if (prfl != 0 || !store_plain(target, v)) assign_name_checked(target, v, prfl);
}

ALGEB iterate(ALGEB t) {
  ALGEB value = LENGTH(t) == 2 ? S(t, 1) : copyalg(t);
  ALGEB* loop_frame = iterator_loop_frame();
  ALGEB loop = loop_frame[ENVcurrstat];
  ALGEB copy[PelmarStackSize];
  for (int k = 0; k < PelmarStackSize; k++) copy[k] = loop_frame[k];
  auto write_back_dittos = [&] {
    for (int k = ENVquote; k <= ENVtquote; k++) loop_frame[k] = copy[k];
  };
  Env env{true, level(), copy};
  EnvGuard guard(&env);
  set_iterate_variable(S(loop, 1), value);
  if (!while_holds(S(loop, 3))) {
    funret = ininame[ININbreak];
    jumpto(BreakReturnIterator);
  }
  level() += kBodyLevels;
  try {
    evalstat(S(loop, 4), 1);
    if (flow == Flow::Break) {
      flow = Flow::None;
      if (funret == ininame[ININbreak]) {
        write_back_dittos();
        jumpto(BreakReturnIterator);
      }
    } else if (flow == Flow::Return) {
      flow = Flow::None;
      write_back_dittos();
      jumpto(BreakReturnIterator);
    }
  } catch (const ControlExit& e) {
    switch (e.code) {
      case Break:
        write_back_dittos();
        if (funret == ininame[ININnext]) return null;
        jumpto(BreakReturnIterator);
      case Return:
        write_back_dittos();
        jumpto(BreakReturnIterator);
      default:
        if (e.code == BreakReturnIterator) write_back_dittos();
        throw;
    }
  }
  level() -= kBodyLevels;
  write_back_dittos();
  return null;
}

ALGEB names(ALGEB typ) {
  if (typ == nullptr) typ = tyname[ININanything];
  bool assigned_only = !IMMINT(typ) && ID(typ) == NAME && typ == naminstall("assigned");
  std::vector<ALGEB> found;
  for (long slot = 1; slot < LENGTH(nametab); slot++) {
    ALGEB bucket = S(nametab, slot);
    if (bucket == nullptr) continue;
    for (ALGEB pair = bucket + 1; pair[0] != 0; pair += 2) {
      ALGEB name = S(pair, 1);
      if (is_ditto(name)) continue;
      ALGEB v = NAMEVALUE(name);
      bool take;
      if (assigned_only) take = v != nullptr && v != name;
      else take = type(name, typ) || type(v != nullptr ? v : name, typ);
      if (take) found.push_back(name);
    }
  }
  ALGEB r = Newl1(found.size() + 1, EXPSEQ);
  for (size_t k = 0; k < found.size(); k++) S(r, static_cast<long>(k) + 1) = found[k];
  return r;
}

void jumpback() {
  CloseUnitsAboveTerminal();
  if (current_unit().stream != stdin) Rclose();
  intr_flag = 0;
  jumpto(Main);
}

}  // namespace interp
