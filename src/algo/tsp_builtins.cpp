// The ordering built-ins (see tsp_builtins.h).
#include "algo/tsp_builtins.h"

#include <cmath>
#include <vector>

#include "algo/tsp.h"
#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/store.h"
#include "math/matrix.h"

namespace algo {

using namespace kernel;

namespace {

[[noreturn]] void invalid_arguments() { userror("invalid arguments for ComputeTSP"); }

// The rows of the distance matrix m: a list of n rows, each converted to n
// packed numbers. The kinds are tested before the conversion, which would
// take a list of numbers for one packed row.
std::vector<const double*> distance_rows(ALGEB m) {
  if (IMMINT(m) || ID(m) != LIST) invalid_arguments();
  long n = LENGTH(S(m, 1)) - 1;
  for (long i = 1; i <= n; i++)
    if (!is_vector(S(S(m, 1), i))) invalid_arguments();
  if (n >= tsp::MAXN) userror("dimension too large for ComputeTSP");
  ALGEB packed = math::LISTtoLISTNUM(m);
  std::vector<const double*> rows;
  rows.reserve(static_cast<size_t>(n));
  for (long i = 1; i <= n; i++) {
    ALGEB row = S(S(packed, 1), i);
    if (ID(row) != LISTNUM || LISTNUMLEN(row) != n) userror("incorrect dimensions distance matrix for ComputeTSP");
    rows.push_back(LISTNUMdata(row));
  }
  return rows;
}

// A count that is not an integer is rounded; one iteration at least.
long long iteration_count(ALGEB x) {
  DBL(x);  // refuses what is not a number
  return std::max(1L, intvalue(x));
}

// A value of a start tour as a wide integer, saturated, so that any value
// out of range is reported as it was given.
long long tour_value(double v) {
  v = std::trunc(v);
  if (v >= 9.2e18) return 9200000000000000000LL;
  if (v <= -9.2e18) return -9200000000000000000LL;
  return static_cast<long long>(v);
}

// A start tour: of the type array(integer, n), and a permutation of 1 .. n.
std::vector<tsp::city_t> start_tour(ALGEB x, int n) {
  ALGEB array_type = New4(FUNCTION, tyname[ININarray], tyname[ININinteger], MakeImm(n));
  if (interp::type(x, array_type) == 0) userror("ComputeCubicTSP, extra arguments must be integer permutations");
  std::vector<long long> P(static_cast<size_t>(n) + 2, 0);
  for (int i = 1; i <= n; i++)
    P[static_cast<size_t>(i)] = ID(x) == LISTNUM ? tour_value(LISTNUMdata(x)[i - 1]) : intvalue(S(S(x, 1), i));
  P[static_cast<size_t>(n) + 1] = P[1];
  tsp::VerifyPermutation(P.data(), n, "parameter input permutation");
  return std::vector<tsp::city_t>(P.begin() + 1, P.begin() + n + 1);
}

ALGEB tour_list(const std::vector<int>& tour) {
  ALGEB s = Newl1(tour.size() + 1, EXPSEQ);
  for (size_t i = 0; i < tour.size(); i++) S(s, static_cast<long>(i) + 1) = MakeImm(tour[i]);
  return New2(LIST, s);
}

ALGEB bi_ComputeCubicTSP(interp::BuiltinArgs& b) { return ComputeCubicTSP(b.t); }
ALGEB bi_ComputeQuarticTSP(interp::BuiltinArgs& b) { return ComputeQuarticTSP(b.t); }

}  // namespace

ALGEB ComputeCubicTSP(ALGEB args) {
  long count = args == nullptr ? 0 : LENGTH(args) - 1;
  if (count < 1) invalid_arguments();
  std::vector<const double*> rows = distance_rows(S(args, 1));
  tsp::Distances d{rows.data(), static_cast<int>(rows.size())};
  tsp::CheckDistances(d);
  tsp::TspCall call;
  if (count >= 2) {
    call.random_starts = true;
    call.iterations = iteration_count(S(args, 2));
  }
  for (long k = 3; k <= count; k++) call.start_tours.push_back(start_tour(S(args, k), d.n));
  return tour_list(tsp::ComputeTSP(d, call));
}

ALGEB ComputeQuarticTSP(ALGEB args) {
  tsp::QuarticMoves quartic;
  return ComputeCubicTSP(args);
}

void BindTspBuiltins(interp::BindFn bind) {
  bind(253, bi_ComputeCubicTSP, nullptr);
  bind(254, bi_ComputeQuarticTSP, nullptr);
}

}  // namespace algo
