// Growing an object one element at a time. An object that grows keeps spare
// words behind its last word, remembered in a small table the collector
// clears, so that most appends need no copy.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// s with a appended as a new last word: s itself or a moved copy (the old
// block released); callers continue with the result.
ALGEB Append2(ALGEB s, ALGEB a);
// As Append2, but a copy never releases s.
ALGEB AppendND(ALGEB s, ALGEB a);
// Forgets all spare room (every collection does).
void ClearAppendCache();

}  // namespace interp
