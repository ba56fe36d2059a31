// Codon-level alignment as the language meets it: the local matches between
// the two DNA stretches of a Match (GetAllMatches, built-in 169), and the
// codon routes of DynProgScore and DynProgStrings for a 64-row matrix mapped
// by CodonToCInt.
#pragma once

#include "interp/host.h"
#include "kernel/object.h"

namespace seq {

// The matches of x (lX bases) against y (lY bases) that reach goal (goal <
// 0: the best one), as a LIST of Match whose offsets are taken from text;
// the shorter sequence runs along the columns. Raises "invalid Dayhoff matrix
// for codon alignment" for a matrix the scaling cannot serve.
kernel::ALGEB GetAllMatches(const char* x, long lX, const char* y, long lY, const char* text, kernel::ALGEB dm,
                            double goal);

// DynProgScore under a codon matrix, sequences given as characters: [Sim,
// r1, r2] of the best local (mode 1) or the global (mode 2) alignment, [Sim]
// alone with justscore.
kernel::ALGEB CodonDynProgScore(const char* s1, long l1, const char* s2, long l2, kernel::ALGEB dm, int mode,
                                bool justscore);

// [o, aligned x, aligned y]: the alignment of the stretches x and y (every
// character a base) that reproduces the score Sim within 0.06, rebuilt in a
// band around the diagonal widened until it does.
kernel::ALGEB BaseSprintMatch(const char* x, long lX, const char* y, long lY, kernel::ALGEB dm, double Sim);

// Whether a matrix's type is the name or string Nucleotide.
bool IsNucleotideType(kernel::ALGEB type);

// Binds 169.
void BindCodonBuiltins(interp::BindFn bind);

}  // namespace seq
