// Sets: the total order of set elements, the normalisation of a set, and the
// set operations built on them.
//
// Invariant: the element sequence of an evaluated SET is in ascending SetComp
// order and holds no two equal elements; membership, the set merges and the
// language's tables bisect it on that order. The universal set is the term
// intersect() (a FUNCTION of no arguments with head `intersect`).
#pragma once

#include "interp/host.h"
#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// Negative, 0 or positive: the order of set elements. 0 exactly when the two
// are Equal; a comparison that would never end (a value containing itself)
// is the error "value contains itself".
long SetComp(ALGEB a, ALGEB b);
// Whether x is the universal set intersect().
bool IsUniversalSet(ALGEB x);

// The set operations on an argument sequence t (an EXPSEQ).
ALGEB SetUnion(ALGEB t);
ALGEB SetIntersect(ALGEB t);
// Exactly two arguments, each a SET or the universal set.
ALGEB SetMinus(ALGEB t);
// The name true or false; exactly two arguments as for SetMinus.
ALGEB SetSubset(ALGEB t);

}  // namespace interp
