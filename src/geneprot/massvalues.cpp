// Shared helpers of the mass code over language values.
#include "massvalues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/store.h"

namespace geneprot {

using namespace kernel;

bool is_structure(ALGEB x) { return is_kind(x, FUNCTION) && is_kind(S(x, 1), NAME); }

bool has_head(ALGEB x, const char* head) { return is_structure(x) && std::strcmp(NAMECHARS(S(x, 1)), head) == 0; }

void print_on_stdout(const char* line) {
  std::fflush(out_unit());
  std::fputs(line, stdout);
  std::fflush(stdout);
}

double SlotScore(ALGEB slot) { return slot == nullptr ? 0 : DBL(S(S(slot, 1), 1)); }

ALGEB EmptySlot() { return New2(LIST, New2(EXPSEQ, MakeImm(0))); }

void RequireWholeCount(ALGEB count) {
  if (IMMINT(count)) return;
  double v = NUMVAL(count);
  if (!std::isfinite(v) || v != std::rint(v)) userror("the number of best matches must be a whole number");
}

long KeptSlots(long wanted, uint64_t entries) {
  long most = entries < static_cast<uint64_t>(HUGE_REQUEST) ? static_cast<long>(entries) : HUGE_REQUEST;
  return std::clamp(wanted, 1L, std::max(most, 1L));
}

}  // namespace geneprot
