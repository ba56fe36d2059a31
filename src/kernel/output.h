// The output unit every printed character goes to, and the diversion of
// output into a string (owned by the printer; errors end it).
#pragma once

#include <cstdio>

namespace kernel {

extern FILE* w_unit;        // the current output unit
extern char* PrintToString; // while set, output is diverted into this buffer
extern long PrintToi;       // characters already in the diversion buffer

// The current output unit, standard output when none is set yet.
inline FILE* out_unit() { return w_unit != nullptr ? w_unit : stdout; }

}  // namespace kernel
