// Operands of expressions and small structural queries shared by the
// evaluator and the built-ins.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;
using kernel::WORD;

// The number of operands of f.
long numterms(ALGEB f);
// Operand i of f (0: the head of a call or table reference).
ALGEB op1(long i, ALGEB f);
// Position of x by identity in s (an EXPSEQ or FUNCTION), or 0.
long member(ALGEB s, ALGEB x);
// 1 when f contains a part of the given kind.
int hasid(ALGEB f, WORD kind);
// Whether f is a SUM (PROD) of at least two terms (factors).
bool addition(ALGEB f);
bool multiplication(ALGEB f);

}  // namespace interp
