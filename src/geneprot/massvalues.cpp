// Shared helpers of the mass code over language values.
#include "massvalues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "geneprot/keepbest.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/store.h"

namespace geneprot {

using namespace kernel;

bool is_structure(ALGEB x) { return is_kind(x, FUNCTION) && is_kind(S(x, 1), NAME); }

bool has_head(ALGEB x, const char* head) { return is_structure(x) && std::strcmp(NAMECHARS(S(x, 1)), head) == 0; }

namespace {

// The list [0]: a LIST around a one-element EXPSEQ, two words each.
constexpr double EMPTY_SLOT_WORDS = 4;
ALGEB empty_slot() { return New2(LIST, New2(EXPSEQ, MakeImm(0))); }

// A slot's entry is [score, ...]; an empty slot (0) scores 0.
double slot_score(ALGEB slot) { return slot == nullptr ? 0 : DBL(S(S(slot, 1), 1)); }

}  // namespace

KeptList::KeptList(WORD kind, const char* head, long m, uint64_t entries)
    : m_(m), reachable_(std::max(1L, static_cast<long>(std::min(entries, static_cast<uint64_t>(m))))) {
  RoomFor(static_cast<double>(m) * (1 + EMPTY_SLOT_WORDS) + 2);
  result_ = Newl2(static_cast<unsigned long>(m) + 2, kind, naminstall(head));
}

ALGEB& KeptList::reachable_slot(long i) { return S(result_, m_ - reachable_ + i + 2); }

ALGEB* KeptList::Place(double b) {
  long j = KeepBest(
      reachable_, b, [&](long s) { return slot_score(reachable_slot(s)); },
      [&](long from, long to) { reachable_slot(to) = reachable_slot(from); });
  return j < 0 ? nullptr : &reachable_slot(j);
}

ALGEB KeptList::Finish() {
  for (long i = 0; i < m_; i++)
    if (S(result_, i + 2) == nullptr) S(result_, i + 2) = empty_slot();
  return result_;
}

}  // namespace geneprot
