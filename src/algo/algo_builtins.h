// The algorithms' install: their built-ins bound to their numbers through the
// interpreter's door.
#pragma once

namespace algo {

// Binds the numbers of every algorithm module (the graph built-ins: 255,
// 256, 257 and 265). main calls it once, before the interpreter starts.
void Install();

}  // namespace algo
