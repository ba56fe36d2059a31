// The language's entry to alignment under an arbitrary gap cost (a Dayhoff
// matrix with a DelCost procedure): DynProgBoth, and the routes that
// DynProgScore and DynProgStrings take for such a matrix.
//
// Each maps its sequences to matrix rows, tabulates the gap costs up to the
// longer length plus one, runs one of the alignments of convex_dp.h and
// returns all working storage. Aligned strings carry the characters given,
// with "_" for a gap.
#pragma once

#include "interp/host.h"
#include "kernel/object.h"

namespace seq {

// Built-in 269: t holds (Seq1, Seq2, DM[, modifier]). [Sim, r1, r2, a1, a2]
// of the best Local (default) or Global alignment.
kernel::ALGEB DynProgBoth(kernel::ALGEB t);

// DynProgScore for a matrix with a DelCost procedure: [Sim, r1, r2], or [Sim]
// with justscore. Modes other than Local and Global are refused, and so is a
// minimum length.
kernel::ALGEB DynProgScore_Convex(const char* s1, long l1, const char* s2, long l2, kernel::ALGEB dm, int mode,
                                  long minlen, bool justscore);

// DynProgStrings for a matrix with a DelCost procedure: [Sim, a1, a2] of a
// global alignment of s1 and s2 that scores target.
kernel::ALGEB DynProgStrings_Convex(const char* s1, long l1, const char* s2, long l2, double target,
                                    kernel::ALGEB dm);

// Binds 269.
void BindConvexBuiltins(interp::BindFn bind);

}  // namespace seq
