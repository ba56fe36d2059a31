// Procedure calls: the frame a call pushes, typed and optional parameters,
// the return-type check, traces and profile lines, the non-local exits that
// unwind through frames, the error trap, and calls of library procedures by
// name.
#pragma once

#include "interp/eval.h"
#include "interp/host.h"
#include "kernel/object.h"
#include "kernel/store.h"

namespace interp {

using kernel::ALGEB;

// Calls the procedure r with the argument sequence t under the name functname.
ALGEB evalfunc(ALGEB r, ALGEB t, ALGEB functname);
// evalfunc of a procedure whose facts say bare, which skips every check
// such a procedure cannot need, and of any other.
ALGEB evalfunc_bare(ALGEB r, ALGEB t, ALGEB functname);
ALGEB evalfunc_checked(ALGEB r, ALGEB t, ALGEB functname);
// evalfunc for a caller that has r's facts at hand; bare as ProcFacts says.
inline ALGEB evalfunc_known(ALGEB r, ALGEB t, ALGEB functname, bool bare) {
  return bare ? evalfunc_bare(r, t, functname) : evalfunc_checked(r, t, functname);
}
// evalfunc_known for a caller that made t for this call alone and hands it
// over. When a bare procedure's call returns and nothing can refer to t any
// more, its words go back to the store at once, so that the next call's
// arguments take the same place, still in the cache, instead of new memory.
inline ALGEB evalfunc_own_args(ALGEB r, ALGEB t, ALGEB functname, bool bare) {
  if (!bare) return evalfunc_checked(r, t, functname);
  // Only the frame refers to t unless the value of args was taken during the
  // call (by the body, a debugger statement or an expression evaluated in
  // the frame), which the count shows. A call that ends by an exit keeps t
  // for the traceback.
  long handed_out = args_handed_out;
  ALGEB p = evalfunc_bare(r, t, functname);
  if (args_handed_out == handed_out && p != t && kernel::LENGTH(t) >= 2) kernel::release(t, kernel::LENGTH(t));
  return p;
}
// The value of x, or the error message when its evaluation raised one.
ALGEB traperror(ALGEB x);

// The value an optional-parameter type test recorded (type's colon form).
extern ALGEB OptParamMatch;

}  // namespace interp
