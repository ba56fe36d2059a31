// pelmar's matrix product (A*B as the evaluator computes it), GaussElim and
// Eigenvalues on the language's own values, timed on the benchmark's random
// matrices.
//
//   linalg_bench            pelmar's times alone
//   linalg_bench RESULTS    also the reference peer's results (bench/linalg
//                           writes them): times side by side with the ratio
//                           to each bar, and the accuracy of both sides;
//                           exit status 1 when a bar or a bound is missed
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_env.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "linalg_common.h"
#include "math/linalg.h"
#include "math/matrix.h"

using namespace kernel;
using namespace math;
using namespace linalg_bench;

namespace {

// The double-precision machine epsilon, 2^-52. Every accuracy figure below is a multiple of n
// times this unit.
constexpr double EPS = 2.220446049250313e-16;

// Copies the numbers of a packed numeric list into a vector, in order.
std::vector<double> packed_values(ALGEB v) { return {LISTNUMdata(v), LISTNUMdata(v) + LISTNUMLEN(v)}; }
// Unpacks an n x n matrix value into a row-major array through ListToArray.
std::vector<double> matrix_values(ALGEB m, long n) {
  std::vector<double> a(static_cast<size_t>(n * n));
  ListToArray(m, a.data(), n, n);
  return a;
}

// Infinity norm: the largest absolute row sum of a row-major rows x cols array. For example, rows
// [1, -2] and [3, 0] give max(3, 3) = 3.
double norm_inf(const std::vector<double>& a, long rows, long cols) {
  double worst = 0;
  for (long i = 0; i < rows; i++) {
    double s = 0;
    for (long j = 0; j < cols; j++) s += std::fabs(a[i * cols + j]);
    worst = std::max(worst, s);
  }
  return worst;
}

// ||A x - b|| / (n eps ||A|| ||x||), the residual in long double.
double solve_residual(const std::vector<double>& a, const std::vector<double>& x, const std::vector<double>& b,
                      long n) {
  // res ends as the largest |(Ax - b)_i| and nx as the largest |x_i|, which are the infinity norms
  // of the residual and of x.
  double res = 0, nx = 0;
  for (long i = 0; i < n; i++) {
    // The sum starts at -b_i and adds the products in long double, so the cancellation between Ax
    // and b does not lose the small residual to rounding.
    long double s = -static_cast<long double>(b[i]);
    for (long j = 0; j < n; j++) s += static_cast<long double>(a[i * n + j]) * x[j];
    res = std::max(res, std::fabs(static_cast<double>(s)));
    nx = std::max(nx, std::fabs(x[i]));
  }
  // The ratio does not depend on the scale of the problem. A backward-stable solver gives a value
  // of order one, and the bound it is checked against is 30.
  return res / (n * EPS * norm_inf(a, n, n) * nx);
}

// ||A V - V diag(w)|| / (n eps ||A||) and ||V^T V - I|| / (n eps).
void eigen_residuals(const std::vector<double>& a, const std::vector<double>& w, const std::vector<double>& v,
                     long n, double& decomposition, double& orthogonality) {
  // r1 collects A V - V diag(w) and r2 collects V^T V - I, both as n x n row-major arrays.
  std::vector<double> r1(static_cast<size_t>(n * n)), r2(static_cast<size_t>(n * n));
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) {
      // s starts at -v_ij w_j, the (i, j) entry of V diag(w) with its sign flipped. t starts at -1
      // on the diagonal, which subtracts the identity.
      long double s = -static_cast<long double>(v[i * n + j]) * w[j], t = i == j ? -1.0L : 0.0L;
      for (long k = 0; k < n; k++) {
        s += static_cast<long double>(a[i * n + k]) * v[k * n + j];
        // t sums column i of V against column j, giving the (i, j) entry of V^T V.
        t += static_cast<long double>(v[k * n + i]) * v[k * n + j];
      }
      r1[i * n + j] = static_cast<double>(s);
      r2[i * n + j] = static_cast<double>(t);
    }
  decomposition = norm_inf(r1, n, n) / (n * EPS * norm_inf(a, n, n));
  orthogonality = norm_inf(r2, n, n) / (n * EPS);
}

// pelmar's results as plain row-major numbers together with its best times, laid out like
// PeerResults so the two compare entry by entry.
struct Measured {
  std::vector<double> product, solution, eigenvalues, eigenvectors;
  double product_time = 0, solve_time = 0, eigen_time = 0;
};

// Runs the three operations on the same seeded matrices the peer uses. Each block builds its own
// inputs, so nothing from one measurement carries into the next.
Measured measure() {
  Measured m;
  {
    const long n = PRODUCT_N;
    std::vector<double> a = product_a(), b = product_b();
    ALGEB A = NewMatrix(a.data(), n, n), B = NewMatrix(b.data(), n, n);
    ALGEB C = nullptr;
    // Every round replaces C, so the product checked later is the one from the last round.
    m.product_time = best_seconds([&] { C = mamul_vv(A, B); });
    m.product = matrix_values(C, n);
  }
  {
    const long n = SOLVE_N;
    std::vector<double> a = solve_a(), b = solve_b();
    ALGEB A = NewMatrix(a.data(), n, n), rhs = NewLISTNUM(b.data(), n);
    ALGEB x = nullptr;
    m.solve_time = best_seconds([&] { x = GaussElim(A, rhs); });
    m.solution = packed_values(x);
  }
  {
    const long n = EIGEN_N;
    std::vector<double> a = eigen_a();
    // Eigenvalues takes the matrix and a name. It returns the eigenvalues as a packed list and
    // leaves the eigenvectors as the value of that name, which is read back below.
    ALGEB name = naminstall("V");
    ALGEB args = New3(EXPSEQ, NewMatrix(a.data(), n, n), name);
    ALGEB w = nullptr;
    m.eigen_time = best_seconds([&] { w = Eigenvalues(args); });
    m.eigenvalues = packed_values(w);
    m.eigenvectors = matrix_values(NAMEVALUE(name), n);
  }
  return m;
}

// The bar is the largest allowed ratio of pelmar's time to the peer's. For example, 1.2 s against
// 0.4 s gives 3.0, which is within a bar of 4 but not of 2.5.
bool report_time(const char* what, long n, double mine, double peer, double bar) {
  double ratio = mine / peer;
  bool ok = ratio <= bar;
  std::printf("%-12s %5ld %10.3f %10.3f %8.2f %8.2f  %s\n", what, n, mine, peer, ratio, bar, ok ? "ok" : "MISSED");
  return ok;
}

// The bound is strict: a value equal to it counts as missed.
bool report_bound(const std::string& what, double value, double bound) {
  bool ok = value < bound;
  std::printf("  %-44s %10.3g  (< %g)  %s\n", what.c_str(), value, bound, ok ? "ok" : "MISSED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  SetStackBoundsOfThisThread();
  KernelInit();
  Measured m;
  // The kernel work runs inside a frame. A nonzero return ends the program with status 1 before
  // any report is printed.
  if (benchenv::run_in_frame("linalg_bench", [&] {
        m = measure();
        return 0;
      }) != 0)
    return 1;

  // Without a results file only pelmar's own times are printed, and the exit status is 0.
  if (argc < 2) {
    std::printf("%-12s %5s %10s   (best of %d; run bench/linalg for the reference peer)\n", "operation", "n",
                "pelmar s", ROUNDS);
    std::printf("%-12s %5ld %10.3f\n", "A*B", PRODUCT_N, m.product_time);
    std::printf("%-12s %5ld %10.3f\n", "GaussElim", SOLVE_N, m.solve_time);
    std::printf("%-12s %5ld %10.3f\n", "Eigenvalues", EIGEN_N, m.eigen_time);
    return 0;
  }
  PeerResults p;
  if (!load(argv[1], p)) {
    std::printf("linalg_bench: cannot read the peer's results %s\n", argv[1]);
    return 1;
  }
  // ok gathers every time bar and accuracy bound, and any miss makes the exit status 1.
  bool ok = true;
  std::printf("%-12s %5s %10s %10s %8s %8s   (best of %d)\n", "operation", "n", "pelmar s", "peer s", "ratio",
              "bar", ROUNDS);
  ok &= report_time("A*B", PRODUCT_N, m.product_time, p.product_time, 5);
  ok &= report_time("GaussElim", SOLVE_N, m.solve_time, p.solve_time, 2.5);
  ok &= report_time("Eigenvalues", EIGEN_N, m.eigen_time, p.eigen_time, 4);

  std::printf("accuracy\n");
  {
    const long n = PRODUCT_N;
    std::vector<double> a = product_a(), b = product_b();
    // |pelmar - dgemm| per entry, against n eps (|A| |B|) of that entry.
    double worst = 0;
    for (long i = 0; i < n; i++)
      for (long j = 0; j < n; j++) {
        double bound = 0;
        // bound is (|A| |B|)_ij, the sum of |a_ik| |b_kj|. Each entry's error is scaled by the
        // size of the terms it sums rather than by its own value, which may cancel to near zero.
        for (long k = 0; k < n; k++) bound += std::fabs(a[i * n + k]) * std::fabs(b[k * n + j]);
        worst = std::max(worst, std::fabs(m.product[i * n + j] - p.product[i * n + j]) / (n * EPS * bound));
      }
    ok &= report_bound("A*B: |pelmar - dgemm| / (n eps |A||B|)", worst, 1);
  }
  {
    const long n = SOLVE_N;
    std::vector<double> a = solve_a(), b = solve_b();
    // Both solutions are held to the same bound against the same A and b.
    ok &= report_bound("GaussElim residual / (n eps |A||x|)", solve_residual(a, m.solution, b, n), 30);
    ok &= report_bound("dgesv residual / (n eps |A||x|)", solve_residual(a, p.solution, b, n), 30);
  }
  {
    const long n = EIGEN_N;
    std::vector<double> a = eigen_a();
    double d, o;
    eigen_residuals(a, m.eigenvalues, m.eigenvectors, n, d, o);
    ok &= report_bound("Eigenvalues |AV - VL| / (n eps |A|)", d, 30);
    ok &= report_bound("Eigenvalues |V'V - I| / (n eps)", o, 30);
    eigen_residuals(a, p.eigenvalues, p.eigenvectors, n, d, o);
    ok &= report_bound("dsyev |AV - VL| / (n eps |A|)", d, 30);
    ok &= report_bound("dsyev |V'V - I| / (n eps)", o, 30);
    double worst = 0;
    // Eigenvalues are compared index by index, which needs both lists in the same order; the
    // peer's are ascending.
    for (long i = 0; i < n; i++) worst = std::max(worst, std::fabs(m.eigenvalues[i] - p.eigenvalues[i]));
    // The largest eigenvalue difference, scaled by n eps ||A||, must stay below 1.
    ok &= report_bound("|eigenvalue - dsyev's| / (n eps |A|)", worst / (n * EPS * norm_inf(a, n, n)), 1);
  }
  return ok ? 0 : 1;
}
