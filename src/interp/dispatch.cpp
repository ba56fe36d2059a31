// The built-in dispatch: argument gathering, the checks of each class of
// numbers, the server-mode refusals and the table from number to routine.
#include "dispatch.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "interp/builtin_cases.h"
#include "interp/conversions.h"
#include "interp/eval.h"
#include "interp/numbuiltins.h"
#include "interp/numeric.h"
#include "interp/messages.h"
#include "interp/polymorph.h"
#include "interp/procfacts.h"
#include "interp/procs.h"
#include "interp/structbuiltins.h"
#include "interp/types.h"
#include "kernel/errors.h"
#include "kernel/printer.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"

namespace interp {

using namespace kernel;

namespace {

constexpr long MAXPARAMS = 25;  // words of the stack buffer for evaluated arguments

struct Entry {
  BuiltinFn fn = nullptr;
  const char* server_refusal = nullptr;  // set for routines that touch the outside
};

Entry table[MAXBUILTIN + 1];

// Every routine of the interpreter's own modules: each binds its own numbers.
// The domain modules bind theirs when main installs them.
bool fill_table() {
  BindServiceBuiltins(BindBuiltin);
  BindCoreBuiltins(BindBuiltin);
  BindLanguageBuiltins(BindBuiltin);
  BindNumericBuiltins(BindBuiltin);
  BindStructBuiltins(BindBuiltin);
  BindOptionBuiltins(BindBuiltin);
  BindOsBuiltins(BindBuiltin);
  BindPlotBuiltins(BindBuiltin);
  return true;
}

const bool table_filled = fill_table();

// Evaluates the arguments into buf (MAXPARAMS words) or a store object.
ALGEB gather_arguments(ALGEB call, WORD* buf) {
  long n = LENGTH(call) - 2;
  // A sequence in the store is traced by a collection that an argument's
  // evaluation may run: it carries its generation and starts cleared.
  ALGEB t = buf;
  if (n < MAXPARAMS) t[0] = EXPSEQ | (n + 1);
  else t = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  bool flatten = false;
  for (long k = 1; k <= n; k++) {
    ALGEB v = eval_quick(S(call, k + 1));
    if (!IMMINT(v) && ID(v) == EXPSEQ) flatten = true;
    S(t, k) = v;
  }
  if (flatten) t = FlattenExpseq(t, t == buf ? MAXPARAMS : 0);
  return t;
}

long parameter_count(ALGEB proc) {
  ALGEB params = S(proc, PROCparams);
  return !IMMINT(params) && ID(params) == EXPSEQ ? LENGTH(params) - 1 : 0;
}

// The typed-parameter check of numbers 100 and above; a non-null result is
// the value of a polymorphic call taken instead.
ALGEB check_types(BuiltinArgs& b) {
  ALGEB params = S(b.proc, PROCparams);
  long limit = std::min(b.n, parameter_count(b.proc));
  for (long i = 1; i <= limit; i++) {
    ALGEB p = S(params, i);
    if (IMMINT(p) || ID(p) != COLON || type(b.a(i), S(p, 2))) continue;
    if (HasOption(b.proc, ininame[ININpolymorphic]) && !IMMINT(b.name) && ID(b.name) == NAME) {
      ALGEB r = nullptr;
      if (b.n == 1) r = UnaryPolymorphic(b.name, b.a(1));
      else if (b.n == 2) r = BinaryPolymorphic(b.name, b.a(1), b.a(2));
      if (r != nullptr) return r;
    }
    print_expects(b.name, i, p, b.a(i));
    mendline();
    userror("invalid arguments");
  }
  return nullptr;
}

}  // namespace

void BindBuiltin(long n, BuiltinFn fn, const char* refusal) { table[n] = Entry{fn, refusal}; }

const char* name_text(ALGEB name) {
  if (!IMMINT(name) && ID(name) == NAME) return NAMECHARS(name);
  return "unknown";
}

std::string chars_of(const BuiltinArgs& b, ALGEB x) {
  if (IMMINT(x) || (ID(x) != TEXT && ID(x) != NAME)) wrong_type(b);
  return std::string(toCharptr(x), static_cast<size_t>(charlen(x)));
}

void wrong_type(const BuiltinArgs& b) {
  userrorf("wrong type of parameters in call to function %s", name_text(b.name));
}

void wrong_count(const BuiltinArgs& b) {
  userrorf("%s was incorrectly called with %ld arguments", name_text(b.name), b.n);
}

bool matches_keyword(ALGEB x, const char* word) {
  if (IMMINT(x)) return false;
  if (ID(x) == NAME) return std::strcmp(NAMECHARS(x), word) == 0;
  if (ID(x) != TEXT) return false;
  long n = TEXTLEN(x);
  return static_cast<size_t>(n) <= std::strlen(word) && std::memcmp(TEXTCHARS(x), word, static_cast<size_t>(n)) == 0;
}

ALGEB CallBuiltin(ALGEB proc, ALGEB name, ALGEB call) { return CallBuiltin(proc_facts(proc), name, call); }

namespace {

// Runs the built-in. A C++ exception that leaves its routine becomes a
// language error where it happened, so that error traps and the session's
// recovery answer it as any other; a read of a mapped file that shrank on
// disk in the meantime is reported as the call's error.
ALGEB run_builtin(long number, BuiltinArgs& b) {
  ALGEB r;
  try {
    r = table[number].fn(b);
  } catch (const std::exception& e) {
    RaiseForException(e);
  }
  CheckMappedFiles();
  return r;
}

}  // namespace

ALGEB CallBuiltin(const ProcFacts& f, ALGEB name, ALGEB call) {
  // Copied out: evaluating the arguments may displace the facts.
  ALGEB proc = f.proc;
  long number = f.builtin, params = f.nparams;
  bool typed = f.typed;
  BuiltinArgs b{proc, name, call, nullptr, LENGTH(call) - 2};
  if (number >= 1 && number <= 16) {
    if (table[number].fn == nullptr) userror("not a built-in function");
    return run_builtin(number, b);
  }
  WORD buf[MAXPARAMS];
  b.t = gather_arguments(call, buf);
  b.n = LENGTH(b.t) - 1;
  bool known = number >= 0 && number <= MAXBUILTIN && table[number].fn != nullptr;
  if (number <= 99) {
    if (number < 50 || !known) userror("not a built-in function");
    return run_builtin(number, b);
  }
  if (number <= 249 ? b.n != params : b.n > params) wrong_count(b);
  if (typed) {
    if (ALGEB r = check_types(b)) return r;
  }
  if (!known) userror("a function with option builtin has an invalid number");
  if (optserver && table[number].server_refusal != nullptr) userror(table[number].server_refusal);
  return run_builtin(number, b);
}

}  // namespace interp
