// Pieces of the messages that name an argument by its position.
#pragma once

#include "kernel/object.h"

namespace interp {

// The English suffix of an ordinal: 1st, 2nd, 3rd, 4th ...
inline const char* ordinal_suffix(long i) { return i == 1 ? "st" : i == 2 ? "nd" : i == 3 ? "rd" : "th"; }

// Prints "name expects a 2nd argument, param:type, found: arg" (no end of
// line) through the printer, for a typed parameter param that arg fails.
void print_expects(kernel::ALGEB name, long i, kernel::ALGEB param, kernel::ALGEB arg);

}  // namespace interp
