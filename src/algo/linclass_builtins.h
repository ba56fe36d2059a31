// The linear-separation built-ins: LinearClassify_X0 (259) and the direction
// searches LinearClassification_DirOpt2, _DirOpt3 and _DirOpt4 (262-264).
// They check and convert the arguments, run the routines of linclass*.h and
// hand the results back as lists.
#pragma once

#include "interp/host.h"

namespace algo {

void BindLinearClassBuiltins(interp::BindFn bind);

}  // namespace algo
