// Procedure calls, error traps and calls of library procedures by name.
#include "procs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interp/eval.h"
#include "interp/messages.h"
#include "interp/polymorph.h"
#include "interp/procfacts.h"
#include "interp/statements.h"
#include "interp/types.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/printer.h"
#include "kernel/profile.h"
#include "kernel/session.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

ALGEB OptParamMatch = nullptr;

namespace {

constexpr long kTraceAll = 922337203685477580L;  // printlevel of a traced procedure
constexpr long kCallLevels = 19;                 // levels a call adds
constexpr size_t kMaxMessage = 495;

inline bool is_name(ALGEB v) { return v != nullptr && !IMMINT(v) && ID(v) == NAME; }

// A message composed by the printer; cut at 495 characters plus "...".
template <typename Compose>
std::string printed_message(Compose compose) {
  std::vector<char> buf(PRINTBUFSIZE);
  buf[0] = '\0';
  {
    DivertPrint divert(buf.data(), PRINTBUFSIZE);
    compose();
  }
  std::string text(buf.data());
  if (text.size() > kMaxMessage) text = text.substr(0, kMaxMessage) + "...";
  return text;
}

[[noreturn]] void wrong_argument_type(ALGEB functname, long i, ALGEB param, ALGEB arg) {
  std::string msg = printed_message([&] { print_expects(functname, i, param, arg); });
  userror(msg.c_str());
}

// Checks the typed parameters; a non-null result is the value of a
// polymorphic call taken instead.
ALGEB check_typed_parameters(ALGEB r, ALGEB t, ALGEB functname) {
  ALGEB params = S(r, PROCparams);
  if (IMMINT(params) || ID(params) != EXPSEQ) return nullptr;
  long n = LENGTH(t) - 1;
  for (long i = 1; i < LENGTH(params) && i <= n; i++) {
    ALGEB p = S(params, i);
    if (IMMINT(p) || ID(p) != COLON) continue;
    if (type(S(t, i), S(p, 2))) continue;
    if (n == 2 && HasOption(r, ininame[ININpolymorphic]) && is_name(functname)) {
      ALGEB res = BinaryPolymorphic(functname, S(t, 1), S(t, 2));
      if (res != nullptr) return res;
    }
    wrong_argument_type(functname, i, p, S(t, i));
  }
  return nullptr;
}

long plain_printlevel() {
  ALGEB pl = IniValue(ININprintlevel);
  return pl != nullptr && IMMINT(pl) ? IMMVAL(pl) : 1;
}

long call_printlevel(ALGEB r) {
  if (has_options(r) && HasOption(r, ininame[ININtrace])) return kTraceAll;
  return plain_printlevel();
}

// Fresh copies of the n - 1 declared local names.
[[gnu::noinline]] ALGEB copy_locals(ALGEB declared, long n) {
  ALGEB locals = get_space(n);
  locals[0] = new_header(EXPSEQ, n);
  for (long k = 1; k < n; k++) {
    ALGEB name = S(declared, k);
    ALGEB copy = copyalg(name);
    S(copy, 1) = nullptr;
    S(locals, k) = copy;
  }
  return locals;
}

// The locals of one call: fresh copies of the declared local names, if any.
inline ALGEB fresh_locals(ALGEB r) {
  ALGEB declared = S(r, PROClocals);
  long n = LENGTH(declared);
  return n <= 1 ? declared : copy_locals(declared, n);
}

const char* profile_name(ALGEB functname) { return is_name(functname) ? NAMECHARS(functname) : "unknown"; }

bool traced(long caller_level, long printlevel) { return caller_level + 14 < 4 * printlevel || DebugLevel >= caller_level; }

bool hides_arguments(ALGEB functname) {
  if (!is_name(functname)) return false;
  size_t n = std::strlen(NAMECHARS(functname));
  return n > 6 && std::strcmp(NAMECHARS(functname) + n - 7, "_lprint") == 0;
}

void trace_enter(ALGEB functname, ALGEB t) {
  prpart("{--> enter ");
  lineprint(functname, 0);
  if (!hides_arguments(functname)) {
    prpart(", args = ");
    lineprint(t, 0);
  }
  mendline();
}

void trace_exit(const char* what, ALGEB functname, ALGEB value) {
  prpart(what);
  lineprint(functname, 0);
  prpart(" = ");
  lineprint(value, 0);
  prpart("}");
  mendline();
}

// Binds the arguments beyond the positional parameters to optional ones.
void match_optional_arguments(ALGEB r, ALGEB t, ALGEB locals) {
  long k = LENGTH(S(r, PROCparams));
  ALGEB triples = LENGTH(r) == 8 ? S(r, PROCoptparams) : nullptr;
  long ntriples = triples == nullptr || IMMINT(triples) ? 0 : (LENGTH(triples) - 1) / 3;
  for (long a = k; a < LENGTH(t); a++) {
    ALGEB arg = S(t, a);
    bool taken = false;
    for (long j = 0; j < ntriples && !taken; j++) {
      ALGEB local = S(locals, IMMVAL(S(triples, 3 * j + 3)));
      if (NAMEVALUE(local) != nullptr) continue;
      OptParamMatch = nullptr;
      if (!type(arg, S(triples, 3 * j + 1))) continue;
      ASSERT(OptParamMatch != 0);
      NAMEVALUE(local) = OptParamMatch;
      taken = true;
    }
    if (!taken) userror2(arg, "is not matched by any optional parameter");
  }
}

void apply_defaults(ALGEB r, ALGEB locals) {
  ALGEB triples = S(r, PROCoptparams);
  if (IMMINT(triples) || LENGTH(triples) < 4) return;
  for (long j = 1; j + 2 < LENGTH(triples); j += 3) {
    ALGEB pos = S(triples, j + 2);
    ASSERT(IMMINT(pos));
    ASSERT(1 <= IMMVAL(pos));
    ASSERT(IMMVAL(pos) < LENGTH(locals));
    ALGEB local = S(locals, IMMVAL(pos));
    ALGEB def = S(triples, j + 1);
    if (NAMEVALUE(local) == nullptr && def != ininame[ININNoDefault]) NAMEVALUE(local) = eval(def);
  }
}

void check_return_type(ALGEB r, ALGEB p, ALGEB functname) {
  ALGEB rettype = S(r, PROCrettype);
  if (ISNULL(rettype) || type(p, rettype)) return;
  lineprint(functname, 0);
  prpart(" should return ");
  lineprint(rettype, 0);
  prpart(", returned: ");
  lineprint(p, 0);
  mendline();
  userror("invalid return value");
}

void record_traceback(ALGEB* frame, ALGEB t, ALGEB functname) {
  if (ErrorLevel == 0) {
    TraceBackLocals = frame[Actvlocals];
    TraceBackCurrproc = frame[ENVcurrproc];
    TraceBackCurrstat = frame[ENVcurrstat];
  }
  if (ErrorLevel <= MAXTRACEBACK - 1) {
    TraceBackArgs[ErrorLevel] = t;
    TraceBackFunctname[ErrorLevel] = functname;
    ErrorLevel++;
  }
}

void release_locals(ALGEB r, ALGEB locals) {
  if (locals != S(r, PROClocals) && LENGTH(locals) > 1) release(locals, LENGTH(locals));
}

}  // namespace

namespace {

// What an error records while it leaves a call: the call in the traceback,
// the profile line and the trace line. A destructor, so that an error
// unwinds a deep recursion without a catch at every level; `passed` is set
// on every other way out.
struct ErrorPassage {
  ALGEB* frame;
  ALGEB args;
  ALGEB functname;
  long caller_level;
  bool is_traced;
  bool passed = false;

  ~ErrorPassage() {
    if (passed || exit_in_flight != Error) return;
    record_traceback(frame, args, functname);
    prtprof(0, profile_name(functname), caller_level + kCallLevels);
    if (!is_traced) return;
    // Printing may raise an error of its own, which must not escape a
    // destructor run by an unwinding: the error on its way wins.
    try {
      trace_exit("<-- error in ", functname, IniValue(ININlasterror));
    } catch (...) {
      exit_in_flight = Error;
    }
  }
};

// The call of r. A bare procedure has no option (so neither polymorphic nor
// traced by option), no typed or optional parameter, no return type and is
// no module: every check that reads those is compiled out for it.
template <bool bare>
ALGEB call_procedure_body(ALGEB r, ALGEB t, ALGEB functname) {
  if constexpr (!bare) {
    // A polymorphic procedure may dispatch to itself before its body runs.
    CheckStack();
    if (LENGTH(t) == 2 && has_options(r) && HasOption(r, ininame[ININpolymorphic])) {
      ALGEB res = CallPolymorphic(t, functname);
      if (res != nullptr) return res;
    }
    if (ALGEB res = check_typed_parameters(r, t, functname)) return res;
  }

  long caller_level = Environment->evlstlev;
  ALGEB frame[PelmarStackSize];
  frame[ENVlink] = reinterpret_cast<ALGEB>(Environment->stack);
  long printlevel;
  if constexpr (bare) printlevel = plain_printlevel();
  else printlevel = call_printlevel(r);
  frame[ENVprintlevel] = A(printlevel);
  ALGEB locals = fresh_locals(r);
  frame[Actvlocals] = locals;
  frame[Actvparams] = t;
  frame[ENVfunctname] = functname;
  frame[ENVcurrproc] = r;
  frame[ENVcurrstat] = S(r, PROCrettype);
  frame[ENVquote] = frame[ENVdquote] = frame[ENVtquote] = null;
  Env env{true, caller_level, frame};
  bool is_traced = traced(caller_level, printlevel);

  ALGEB p;
  {
    ErrorPassage passage{frame, t, functname, caller_level, is_traced};
    EnvGuard guard(&env);
    try {
      if (printprofile) prtprof(1, profile_name(functname), caller_level + kCallLevels);
      if (is_traced) trace_enter(functname, t);
      env.evlstlev = caller_level + kCallLevels;
      if constexpr (!bare) {
        if (LENGTH(r) == 8) {
          match_optional_arguments(r, t, locals);
          apply_defaults(r, locals);
        }
      }
      p = evalstat(S(r, PROCbody), 1);
      if (flow == Flow::Return) {
        flow = Flow::None;
        p = funret;
      } else if (flow == Flow::Break) {
        flow = Flow::None;
        jumpto(Break);
      }
      if constexpr (!bare) {
        if (!ISNULL(S(r, PROCrettype))) check_return_type(r, p, functname);
      }
    } catch (const ControlExit& e) {
      switch (e.code) {
        case Return:
          p = funret;
          check_return_type(r, p, functname);
          break;
        case Break:
          // Raised in the caller: this call is not part of its traceback.
          passage.passed = true;
          Environment = guard.saved();
          userror("break or next outside do loop");
        default:
          release_locals(r, locals);
          Environment = guard.saved();
          prtprof(0, profile_name(functname), caller_level + kCallLevels);
          if (is_traced) trace_exit("<-- exit ", functname, funret);
          passage.passed = true;
          throw;
      }
    }
    passage.passed = true;
  }
  if (!bare && S(r, PROCparams) == ModuleNull) S(r, PROClocals) = locals;
  else if (locals != S(r, PROClocals)) release_locals(r, locals);
  if (printprofile) prtprof(0, profile_name(functname), caller_level + kCallLevels);
  if (is_traced) trace_exit("<-- exit ", functname, p);
  return updategen(p);
}

}  // namespace

ALGEB evalfunc(ALGEB r, ALGEB t, ALGEB functname) { return evalfunc_known(r, t, functname, proc_facts(r).bare); }

ALGEB evalfunc_bare(ALGEB r, ALGEB t, ALGEB functname) { return call_procedure_body<true>(r, t, functname); }

ALGEB evalfunc_checked(ALGEB r, ALGEB t, ALGEB functname) { return call_procedure_body<false>(r, t, functname); }

ALGEB traperror(ALGEB x) {
  Env env{true, Environment->evlstlev, Environment->stack};
  EnvGuard guard(&env);
  try {
    ALGEB v = eval(x);
    IniValue(ININlasterror) = nullptr;
    if (!IMMINT(v) && IDLENGTH(v, EXPSEQ, 2)) v = S(v, 1);
    return v;
  } catch (const NonLocalExit& e) {
    if (e.code == Main) throw;
    Environment = guard.saved();
    exit_in_flight = 0;
    if (e.code == Error) return IniValue(ININlasterror);
    ALGEB msg = naminstall("return, break or next out of context");
    IniValue(ININlasterror) = msg;
    return msg;
  }
}

ALGEB evalsysf(const char* fn, ALGEB args) {
  ALGEB name = naminstall(fn);
  if (NAMEVALUE(name) == nullptr) eval(New3(FUNCTION, ininame[ININReadLibrary], name));
  if (is_autoload(NAMEVALUE(name))) eval(NAMEVALUE(name));
  ALGEB v = NAMEVALUE(name);
  if (v == nullptr || IMMINT(v) || ID(v) != PROC) userrorf("%s: missing system function", fn);
  return evalfunc(v, args, name);
}

// Copies the elements of t into out, splicing the members of nested
// expression sequences in place of the sequences themselves.
static void splice_expseqs(ALGEB t, ALGEB out) {
  long j = 1;
  for (long k = 1; k < LENGTH(t); k++) {
    ALGEB e = S(t, k);
    if (!IMMINT(e) && ID(e) == EXPSEQ) {
      for (long m = 1; m < LENGTH(e); m++) S(out, j++) = S(e, m);
    } else {
      S(out, j++) = e;
    }
  }
}

ALGEB FlattenExpseq(ALGEB t, long rlt) {
  long len = 1;
  for (long k = 1; k < LENGTH(t); k++) {
    ALGEB e = S(t, k);
    len += !IMMINT(e) && ID(e) == EXPSEQ ? LENGTH(e) - 1 : 1;
  }
  if (rlt == 0 || len > rlt) {
    ALGEB out = get_space(len);
    out[0] = new_header(ID(t), len);
    splice_expseqs(t, out);
    return out;
  }
  // Short enough to rewrite t itself: build in a buffer first, since the
  // splice reads t while writing.
  WORD buf[26];
  buf[0] = (t[0] & ~MASKLEN) | len;
  splice_expseqs(t, buf);
  std::memcpy(t, buf, static_cast<size_t>(len) * sizeof(WORD));
  return t;
}

}  // namespace interp
