// The built-in TPIDistr (261): the distribution of the number of changes
// for up to four group sizes, as a list.
#pragma once

#include "interp/host.h"

namespace algo {

void BindTPIDistrBuiltins(interp::BindFn bind);

}  // namespace algo
