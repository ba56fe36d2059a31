#include "interp/procfacts.h"

#include "interp/eval.h"
#include "kernel/names.h"

namespace interp {

using namespace kernel;

RouteFact route_facts[kRouteFacts];

ProcRoute learn_route(RouteFact& fact, ALGEB proc) {
  ProcRoute route = ProcRoute::Plain;
  if (!has_options(proc)) route = ProcRoute::Plain;
  else if (HasOption(proc, tyname[ININnumeric])) route = ProcRoute::Numeric;
  else if (HasOption(proc, ininame[ININbuiltin])) route = ProcRoute::Builtin;
  fact = RouteFact{proc, route};
  return route;
}

void ForgetProcRoutes() {
  for (RouteFact& f : route_facts) f = RouteFact{};
}

}  // namespace interp
