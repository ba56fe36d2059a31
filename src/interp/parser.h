// The grammar: one statement per call of yyparse, turned into store objects.
#pragma once

#include "kernel/object.h"

namespace interp {

// The result of the last yyparse: a statement, STOP (quit, done, stop at the
// top), CONTROL(1) (end of the current input unit) or NULL (empty statement).
extern kernel::ALGEB parsestat;
// 1 when the last statement terminator read was ";", 0 for ":".
extern long prtflag;

// Parses one statement of the current input unit into `parsestat`;
// 0 when a statement was accepted.
int yyparse();
// Parses a string into one statement or a STATSEQ of several; 0 when it holds none.
kernel::ALGEB PelmarParse(const char* text, long len);

}  // namespace interp
