// The algorithms' install: each module binds its own numbers.
#include "algo/algo_builtins.h"

#include "algo/graph_builtins.h"
#include "algo/linclass_builtins.h"
#include "algo/nbody_builtins.h"
#include "algo/tpidistr_builtins.h"
#include "algo/tree_builtins.h"
#include "algo/tsp_builtins.h"
#include "interp/host.h"

namespace algo {

// Hands interp::BindBuiltin to each module's binder in turn, so every algorithm module registers
// its own built-ins through the same interpreter entry point rather than through a shared table.
void Install() {
  BindTspBuiltins(interp::BindBuiltin);
  BindGraphBuiltins(interp::BindBuiltin);
  BindNBodyBuiltins(interp::BindBuiltin);
  BindTreeBuiltins(interp::BindBuiltin);
  BindLinearClassBuiltins(interp::BindBuiltin);
  BindTPIDistrBuiltins(interp::BindBuiltin);
}

}  // namespace algo
