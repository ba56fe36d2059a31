// The language's formatted print and scan: printf (built-in 50), sprintf (69)
// and sscanf (137).
//
// `mprintf` cuts a format into pieces (literal text and at most one directive),
// formats each with its value and writes it through the printer's `prpart`, so
// column counting, line breaking and diversion into a string all apply. One
// piece never yields more than 69999 characters ("String too long for
// sprintf"). `msscanf` rewrites a scan pattern into a format for the C library
// scanner with bounded string widths and returns the values it read as a list.
#pragma once

#include "object.h"

namespace kernel {

// ---- hooks installed by the evaluator ------------------------------------------
// The two-argument polymorphic operation `printf` (the method K_printf of the
// class K of either operand) applied to the directive, as a string, and the
// value. Returns the method's result, or 0 when neither class has a method.
// Null: no value has a printf method.
extern ALGEB (*PrintfMethodHook)(ALGEB directive, ALGEB value);

// Calls the library procedure named fn with the argument sequence args (an
// EXPSEQ) and returns its value, loading the procedure on first use.
// Null: every such call fails with "<fn>: missing system function".
extern ALGEB (*EvalsysfHook)(const char* fn, ALGEB args);

// ---- formatted print ------------------------------------------------------------
// The most characters one piece of printf output, or one sprintf result, holds.
constexpr long MAXPRINTF = 69999;

// Writes the formatted text of args (an EXPSEQ: the format, a string or a name,
// then the values, used in order; values left over are ignored).
void mprintf(ALGEB args);

// Offers value to the printf method of its class with the directive text (from
// its "%" to its conversion). When the method returns a string or a name, its
// characters are set in text and len and true is returned; no method, or any
// other result, gives false.
bool PrintfPolymorphic(const char* directive, long dirlen, ALGEB value, const char*& text, long& len);

// ---- formatted scan ----------------------------------------------------------------
constexpr int MAXSCAN = 15;        // results of one scan at most
constexpr long SCANSLOT = 504;     // bytes of a string result, its NUL included

// The values read from str (a string or a name) by pattern, as a LIST.
ALGEB msscanf(ALGEB str, ALGEB pattern);

// ---- the built-ins (args: the evaluated argument EXPSEQ; procname: the name
// the procedure was called by, for the messages) ------------------------------------
ALGEB bi_printf(ALGEB args, const char* procname);   // 50: prints; NULL
ALGEB bi_sprintf(ALGEB args, const char* procname);  // 69: the printed text as a string
ALGEB bi_sscanf(ALGEB args, const char* procname);   // 137: msscanf(string, pattern)

}  // namespace kernel
