// The door of the interpreter: everything of it that a domain module
// (src/seq/, and the geneprot and algo folders to come) may use. A domain
// module includes this header, kernel/ and math/ headers, and no other
// header of interp/ (tests/include_check.sh holds the house to it).
//
// Each name is declared here and nowhere else; the interpreter's own headers
// include this one. A name a module needs that the door lacks moves here from
// its interpreter header, into the group it belongs to.
#pragma once

#include "kernel/object.h"
#include "kernel/session.h"

namespace interp {

using kernel::ALGEB;

// ---- built-in arguments: what a built-in case receives ------------------------

struct BuiltinArgs {
  ALGEB proc;   // the procedure
  ALGEB name;   // the name it was called by (for messages)
  ALGEB call;   // the FUNCTION object of the call
  ALGEB t;      // the evaluated arguments (an EXPSEQ); 0 for numbers 1 to 16
  long n;       // the number of arguments
  // Argument i (1-based): evaluated, or for numbers 1 to 16 the expression.
  ALGEB a(long i) const { return t != nullptr ? kernel::S(t, i) : kernel::S(call, i + 1); }
};
using BuiltinFn = ALGEB (*)(BuiltinArgs&);

// A copy of the evaluated arguments, for routines that keep or rewrite them
// (the dispatch gathers them in a stack buffer).
ALGEB copyalg_args(const BuiltinArgs& b);

// ---- refusing arguments: the messages every case shares -------------------------

// "wrong type of parameters in call to function NAME"
[[noreturn]] void wrong_type(const BuiltinArgs& b);
// "NAME was incorrectly called with N arguments"
[[noreturn]] void wrong_count(const BuiltinArgs& b);
// Whether x (a NAME, or a TEXT that begins the word) matches a keyword.
bool matches_keyword(ALGEB x, const char* word);
// The characters of a call's name for messages.
const char* name_text(ALGEB name);

// ---- text access: the characters of names, strings and databases --------------

// The characters of a NAME, TEXT or database (a TEXT view is not
// NUL-terminated: pair it with its length).
const char* toCharptr(ALGEB s);
// The number of characters toCharptr gives (TEXT length, NAME spelling, database text).
long charlen(ALGEB s);

// ---- conversions ----------------------------------------------------------------------

// The value of an integral number of magnitude below 2^31 ("cannot convert
// to integer", "integer too large in context").
int toInteger(ALGEB s);
// Turns the LISTNUM s (of at least one number) into a LIST of the same
// numbers, in place: every reference to s sees the list.
ALGEB LISTNUMtoLIST(ALGEB s);
// 1 when s has the type typ. May run language code (user types).
int type(ALGEB s, ALGEB typ);

// ---- calling back into the language ----------------------------------------------

// The value of s.
ALGEB eval(ALGEB s);
// Evaluates the statement s; mode 0 at the top level, 1 inside a body, 2 for
// a silent statement (from eval, from files read by built-ins, the debugger).
// Its statement end may open a generation, release those whose allocations
// all lie deeper than the current level, and collect.
ALGEB evalstat(ALGEB s, int mode);
// Calls the library procedure named fn (loaded on first use) with args.
ALGEB evalsysf(const char* fn, ALGEB args);
// The procedure a value stands for: a PROC, or a NAME (ditto included) whose
// value is a PROC; otherwise 0.
ALGEB proc_of(ALGEB v);
// The result of x's class method fn, or 0 when there is none.
ALGEB UnaryPolymorphic(ALGEB fn, ALGEB x);
// The result of the method functname of t[1]'s class, or t[1] itself when it
// is already of that class, or 0.
ALGEB CallPolymorphic(ALGEB t, ALGEB functname);
// t with every element that is an EXPSEQ replaced by its elements; rewritten
// in place when rlt is not 0 and the result fits in rlt words.
ALGEB FlattenExpseq(ALGEB t, long rlt);
// 1 when r and p are equal; sequal 1 asks for strict equality. Structures
// may be compared by their class's own method.
int Equal(ALGEB r, ALGEB p, int sequal);
// Long loops poll for the interrupt key between steps (the kernel's routine,
// which every layer may call as well).
using kernel::PollInterrupt;

// ---- selecting and assigning --------------------------------------------------------

// Walks the indices t[i .. length-1] (t a word array with an EXPSEQ header, of
// at least 25 words when an index may be a sequence) from s; val 0 for a read.
ALGEB selector(ALGEB s, ALGEB t, long i, ALGEB val);
// Binds v to target; prfl -1 silently and without the reassignment warning,
// 0 silently, anything else prints the assignment.
void assign(ALGEB target, ALGEB v, int prfl);

// ---- building values -------------------------------------------------------------

// Sorts the elements of the SET t and removes duplicates, in place.
ALGEB SetNormal(ALGEB t);

// ---- registration: what a domain's install routine hands the interpreter -------
// An install routine runs once, from main, before the interpreter starts.

// Binds number n to its routine; refusal, when given, is the message that
// refuses it in server mode. Binding a number again replaces its routine.
void BindBuiltin(long n, BuiltinFn fn, const char* refusal = nullptr);
// The binder's type, for modules that bind their numbers through a parameter.
using BindFn = void (*)(long n, BuiltinFn fn, const char* refusal);

// Selections the domain code answers: the fields of a Dayhoff matrix and of
// a database. Null until that code installs them.
using RecordSelFn = ALGEB (*)(ALGEB rec, ALGEB t, long i, ALGEB val);
extern RecordSelFn DayMatrixSelHook;
extern RecordSelFn DatabaseSelHook;

// The Match that the fields t[1..7] describe, in the order disassemble
// shows them (Sim, Offset1, Offset2, PamNumber, PamVariance, Length1,
// Length2), refused with the Match constructor's messages. Null until the
// sequence code installs it.
using MatchFieldsFn = ALGEB (*)(ALGEB t);
extern MatchFieldsFn MatchFromFieldsHook;

// An option of `set` served by a domain: given the value to set (true when
// the option stands alone, bare), returns the previous value.
using OptionFn = ALGEB (*)(ALGEB v, bool bare);
// Adds the option name; the interpreter's own options take precedence.
void RegisterOption(const char* name, OptionFn set);

// Work that needs the kernel started (roots, collection hooks, state in the
// store): run once, in the order registered, when the interpreter installs
// its own hooks.
void AtStartup(void (*work)());

}  // namespace interp
