// Alignment entry points: the best alignment's score and stretches
// (DynProgScore) and the aligned strings of a known alignment
// (DynProgStrings), built from the score passes of dynprog.h.
//
// DynProgScore finds the end of the best alignment with one pass and its start
// with a second pass over the reversed prefixes, iterating passes in the Shake
// mode. DynProgStrings rebuilds an alignment in linear space by divide and
// conquer (SprMatR), shifts its gaps left and rescores it.
#pragma once

#include "interp/host.h"
#include "kernel/object.h"

namespace seq {

// Built-in 260: t holds (Seq1, Seq2, DM[, modifiers]). The result is
// [Sim, a..b, c..d], or [Sim] with a JustScore modifier.
kernel::ALGEB DynProgScore(kernel::ALGEB t);

// Built-in 85: [Sim, a1, a2], the aligned strings ("_" for a gap) of the Match
// m under dh (al null; noself forbids a residue matching itself), or of the
// Alignment structure al (m and dh null).
kernel::ALGEB DynProgStrings(kernel::ALGEB m, kernel::ALGEB dh, kernel::ALGEB al, bool noself);

// Writes into o1 and o2 a global alignment of s1 against s2 whose score is
// escore (the best one, and within maxerr of escore at the top level) and
// returns its length. o1 and o2 need room for len1 + len2 characters. Reads
// the alignment state for the matrix and NoSelf.
long SprMatR(const char* s1, long len1, const char* s2, long len2, double escore, char* o1, char* o2,
             double maxerr);

// Binds 85, 245 and 260.
void BindAlignBuiltins(interp::BindFn bind);

}  // namespace seq
