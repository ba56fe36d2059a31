// The built-ins of splice-site k-gram scores: the site score (213) and the
// region score (214) of every base of a DNA string.
#pragma once

#include "interp/host.h"

namespace geneprot {

// Binds 213 and 214.
void BindSpliceGramBuiltins(interp::BindFn bind);

}  // namespace geneprot
