// Internal invariants of the algorithms. A broken one is a fault of ours, but
// it ends the statement with a language error naming the condition rather
// than the whole session.
#pragma once

#include "kernel/errors.h"

namespace algo {

[[noreturn]] inline void InvariantFailed(const char* condition) {
  kernel::userrorf("assertion failed, %s not true", condition);
}

}  // namespace algo

#define ALGO_ASSERT(cond) ((cond) ? (void)0 : ::algo::InvariantFailed(#cond))
