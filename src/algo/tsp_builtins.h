// The ordering built-ins ComputeCubicTSP (253) and ComputeQuarticTSP (254):
// the checks and conversion of the distance matrix, the iteration count and
// the start tours, and the tour handed back as a list of city numbers.
#pragma once

#include "interp/host.h"

namespace algo {

using kernel::ALGEB;

// A short closed tour through the cities of the distance matrix args[1],
// with args[2] iterations from random tours and args[3], ... as start tours.
ALGEB ComputeCubicTSP(ALGEB args);
// The same, with the four-edge move as well.
ALGEB ComputeQuarticTSP(ALGEB args);

void BindTspBuiltins(interp::BindFn bind);

}  // namespace algo
