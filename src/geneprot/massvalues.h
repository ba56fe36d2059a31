// What the mass code shares about language values: structure tests, lines it
// prints on standard output, and the slots of the kept lists its database
// searches return.
#pragma once

#include <cstdint>

#include "kernel/object.h"

namespace geneprot {

// Sizes beyond this many words are asked of the store as this many, which it
// refuses with its own memory error: no size arithmetic can overflow.
constexpr long HUGE_REQUEST = 1L << 45;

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

// Refuses a count of best matches that is not a whole number (a fraction,
// NaN or an infinity) rather than rounding it.
void RequireWholeCount(kernel::ALGEB count);
// The slots a database search keeps for the wanted best matches: no more
// than the database has entries to fill them (one at least), so that a huge
// count costs nothing of its size.
long KeptSlots(long wanted, uint64_t entries);

}  // namespace geneprot
