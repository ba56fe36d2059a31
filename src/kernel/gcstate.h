// Allocation generations: the collector state that allocation itself touches.
// Every object carries the number of the generation it was made in; a
// generation stays protected until evaluation has returned below every level
// that allocated into it. The current generation is never released.
#pragma once

#include "object.h"

namespace kernel {

constexpr long GEN_UNUSED = 999999;   // genc/gene of a generation nothing has touched yet

extern long gcgen;        // the current generation, 1 at start
extern WORD genpat;       // gcgen << ShiftGC, ORed into every new header
extern long genc[NGEN];   // per generation: the lowest level that allocated into it (0: released)
extern long gene[NGEN];   // per generation: the lowest level at which a statement ended

}  // namespace kernel
