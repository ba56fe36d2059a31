// Adapters of the tree and gene-order built-ins. 241 and 242 check their own
// count (a user may declare them with other parameters); 266, 267 and 268
// check the fewest arguments they take, the dispatch only the most.
#include "algo/tree_builtins.h"

#include "algo/lsqtree_builtin.h"
#include "algo/parsimony.h"
#include "algo/synteny.h"

namespace algo {

namespace {

using interp::BuiltinArgs;
using kernel::ALGEB;

ALGEB bi_Parsimony_merge_e(BuiltinArgs& b) { return Parsimony_merge_e(interp::copyalg_args(b)); }
ALGEB bi_Parsimony_cost_e(BuiltinArgs& b) { return Parsimony_cost_e(interp::copyalg_args(b)); }

ALGEB bi_MinSquareTree(BuiltinArgs& b) { return MinSquareTree(b); }

ALGEB bi_Synteny_Invert(BuiltinArgs& b) {
  if (b.n < 3 || b.n > 4) interp::wrong_count(b);
  return Synteny_Invert(interp::copyalg_args(b));
}

ALGEB bi_Synteny_FindOrders(BuiltinArgs& b) {
  if (b.n != 1) interp::wrong_count(b);
  return Synteny_FindOrders(interp::copyalg_args(b));
}

}  // namespace

void BindTreeBuiltins(interp::BindFn bind) {
  bind(241, bi_Parsimony_merge_e, nullptr);
  bind(242, bi_Parsimony_cost_e, nullptr);
  bind(266, bi_MinSquareTree, nullptr);
  bind(267, bi_Synteny_Invert, nullptr);
  bind(268, bi_Synteny_FindOrders, nullptr);
}

}  // namespace algo
