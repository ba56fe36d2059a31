// What the mass code shares about language values: structure tests, lines it
// prints on standard output, and the kept lists its database searches
// return.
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

// The m best entries of a database search: m slots after the result's head
// in order of increasing score, the best in the last one, and the list [0]
// in a slot that no entry reached. An entry can reach only the last slots,
// as many as the database has entries: the slots before them stay [0] and
// never move, so the work per entry does not grow with m.
class KeptList {
 public:
  // The result object of that kind and head, for m >= 1 slots: refused
  // with "ran out of memory", before anything is allocated, when the store
  // could never hold it with every slot [0].
  KeptList(kernel::WORD kind, const char* head, long m, uint64_t entries);
  // Makes room for an entry of score b: when b beats the lowest kept score,
  // that slot's entry drops out, every entry that b beats moves down by one
  // (an equal score stays above) and the free slot is returned for the
  // caller to fill; otherwise nullptr.
  kernel::ALGEB* Place(double b);
  // The result, every slot that no entry reached made [0].
  kernel::ALGEB Finish();

 private:
  kernel::ALGEB& reachable_slot(long i);

  kernel::ALGEB result_ = nullptr;
  long m_;
  long reachable_;
};

}  // namespace geneprot
