// The linear-separation built-ins (see linclass_builtins.h).
#include "algo/linclass_builtins.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "algo/linclass.h"
#include "algo/linclass_dirsearch.h"
#include "algo/linclass_sweep.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/store.h"
#include "math/matrix.h"

namespace algo {

using namespace kernel;
namespace lc = linclass;

namespace {


long entry_count(ALGEB v) { return ID(v) == LISTNUM ? LISTNUMLEN(v) : static_cast<long>(LENGTH(S(v, 1))) - 1; }

// Projections: a packed vector is read in place, a list converted into scratch.
const double* projections(ALGEB v, std::vector<double>& scratch) {
  if (ID(v) == LISTNUM) return LISTNUMdata(v);
  long n = entry_count(v);
  scratch.resize(static_cast<size_t>(n));
  for (long i = 0; i < n; i++) scratch[static_cast<size_t>(i)] = DBL(S(S(v, 1), i + 1));
  return scratch.data();
}

double weight(ALGEB x, const char* refusal) {
  double w = DBL(x);
  if (w <= 0) userror2(x, refusal);
  return w;
}

// The stated number of positive points; an integer (the dispatch's kind
// test) with 0 < sb < n, which keeps it well inside 32 bits.
int stated_positives(ALGEB x, long n) {
  double v = DBL(x);
  if (!(v > 0 && v < static_cast<double>(n))) userror2(x, "sb is out of allowable bounds");
  return static_cast<int>(v);
}

// ---- labels --------------------------------------------------------------------------

// The label of threshold search: anything but 0 is positive.
std::vector<uint8_t> nonzero_labels(ALGEB b, long n) {
  std::vector<uint8_t> positive(static_cast<size_t>(n));
  for (long i = 0; i < n; i++) {
    double v = ID(b) == LISTNUM ? LISTNUMdata(b)[i] : DBL(S(S(b, 1), i + 1));
    positive[static_cast<size_t>(i)] = !(v == 0);
  }
  return positive;
}

// An integral label as a 64-bit integer. Beyond the 64-bit range a double
// is a multiple of 2^11, so the value kept there has the same low bits (all
// zero) and, like the label, is never 1; NaN counts as 0.
int64_t integral_label(double r) {
  if (!(r == r)) return 0;
  if (r >= 9223372036854775808.0) return INT64_MAX & ~int64_t{0xff};
  if (r < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

// The integer labels of the direction searches: a packed entry truncated
// toward zero, a list entry's integer as it is or rounded to nearest (ties
// to even).
std::vector<int64_t> integer_labels(ALGEB b, long n) {
  std::vector<int64_t> label(static_cast<size_t>(n));
  for (long i = 0; i < n; i++) {
    int64_t v;
    if (ID(b) == LISTNUM) {
      v = integral_label(std::trunc(LISTNUMdata(b)[i]));
    } else {
      ALGEB x = S(S(b, 1), i + 1);
      v = IMMINT(x) ? IMMVAL(x) : integral_label(std::nearbyint(DBL(x)));
    }
    label[static_cast<size_t>(i)] = v;
  }
  return label;
}

// ---- results -----------------------------------------------------------------------

ALGEB pair_list(double x, double y) { return New2(LIST, New3(EXPSEQ, NewNumber(x), NewNumber(y))); }

ALGEB direction_result(const lc::DirResult& r) {
  return New2(LIST, New4(EXPSEQ, pair_list(r.wn, r.a0), NewNumber(r.from), NewNumber(r.to)));
}

// The points in ascending order of projection, each as [projection, index
// from 1].
ALGEB sorted_points(const double* AX, const std::vector<int>& order) {
  ALGEB s = Newl1(order.size() + 1, EXPSEQ);
  for (size_t i = 0; i < order.size(); i++) {
    double entry[2] = {AX[order[i]], static_cast<double>(order[i] + 1)};
    S(s, static_cast<long>(i) + 1) = math::NewLISTNUM(entry, 2);
  }
  return New2(LIST, s);
}

// The threshold search on checked inputs: [cost, threshold], with the sorted
// points given to name (when not 0) and the signature to LinearClassify_X0_i0.
ALGEB best_threshold(const double* AX, long n, double wneg, double wpos, int sb, ALGEB b, ALGEB name) {
  std::vector<uint8_t> positive = nonzero_labels(b, n);
  lc::X0Result r = lc::LinearClassifyX0(lc::ThresholdProblem{AX, positive.data(), static_cast<int>(n), sb, wneg, wpos});
  // The result first: a threshold beyond the range of numbers is refused
  // before anything is assigned.
  ALGEB result = pair_list(r.minFalses, r.a0);
  // Assigned as the language assigns, without printing: names whose values
  // the system relies on (DB, printlevel) keep their checks.
  if (name != nullptr) interp::assign(name, sorted_points(AX, r.order), -1);
  interp::assign(naminstall("LinearClassify_X0_i0"), Newint(r.signature), 0);
  return result;
}

ALGEB bi_LinearClassify_X0(interp::BuiltinArgs& b) {
  if (b.n != 5 && b.n != 6) interp::wrong_count(b);
  if (!is_vector(b.a(1)) || !numeric(b.a(2)) || !numeric(b.a(3)) || !integer(b.a(4)) || !is_vector(b.a(5)) ||
      (b.n == 6 && !is_kind(b.a(6), NAME)))
    interp::wrong_type(b);
  long n = entry_count(b.a(1));
  if (n > lc::MAXAX0) userror("AX too long for this version");
  std::vector<double> scratch;
  const double* AX = projections(b.a(1), scratch);
  double wneg = weight(b.a(2), "weight of negatives must be positive");
  double wpos = weight(b.a(3), "weight of positives must be positive");
  int sb = stated_positives(b.a(4), n);
  if (entry_count(b.a(5)) != n) userror("AX and b have different lengths");
  return best_threshold(AX, n, wneg, wpos, sb, b.a(5), b.n == 6 ? b.a(6) : nullptr);
}

// ---- the direction searches -----------------------------------------------------

// The checked and converted arguments Ax, Adx, wneg, wpos, sb, b shared by
// 262-264; the labels are left to each routine's own rule.
struct DirectionArgs {
  std::vector<double> ax_scratch, adx_scratch;
  const double* Ax = nullptr;
  const double* Adx = nullptr;
  long n = 0;
  double wneg = 0, wpos = 0;
  int sb = 0;
  ALGEB b = nullptr;
};

void read_direction_args(interp::BuiltinArgs& b, DirectionArgs& d) {
  if (b.n != 6) interp::wrong_count(b);
  if (!is_vector(b.a(1)) || !is_vector(b.a(2)) || !numeric(b.a(3)) || !numeric(b.a(4)) || !integer(b.a(5)) ||
      !is_vector(b.a(6)))
    interp::wrong_type(b);
  d.n = entry_count(b.a(1));
  if (d.n > lc::MAXAX0) userror("Ax too long for this version");
  d.Ax = projections(b.a(1), d.ax_scratch);
  if (entry_count(b.a(2)) != d.n) userror("Ax and Adx are not of the same length");
  d.Adx = projections(b.a(2), d.adx_scratch);
  d.wneg = weight(b.a(3), "weight of negatives must be positive");
  d.wpos = weight(b.a(4), "weight of positives must be positive");
  d.sb = stated_positives(b.a(5), d.n);
  d.b = b.a(6);
  if (entry_count(d.b) != d.n) userror("Ax and b have different lengths");
}

ALGEB bi_LinearClassification_DirOpt2(interp::BuiltinArgs& b) {
  DirectionArgs d;
  read_direction_args(b, d);
  std::vector<int64_t> label = integer_labels(d.b, d.n);
  auto r = lc::LinearClassificationDirOpt2(
      lc::SweepProblem{d.Ax, d.Adx, label.data(), static_cast<int>(d.n), d.sb, d.wneg, d.wpos});
  if (r) return direction_result(*r);
  // Too few crossings to sweep: the best threshold of the current direction.
  return New2(LIST, New4(EXPSEQ, best_threshold(d.Ax, d.n, d.wneg, d.wpos, d.sb, d.b, nullptr), cons0, cons0));
}

// The positive flags of 263 and 264: the low 8 bits of the integer label.
lc::DirProblem direction_problem(const DirectionArgs& d, std::vector<uint8_t>& positive) {
  std::vector<int64_t> label = integer_labels(d.b, d.n);
  positive.resize(label.size());
  for (size_t i = 0; i < label.size(); i++) positive[i] = (static_cast<uint64_t>(label[i]) & 0xff) != 0;
  return lc::DirProblem{d.Ax, d.Adx, positive.data(), static_cast<int>(d.n), d.sb, d.wneg, d.wpos};
}

ALGEB bi_LinearClassification_DirOpt3(interp::BuiltinArgs& b) {
  DirectionArgs d;
  read_direction_args(b, d);
  std::vector<uint8_t> positive;
  return direction_result(lc::LinearClassificationDirOpt3(direction_problem(d, positive)));
}

ALGEB bi_LinearClassification_DirOpt4(interp::BuiltinArgs& b) {
  DirectionArgs d;
  read_direction_args(b, d);
  std::vector<uint8_t> positive;
  return direction_result(lc::LinearClassificationDirOpt4(direction_problem(d, positive)));
}

}  // namespace

void BindLinearClassBuiltins(interp::BindFn bind) {
  bind(259, bi_LinearClassify_X0, nullptr);
  bind(262, bi_LinearClassification_DirOpt2, nullptr);
  bind(263, bi_LinearClassification_DirOpt3, nullptr);
  bind(264, bi_LinearClassification_DirOpt4, nullptr);
}

}  // namespace algo
