// Allocation generations and the collector's state.
//
// Every object carries in its header tag the number of the generation it was
// made in (1 .. gcgen), or one of the two mark tags, or 0 for a block that is
// no value. A generation stays protected (its objects count as live and are
// traced) until evaluation has returned below every level that allocated into
// it; the statement evaluator releases generations at statement ends
// (StatementEnd, collector.h). The current generation is never released.
// At most MAXGEN generations exist.
#pragma once

#include "object.h"

namespace kernel {

constexpr long GEN_UNUSED = 999999;   // genc/gene of a generation nothing has touched yet
constexpr long MAXGEN = 253;          // generation numbers are 1 .. MAXGEN
constexpr int MARKTAG_A = 254, MARKTAG_B = 255;  // the two mark tags, used in turn
constexpr double INCRGC = 251252;     // words between collections at start

// The state allocation touches (defined with the store).
extern long gcgen;        // the current generation, 1 at start
extern WORD genpat;       // gcgen << ShiftGC, ORed into every new header
// Per tag: the lowest level that allocated into the generation (0: released;
// GEN_UNUSED: nothing yet). The current mark tag has 1 and the other 0, so a
// non-zero entry for an object's tag means protected or marked. Entry 0 is 0.
extern long genc[NGEN];
// Per generation: the lowest level at which a statement has ended since the
// generation's release walk last stopped (GEN_UNUSED at creation).
extern long gene[NGEN];

// The collector's own state (collector.cpp).
extern WORD markpat;        // the current mark tag, shifted into place
extern double incrgc;       // words between collections (the `gc` option)
extern long incrgen;        // words between new generations
extern double nextgc;       // `cused` at which the next collection is due
extern double nextgcgen;    // `cused` at which the next generation is due
extern long GenLeastAlloc;  // generation to merge into its predecessor at the next collection (0: none)
extern long remem_clock;    // memo-table pairs examined over the life of the process
extern long totgcs;         // collections so far
extern long wret;           // words of dead objects reclaimed by the last collection
extern long totalfree;      // words released by the last collection
extern long printgcstatus;  // print the "bytes alloc" line after each collection (the `printgc` option)

}  // namespace kernel
