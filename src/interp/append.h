// Growing an object one element at a time, and the language's append.
//
// An object that grows keeps spare words (its trailer, laid out as one
// GARBAGE object) right behind its last word, so that most appends need no
// copy. A small table remembers which object owns a trailer and how long the
// object was when the trailer was made; an append writes into a trailer only
// while that record still matches the object, so a trailer left behind by an
// object that was moved, released or shortened is never used. Every
// collection empties the table.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// s with a appended as a new last word: s itself or a moved copy (the old
// block released); callers continue with the result.
ALGEB Append2(ALGEB s, ALGEB a);
// As Append2, but a copy never releases s: s itself grows only when it owns
// spare room, and then every holder of s sees the longer object.
ALGEB AppendND(ALGEB s, ALGEB a);
// Forgets the spare room of s (code that shortens or gives up s calls it).
void DropSpareRoom(ALGEB s);
// Forgets all spare room (every collection does).
void ClearAppendCache();

// The language's append of t (a value, or each element of a sequence) to the
// structure, list, packed vector or set s; null for any other s. A list or
// set of ten or more elements, and a packed vector of ten or more numbers,
// grows in place.
ALGEB append(ALGEB s, ALGEB t);

}  // namespace interp
