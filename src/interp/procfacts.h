// How a call reaches a procedure, remembered for the procedures called last.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// The route of a call: option numeric first, then option builtin, else the
// procedure's own body.
enum class ProcRoute : unsigned char { Plain, Numeric, Builtin };

// A procedure's options never change once it is made, so its route can be
// kept as long as the procedure lives.
struct RouteFact {
  ALGEB proc = nullptr;
  ProcRoute route = ProcRoute::Plain;
};
constexpr long kRouteFacts = 16;
extern RouteFact route_facts[kRouteFacts];

// The route for proc read from its options, and remembered.
ProcRoute learn_route(RouteFact& fact, ALGEB proc);

// The route for calling proc (a PROC).
inline ProcRoute proc_route(ALGEB proc) {
  RouteFact& f = route_facts[(kernel::I(proc) >> 3) & (kRouteFacts - 1)];
  return f.proc == proc ? f.route : learn_route(f, proc);
}

// Forgets every remembered route. A collection calls it: a freed
// procedure's place may come back as another procedure.
void ForgetProcRoutes();

}  // namespace interp
