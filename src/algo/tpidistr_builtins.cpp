// The built-in TPIDistr (see tpidistr_builtins.h).
#include "algo/tpidistr_builtins.h"

#include <utility>

#include "algo/tpidistr.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/names.h"
#include "kernel/store.h"

namespace algo {

using namespace kernel;

namespace {

[[noreturn]] void too_large() { userror("groups are too large, it cannot compute"); }

// A group size: an integer, possibly in a NUMBER, not negative.
double group_size(ALGEB x) {
  if (!integer(x)) userror("all arguments must be non-negative integers");
  double v = DBL(x);
  if (v < 0) userror("all arguments must be non-negative integers");
  return v;
}

void compare_exchange(double* m, int i, int j) {
  if (m[j] < m[i]) std::swap(m[i], m[j]);
}

ALGEB bi_TPIDistr(interp::BuiltinArgs& b) {
  if (b.n > 4) userror("TPIDistr cannot handle more than 4 groups");
  double size[4] = {0, 0, 0, 0};
  for (long i = 1; i <= b.n; i++) size[i - 1] = group_size(b.a(i));
  for (auto [i, j] : {std::pair{0, 1}, {1, 2}, {2, 3}, {1, 2}, {0, 1}, {1, 2}}) compare_exchange(size, i, j);
  // At most one non-empty group (or none at all): never a change.
  if (size[2] == 0) return New2(LIST, New2(EXPSEQ, cons1));
  if (size[3] > 2147483647.0) too_large();
  long m[4];
  for (int i = 0; i < 4; i++) m[i] = static_cast<long>(size[i]);
  if (TPIStateCount(m) > MAX_H) too_large();
  long N = m[0] + m[1] + m[2] + m[3];
  // The distribution is gathered in a packed vector of the store, so that a
  // size beyond the memory is the store's own error.
  double* distribution = LISTNUMdata(Newl1(static_cast<unsigned long>(N) + 1, LISTNUM));
  if (!TPIDistr(m, frame_printlevel(), distribution)) return null;
  ALGEB s = Newl1(static_cast<unsigned long>(N) + 1, EXPSEQ);
  for (long l = 0; l < N; l++) S(s, l + 1) = NewNumber(distribution[l]);
  return New2(LIST, s);
}

}  // namespace

void BindTPIDistrBuiltins(interp::BindFn bind) { bind(261, bi_TPIDistr, nullptr); }

}  // namespace algo
