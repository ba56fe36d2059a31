// Statement evaluation. Until the evaluator lands, only the statements that
// end the session act; every other statement is read and left unevaluated.
#include "statements.h"

#include "kernel/names.h"
#include "kernel/session.h"

namespace interp {

using namespace kernel;

ALGEB evalstat(ALGEB s, int) {
  if (!IMMINT(s) && ID(s) == STOP) normalexit();
  return null;
}

}  // namespace interp
