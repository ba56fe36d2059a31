// What the mass code shares about language values: kind tests, lines it
// prints on standard output, and the slots of the kept lists its database
// searches return.
#pragma once

#include "kernel/object.h"

namespace geneprot {

// Sizes beyond this many words are asked of the store as this many, which it
// refuses with its own memory error: no size arithmetic can overflow.
constexpr long HUGE_REQUEST = 1L << 45;

// x is a heap object of that kind.
inline bool is_kind(kernel::ALGEB x, kernel::WORD kind) {
  return x != nullptr && !kernel::IMMINT(x) && kernel::ID(x) == kind;
}
// A structure: a call term whose head is a name.
bool is_structure(kernel::ALGEB x);
// A structure with that head.
bool has_head(kernel::ALGEB x, const char* head);

// Writes line on standard output after what the output unit holds so far.
void print_on_stdout(const char* line);

// A slot of a kept list: the list [score, ...] of an entry, or 0 while
// empty. Its score (0 when empty), and the list [0] an empty slot becomes.
double SlotScore(kernel::ALGEB slot);
kernel::ALGEB EmptySlot();

}  // namespace geneprot
