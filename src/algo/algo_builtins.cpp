// The algorithms' install: each module binds its own numbers.
#include "algo/algo_builtins.h"

#include "algo/tsp_builtins.h"
#include "interp/host.h"

namespace algo {

void Install() { BindTspBuiltins(interp::BindBuiltin); }

}  // namespace algo
