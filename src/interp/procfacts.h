// What a call needs to know about a procedure, read once from the procedure
// and remembered for the procedures called last.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// The route of a call: option numeric first, then option builtin, else the
// procedure's own body.
enum class ProcRoute : unsigned char { Plain, Numeric, Builtin };

// A procedure's options, parameters, return type and built-in number never
// change once it is made, so what a call reads from them can be kept as long
// as the procedure lives. Its locals are not kept: a module rewrites them.
struct ProcFacts {
  ALGEB proc = nullptr;
  ProcRoute route = ProcRoute::Plain;
  // A Plain procedure whose call has nothing to check beyond the frame: no
  // option at all, no typed or optional parameter, no return type, and not a
  // module.
  bool bare = false;
  // Some declared parameter carries a type (a COLON).
  bool typed = false;
  // Option builtin with number 8: a call of it is a return statement.
  bool returns = false;
  long nparams = 0;   // declared parameters
  long builtin = -1;  // the number in the body of a Builtin or Numeric
};
constexpr long kProcFacts = 64;
extern ProcFacts proc_facts_cache[kProcFacts];

// The facts of proc read from the procedure itself, and remembered.
const ProcFacts& learn_facts(ProcFacts& slot, ALGEB proc);

// The facts of proc (a PROC). The reference is good until the next call of
// another procedure, which may take its place.
inline const ProcFacts& proc_facts(ALGEB proc) {
  ProcFacts& f = proc_facts_cache[(kernel::I(proc) >> 3) & (kProcFacts - 1)];
  return f.proc == proc ? f : learn_facts(f, proc);
}

// Forgets every remembered fact. A collection calls it: a freed procedure's
// place may come back as another procedure.
void ForgetProcRoutes();

}  // namespace interp
