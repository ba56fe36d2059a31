// Gene orders and reversals. A gene order is a permutation of 1..n; two
// neighbouring positions form an adjacency when their values differ by
// exactly 1, and a breakpoint otherwise. A reversal is named by the pair
// [i, j] of the positions just outside the stretch it reverses (i + 1 to
// j - 1; i may be 0 and j may be n + 1).
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "kernel/object.h"

namespace algo {

constexpr int MAXPERMUTSIZE = 50000;  // permutations hold fewer entries
constexpr int INVCASES = 8;           // classes of reversals
constexpr int MAXORDERSIZE = 10000;   // pairs kept per class

using Reversal = std::pair<int, int>;
using ReversalClasses = std::array<std::vector<Reversal>, INVCASES>;

// The reversals that remove breakpoints of the permutation P[1..n] (P[0]
// unused), in eight classes: 0 to 4 for reversals that remove two
// breakpoints, by how many of the four neighbours around them stay
// breakpoints; 5 to 7 for those that remove one. Each class keeps its
// first MAXORDERSIZE pairs in the order found.
ReversalClasses FindReversals(const std::vector<int>& P);

// Built-in 268 on its argument sequence (perm): the eight classes as a list
// of lists of pairs.
kernel::ALGEB Synteny_FindOrders(kernel::ALGEB args);
// Built-in 267 on (perm, i1, i2 [, InPlace]): perm with the stretch i1..i2
// reversed, as a new list, or inside perm itself with InPlace.
kernel::ALGEB Synteny_Invert(kernel::ALGEB args);

}  // namespace algo
