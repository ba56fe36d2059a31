// The algorithms' install: each module binds its own numbers.
#include "algo/algo_builtins.h"

#include "algo/tree_builtins.h"
#include "interp/host.h"

namespace algo {

void Install() { BindTreeBuiltins(interp::BindBuiltin); }

}  // namespace algo
