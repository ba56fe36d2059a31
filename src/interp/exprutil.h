// Small operations on values that the evaluator, the built-ins and many
// algorithms share: operands of expressions, identity and containment
// searches, length and size measures, sorting, array construction and case
// conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "kernel/object.h"
#include "kernel/walkpath.h"

namespace interp {

using kernel::ALGEB;
using kernel::WORD;

// ---- operands ------------------------------------------------------------------
// The number of operands of f.
long numterms(ALGEB f);
// Operand i of f (0: the head of a call or table reference); i is not checked.
ALGEB op1(long i, ALGEB f);
// Operand lo, or the sequence of operands lo..hi, of f (built-in 63).
ALGEB op(long lo, long hi, ALGEB f);
// A new EXPSEQ of the arguments of the FUNCTION f.
ALGEB ExpseqFromFun(ALGEB f);
// Whether f is a SUM (PROD) of at least two terms (factors).
bool addition(ALGEB f);
bool multiplication(ALGEB f);
// Term (factor) i of such a SUM (PROD), else f itself.
ALGEB mterm(long i, ALGEB f);
ALGEB fact(long i, ALGEB f);

// ---- searches ------------------------------------------------------------------
// Position of x by identity in s (an EXPSEQ or FUNCTION), or 0.
long member(ALGEB s, ALGEB x);
// 1 when f contains a part Equal to x (built-in 153).
int has(ALGEB f, ALGEB x);
// 1 when f contains a part of the given kind.
int hasid(ALGEB f, WORD kind);

// ---- measures ------------------------------------------------------------------
// Characters of a string or name, 7 for a Match, decimal digits of an
// integer, else the number of operands (built-in 112).
long length(ALGEB f);
// Words of f's object graph, a part reached twice counted twice (built-in 147).
long size(ALGEB f);

// ---- construction --------------------------------------------------------------
// The sorted list of the sort built-in's arguments g: a list and optionally
// an ordering (built-in 61).
ALGEB PelmarSort(ALGEB g);
// The array of the ranges (and initial value) t[i..] (built-in 58).
ALGEB CreateArray(ALGEB t, long i);
// A new string of the characters of the string or name f, case-converted.
ALGEB uppercase(ALGEB f);
ALGEB lowercase(ALGEB f);

// Walks over values that may contain themselves track their path (kernel).
using kernel::WalkPath;

}  // namespace interp
