// The tokens of the language and the lexer that produces them from the
// decoded characters of the current input unit.
#pragma once

#include "kernel/object.h"

namespace interp {

enum Token {
  ANDSY = 258, ASSIGNSY, BY, DESCRSY, DO, ELIF, ELLIPSIS, ELSE, END, FI, FORSY, FROM, GLOBALSY,
  IFSY, INSY, LOCALSY, NATURAL, NOTSY, OD, OPTIONSY, ORSY, POWERSY, PROCSY, PRODUCTSY, QUIT,
  RELOP, SYMBOL, TEXTSY, SUMSY, THEN, TO, WHILE, MODULESY, EXTERNALSY, COLONSY, COMMASY,
  DIVIDESY, DOTSY, EQSY, EOFSY, EXCLSY, GREATSY, LESSTSY, LBRACESY, LBRACKSY, LPARSY, MINUSSY,
  OPERSY, PLUSSY, POWSY, PRODSY, RBRACESY, RBRACKSY, RPARSY, SEMICSY, VERTBARSY
};
static_assert(VERTBARSY == 313, "token numbers are fixed");

// The value of the last token: a NAME for symbols and keywords, the number of
// a NATURAL, the string of a TEXTSY; for RELOP the kind constant of the
// relation, negated for ">=" (whose operands the parser swaps).
extern kernel::ALGEB yylval;
extern long yylval_relop;
extern bool yyeof;  // the last token was the end of the input

// The next token of the current input unit.
int yylex();
// Reports a syntax error and discards the rest of the line (or, for a string
// unit, raises it as a language error).
void yyerror(const char* msg);
// The character of `s` after blanks and control characters.
int firstnonblank(const char* s);

}  // namespace interp
