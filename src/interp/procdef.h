// Completing a procedure before it first runs: its locals, its optional
// parameters, and the rewriting of names into parameter and local references.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// s with its names rewritten for the procedure currproc (0 at the top) inside
// the chain lex of enclosing procedures (an EXPSEQ, outermost first, or 0).
ALGEB simplfnc(ALGEB s, ALGEB currproc, ALGEB lex);
// The locals list extended by the implicit locals that stat assigns.
ALGEB DetermLocals(ALGEB stat, ALGEB locals, ALGEB globals, ALGEB params);
// Whether the PROC p still holds the parser's [locals, globals] pair: it has
// not been completed yet.
bool Unprocessed(ALGEB p);
// Rewrites the locals and optional parameters of an unprocessed 8-word PROC.
ALGEB ProcessOptParams(ALGEB s);
// The name an optional parameter as written declares (in its one name:type
// or (name = default):type), or 0 when it holds no colon expression; raises
// the errors of a malformed colon expression.
ALGEB OptionalParameterName(ALGEB q);

}  // namespace interp
