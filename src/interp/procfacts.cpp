#include "interp/procfacts.h"

#include "interp/eval.h"
#include "interp/procdef.h"
#include "kernel/names.h"

namespace interp {

using namespace kernel;

ProcFacts proc_facts_cache[kProcFacts];

namespace {

ProcRoute route_of(ALGEB proc) {
  if (!has_options(proc)) return ProcRoute::Plain;
  if (HasOption(proc, tyname[ININnumeric])) return ProcRoute::Numeric;
  if (HasOption(proc, ininame[ININbuiltin])) return ProcRoute::Builtin;
  return ProcRoute::Plain;
}

}  // namespace

const ProcFacts& learn_facts(ProcFacts& slot, ALGEB proc) {
  // A procedure that reaches a call without having been evaluated (one kept
  // unevaluated, or assembled from a structure) is completed first, as
  // evaluating it would have: its body then refers to its own frame.
  if (Unprocessed(proc)) simplfnc(proc, nullptr, nullptr);
  ProcFacts f;
  f.proc = proc;
  f.route = route_of(proc);
  ALGEB params = S(proc, PROCparams);
  if (is_kind(params, EXPSEQ)) {
    f.nparams = LENGTH(params) - 1;
    for (long i = 1; i <= f.nparams; i++)
      if (is_kind(S(params, i), COLON)) f.typed = true;
  }
  if (f.route != ProcRoute::Plain) f.builtin = builtin_number(proc);
  f.returns = has_options(proc) && HasOption(proc, ininame[ININbuiltin]) && builtin_number(proc) == 8;
  f.bare = !has_options(proc) && !f.typed && LENGTH(proc) != 8 && ISNULL(S(proc, PROCrettype)) &&
           params != ModuleNull;
  slot = f;
  return slot;
}

void ForgetProcRoutes() {
  for (ProcFacts& f : proc_facts_cache) f = ProcFacts{};
}

}  // namespace interp
