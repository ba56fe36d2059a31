// Sets: the total order of set elements and the normalisation of a set.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// Negative, 0 or positive: the order of set elements.
long SetComp(ALGEB a, ALGEB b);
// Sorts the elements of the SET t and removes duplicates, in place.
ALGEB SetNormal(ALGEB t);

}  // namespace interp
