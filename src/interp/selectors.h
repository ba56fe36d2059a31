// Indexing a[i, j, ...] and indexed assignment a[i, j, ...] := v for every
// kind of value. Assignment changes the indexed object in place, so every
// reference to it sees the change.
#pragma once

#include "interp/host.h"
#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// The value stored under key in the table s (or the default); val 0 for a read.
ALGEB TableSel(ALGEB s, ALGEB key, ALGEB val);
// A field of a Match.
ALGEB MatchSel(ALGEB d, ALGEB t, long i, ALGEB val);

}  // namespace interp
