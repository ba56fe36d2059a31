// The run-time options of `set`.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// Sets one option (a name or string for the option set to true, or an
// equation name = value) and returns its previous value.
ALGEB SetOption(ALGEB t);

}  // namespace interp
