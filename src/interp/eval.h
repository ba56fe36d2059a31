// The evaluator core: the value of any object, the boolean evaluator, the
// ordering and the structural equality of values, assignable names, and the
// substitution of parameters and locals of the running procedure.
#pragma once

#include "interp/host.h"
#include "kernel/frame.h"
#include "kernel/names.h"
#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;
using kernel::WORD;

// 1 or 0 for a boolean expression; an error when s has none.
int evalbool(ALGEB s);
// 1 when r < p (id LESSTHAN) or r <= p (id LESSEQ).
int CompareAny(WORD id, ALGEB r, ALGEB p);
// The object an assignment to s binds: a NAME or a TABLEREF.
ALGEB evalname(ALGEB s);
// s with every PARAM, LOCAL and ditto name replaced by its current value.
ALGEB evparloc(ALGEB s);
// How many times evparloc has handed out a frame's argument sequence (the
// value of args). It is the only way to it, so a call during which the
// count stays put leaves no reference to its argument sequence behind.
extern long args_handed_out;
// The value of a parameter reference; a present positional argument is read
// directly, everything else through evparloc.
inline ALGEB param_value(ALGEB s) {
  ALGEB args = kernel::Environment->stack[kernel::Actvparams];
  long i = s[1];
  if (i > 0 && i < kernel::LENGTH(args)) return kernel::S(args, i);
  return evparloc(s);
}
// The local NAME object a three-word LOCAL designates.
ALGEB EvalLexicalName(ALGEB s);
// The next raw line of the current input unit, or "EOF".
ALGEB ReadRawLine();

// Whether n is one of the three ditto names.
inline bool is_ditto(ALGEB n) {
  return kernel::NAMECHARS(n)[0] == '"' && (n == kernel::ininame[kernel::ININquote] || n == kernel::ininame[kernel::ININdquote] ||
         n == kernel::ininame[kernel::ININtquote]);
}
// The frame slot a ditto name reads.
inline ALGEB& ditto_slot(ALGEB n) {
  return kernel::Environment->stack[kernel::ENVquote + (n == kernel::ininame[kernel::ININquote]    ? 0
                                                       : n == kernel::ininame[kernel::ININdquote] ? 1
                                                                                                   : 2)];
}
// The value of a name as the name rule reads it, without autoloading: the
// ditto slot, the value slot (0 when unassigned).
inline ALGEB name_value(ALGEB n) { return is_ditto(n) ? ditto_slot(n) : kernel::NAMEVALUE(n); }
// Whether v is an autoload placeholder ReadLibrary(...).
inline bool is_autoload(ALGEB v) {
  return v != nullptr && !kernel::IMMINT(v) && kernel::ID(v) == kernel::FUNCTION &&
         kernel::S(v, 1) == kernel::ininame[kernel::ININReadLibrary];
}
// Whether the procedure p carries any option (most carry none).
inline bool has_options(ALGEB p) {
  ALGEB options = kernel::S(p, kernel::PROCoptions);
  return options != nullptr && !kernel::ISNULL(options);
}
// Whether the procedure p carries the option named opt.
bool HasOption(ALGEB p, ALGEB opt);
// The evaluated arguments of the call s, one-element sequences unwrapped and
// longer ones spliced in.
ALGEB eval_arguments(ALGEB s);
// The built-in number in the body of a builtin procedure.
long builtin_number(ALGEB p);

}  // namespace interp
