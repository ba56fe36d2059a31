// Parsimony on trees written in the language: a node is a structure
// Parsimonious(L, cost), L listing site by site the index of a character
// state, cost the cost accumulated so far. Two nodes merge site by site
// under the m x m tables Parsimony_eE (the cost of merging state x with
// state y) and Parsimony_eI (the state of that merge), both language
// variables whose rows are lists or packed vectors.
#pragma once

#include "kernel/object.h"

namespace algo {

// Built-in 241 on its argument sequence (A, B): the parent
// Parsimonious(L', A.cost + S + B.cost), with A's head, where L'[i] =
// Parsimony_eI[A.L[i]][B.L[i]] and S sums Parsimony_eE over the sites.
kernel::ALGEB Parsimony_merge_e(kernel::ALGEB args);
// Built-in 242 on (A, B): [A.cost + S + B.cost, S], without Parsimony_eI.
kernel::ALGEB Parsimony_cost_e(kernel::ALGEB args);

}  // namespace algo
