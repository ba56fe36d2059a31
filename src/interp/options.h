// The run-time options of `set`.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// Layout and file of PostScript plots: stored here, read by the modules
// that use them.
extern long plotdevice;
extern char plotoutput[256];

// Sets one option (a name or string for the option set to true, or an
// equation name = value) and returns its previous value.
ALGEB SetOption(ALGEB t);

}  // namespace interp
