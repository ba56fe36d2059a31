// Structure conversion: every internal object shown as a structure whose head
// is the object's type name and whose arguments are its parts, and the
// object built back from such a structure.
//
// disassemble(assemble(s)) is s up to folding: assemble folds powers,
// products and sums of numbers as it builds them, and sorts sets.
#pragma once

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// The structure that describes s (built-in 231). Numbers, names, strings and
// packed vectors stand for themselves; the names break and next become the
// strings StringBreak() and StringNext(). Databases, Dayhoff matrices,
// compressed values and internal objects are refused.
ALGEB disassemble(ALGEB s);

// The object the structure s describes (built-in 230). Numbers, names,
// strings and packed vectors are returned unchanged, except the strings
// StringBreak() and StringNext() themselves, which give break and next.
ALGEB assemble(ALGEB s);

// The strings "break" and "next" that stand for those names inside a
// disassembled structure; made on first use and kept for the whole process.
// assemble recognises them by identity: another string "break" stays a string.
ALGEB StringBreak();
ALGEB StringNext();

}  // namespace interp
