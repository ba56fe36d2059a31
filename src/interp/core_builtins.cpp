// Built-ins of evaluation and procedure calls: the error trap, return,
// remember, iterate, the profile marks, names, the debugger, raw lines, the
// build's values and the end of the process.
#include <cmath>
#include <cstdio>

#include "interp/buildinfo.h"
#include "interp/builtin_cases.h"
#include "interp/conversions.h"
#include "interp/eval.h"
#include "interp/input.h"
#include "interp/procs.h"
#include "interp/remember.h"
#include "interp/statements.h"
#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/profile.h"
#include "kernel/session.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

// The value bi_debug stores in DebugLevel, the same value the debugger's 'd' command stores.
constexpr long kDebugEverything = 1000000000;

ALGEB bi_traperror(BuiltinArgs& b) {
  if (b.n != 1) wrong_count(b);
  return traperror(b.a(1));
}

// One argument is evaluated by itself. Several are packed into an EXPSEQ of n + 1 words (slot 0 is
// the header) and evaluated together, so funret holds a sequence. jumpto(Return) leaves the
// routine, so it never returns normally.
ALGEB bi_return(BuiltinArgs& b) {
  if (b.n == 1) {
    funret = eval(b.a(1));
  } else {
    ALGEB seq = Newl1(static_cast<unsigned long>(b.n + 1), EXPSEQ);
    for (long k = 1; k <= b.n; k++) S(seq, k) = b.a(k);
    funret = eval(seq);
  }
  jumpto(Return);
}

ALGEB bi_remember(BuiltinArgs& b) {
  if (b.n != 1) wrong_count(b);
  ALGEB x = b.a(1);
  // Through matches_keyword, a NAME must be exactly erase, while a TEXT also matches when it is a
  // prefix such as "er".
  if (matches_keyword(x, "erase")) return remember(nullptr, nullptr);
  if (IMMINT(x) || ID(x) != FUNCTION) wrong_type(b);
  ALGEB args = eval_arguments(x);  // the arguments first, then the head
  return remember(eval(S(x, 1)), args);
}

ALGEB bi_iterate(BuiltinArgs& b) {
  iterate(b.t);
  return null;
}

ALGEB bi_version(BuiltinArgs&) { return BuildValues(); }

// Writes a mark only when printprofile is set, passing the argument's characters and level() - 1
// as the depth; enter is 1 on entry and 0 on exit.
ALGEB profile_mark(BuiltinArgs& b, int enter) {
  if (printprofile) prtprof(enter, toCharptrU(b.a(1)), level() - 1);
  return null;
}

ALGEB bi_profile_enter(BuiltinArgs& b) { return profile_mark(b, 1); }
ALGEB bi_profile_exit(BuiltinArgs& b) { return profile_mark(b, 0); }

ALGEB bi_exit(BuiltinArgs& b) {
  ALGEB a = b.a(1);
  if (!numeric(a)) wrong_type(b);
  // An immediate integer is used as it is; a float is rounded by lrint in the current rounding
  // mode (by default 2.5 gives 2) and then narrowed to int.
  exitWithStatus(static_cast<int>(IMMINT(a) ? IMMVAL(a) : std::lrint(NUMVAL(a))));
}

ALGEB bi_names(BuiltinArgs& b) { return names(b.n == 0 ? nullptr : b.a(1)); }

ALGEB bi_debug(BuiltinArgs&) {
  DebugLevel = kDebugEverything;
  return null;
}

ALGEB bi_ReadRawLine(BuiltinArgs& b) {
  // The prompt is echoed only for exactly one argument, while the current unit is a file, both
  // ends are terminals and the session is not quiet.
  if (b.n == 1 && current_unit().type == UNIT_FILE && Reading_tty() && Writing_tty() && !optquiet) {
    SayOnStdout("%s", toCharptrU(b.a(1)));
  }
  return ReadRawLine();
}

}  // namespace

// Every entry is bound with a null refusal, so server mode refuses none of these built-ins.
void BindCoreBuiltins(BindFn bind) {
  bind(2, bi_traperror, nullptr);
  bind(8, bi_return, nullptr);
  bind(14, bi_remember, nullptr);
  bind(52, bi_iterate, nullptr);
  bind(148, bi_version, nullptr);
  bind(167, bi_profile_enter, nullptr);
  bind(168, bi_profile_exit, nullptr);
  bind(247, bi_exit, nullptr);
  bind(302, bi_names, nullptr);
  bind(315, bi_debug, nullptr);
  bind(316, bi_ReadRawLine, nullptr);
}

}  // namespace interp
