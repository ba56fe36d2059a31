// The algorithms' install: their built-ins bound to their numbers through the
// interpreter's door.
#pragma once

namespace algo {

// Binds the numbers of every algorithm module. main calls it once, before
// the interpreter starts.
void Install();

}  // namespace algo
