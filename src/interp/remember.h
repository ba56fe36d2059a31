// The memo table of remembered procedure results.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// The memoised call fname(args): the remembered result, or the call's value,
// then remembered. remember(0, 0) empties the memo table.
ALGEB remember(ALGEB fname, ALGEB args);

}  // namespace interp
