// The value printer: any store object as text in the language's own notation,
// with the fewest parentheses precedence allows, so the parser reads it back.
// Every piece of text goes through `prpart`, which writes to the output unit
// `w_unit` (keeping the column `lline` and breaking lines at `scrnwidth`) or,
// while output is diverted, appends to a caller's buffer.
//
// The printer also keeps the stack of output units behind OpenWriting and
// OpenAppending. Errors never pop that stack; they end a diversion.
#pragma once

#include <cstdio>

#include "object.h"
#include "output.h"

namespace kernel {

// ---- output state -----------------------------------------------------------
constexpr int MAXOUTUNITS = 29;        // saved output units at most
extern FILE* w_unit1[MAXOUTUNITS + 1]; // saved output units, a stack
extern long w_unit0;                   // number of saved units
extern long lline;                     // output column: characters since the last line end
extern long scrnwidth;                 // prpart breaks lines that would pass it
// The narrowest screen set accepts: a cut line keeps a backslash in its last
// column, and the line editor a prompt and room to type beside it.
constexpr long MIN_SCRNWIDTH = 10;
extern int BreakLongLines;             // 0 while prpart must never break a line
extern int EscapedStrings;             // 1 while printing for "%A": quoted strings, references
extern ALGEB procprint;                // 0, or the procedure (or marker) whose text is printed
constexpr int GSTRSIZE = 400;
extern char gstr[GSTRSIZE];            // text of the last number, and short formatted pieces

// Capacity in characters (NUL included) of the diversion buffer; the text
// diverted is at most PrintToCap - 1 characters.
constexpr long PRINTBUFSIZE = 70000;
extern long PrintToCap;

// ---- the printer --------------------------------------------------------------
// Prints s in the context of precedence parlev (0 for a whole value).
void lineprint(ALGEB s, int parlev);
// The output primitive: writes or diverts one piece of text.
void prpart(const char* s);
void prpart(const char* s, long n);
// Ends the output line on w_unit (even while output is diverted) and flushes it.
void mendline();
// "(", s at level 0, ")".
void prinpar(ALGEB s);
// Words 1 .. length-1 of s at level 0, separated by punc.
void prlist(ALGEB s, const char* punc);
// i in decimal through prpart.
void printint(long i);
// The text of a number, in gstr (through NumberFormat when it holds a format).
const char* sprintnum(double d);
// A name, quoted when NeedsQuotes says so.
void prquotes(const char* name);
// 1 when the name must be quoted to be read back as that name.
int NeedsQuotes(const char* name);
// The characters of a TEXT: raw, or quoted and escaped under EscapedStrings.
void prstring(ALGEB t);
// l characters as a double-quoted, escaped literal straight onto w_unit.
void printstr(const char* s, long l);
// s prints with its own leading minus sign and needs no parentheses at parlev.
bool prtneg(ALGEB s, int parlev);

// The print built-in: the values of t (an EXPSEQ) on one line separated by
// blanks. Returns NULL.
ALGEB printvalues(ALGEB t);

// OpenWriting (append false) and OpenAppending (append true): the file named by
// name (a string or a name) becomes the output unit; "terminal" is standard
// output and "previous" goes back to the unit saved last. Returns NULL.
ALGEB openoutput(ALGEB name, bool append);

// Reports a refusal still held, then flushes and closes every output unit
// above standard output, the current one first, each refusal reported on
// standard error: for the end of pelmar.
void CloseOutputUnits();
// Flushes every output unit (refusals answered as a write's): before a child
// process starts, which would otherwise see, or copy, what they hold.
void FlushOutputUnits();

// For the guard's lifetime a NumberFormat the printer refuses (or whose text
// does not fit) gives way to the default number form instead of raising an
// error: for output that must not fail, such as the top level's error report.
class LenientNumberFormat {
 public:
  LenientNumberFormat();
  ~LenientNumberFormat();
  LenientNumberFormat(const LenientNumberFormat&) = delete;
  LenientNumberFormat& operator=(const LenientNumberFormat&) = delete;

 private:
  bool saved_;
};

// Diverts printing into buf (cap characters, NUL included) for the guard's
// lifetime and restores the previous diversion on every way out. An error
// ends the diversion at once; a diversion set by hand around this guard comes
// back when the guard unwinds, so diversions nest only through guards.
class DivertPrint {
 public:
  DivertPrint(char* buf, long cap);
  ~DivertPrint();
  DivertPrint(const DivertPrint&) = delete;
  DivertPrint& operator=(const DivertPrint&) = delete;
  // Characters diverted so far (valid until the guard ends).
  long length() const { return PrintToi; }

 private:
  char* saved_buf_;
  long saved_i_;
  long saved_cap_;
};

}  // namespace kernel
