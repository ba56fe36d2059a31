// Reading characters, names and integers out of values.
#pragma once

#include "interp/host.h"
#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// The characters followed by a NUL (a view is copied into a shared buffer,
// valid until the next call).
const char* toCharptrU(ALGEB s);
// The NAME of a NAME or TEXT.
ALGEB toNAME(ALGEB s);

}  // namespace interp
