// The built-ins of trees and gene orders: parsimony merge and cost (241,
// 242), the least-squares tree (266) and gene-order reversals (267, 268).
#pragma once

#include "interp/host.h"

namespace algo {

void BindTreeBuiltins(interp::BindFn bind);

}  // namespace algo
