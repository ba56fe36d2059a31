// The embedding's moves: line searches, point Newton steps, the sweep and
// the global Newton step.
#include "algo/nbody_moves.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "kernel/output.h"
#include "kernel/workstore.h"
#include "math/linalg.h"

namespace algo {

// Starting values of the tuning table indexed as listed in the header; BrentOne reads index 6 as
// its relative stopping width and NewtonOne scales p.max_acc_cut by index 7.
double OPT[NOPT] = {0.0207443, 7020, 31.8724, 9082300, 0.000216352, 62390100, 0.00202242, 0.664765};

namespace {

// Each expansion steps past the best point by this multiple of the last interval: with a at 0 and
// b at 1 the next probe is at 2.618.
constexpr double GOLD_GROWTH = 1.618033988749895;   // bracket expansion factor
constexpr double GOLD_SECTION = 0.3819660112501051;  // golden-section step
// After this many improving expansions BrentOne gives up and returns 0 without moving x.
constexpr int MAX_EXPANSIONS = 52;

inline double cube(double k) { return k * k * k; }

// The coordinates a move of point i (or of every point, i = -1) touches.
inline double* moved(const NBodyProblem& p, double* x, int i) { return i < 0 ? x : x + static_cast<long>(i) * p.k1; }
// A direction passed to a move must hold this many doubles, indexed from 0 for the moved block,
// not offset by i.
inline long moved_count(const NBodyProblem& p, int i) { return i < 0 ? static_cast<long>(p.n) * p.k1 : p.k1; }

void apply_step(const NBodyProblem& p, double* x, const double* dx, int i, double h) {
  double* c = moved(p, x, i);
  for (long a = 0, m = moved_count(p, i); a < m; a++) c[a] = c[a] + h * dx[a];
}

// A point of the bracket: the step and the value there.
struct Probe {
  double h, f;
};

// The vertex of the parabola through a, b, c.
double parabola_vertex(const Probe& a, const Probe& b, const Probe& c) {
  double d1 = b.h - a.h, d2 = c.h - b.h;
  // Example: (0,1), (1,0), (2,1) give d1 = d2 = 1, numerator 0, vertex 1. When the three values
  // lie on a line the denominator is 0, the result is infinite or NaN, and strictly_between
  // rejects it.
  return b.h + 0.5 * (d2 * d2 * (b.f - a.f) + d1 * d1 * (c.f - b.f)) / ((b.f - a.f) * d2 - (c.f - b.f) * d1);
}

// Accepts the bracket ends in either order; NaN fails both comparisons.
inline bool strictly_between(double v, double a, double c) { return std::min(a, c) < v && v < std::max(a, c); }

// The Cholesky factor of the symmetric k x k block h, in place in its lower
// triangle, column by column; false when a pivot is not positive.
bool cholesky_in_place(double* h, int k) {
  for (int j = 0; j < k; j++) {
    double pivot = h[j * k + j];
    for (int m = 0; m < j; m++) pivot -= h[j * k + m] * h[j * k + m];
    // Written as !(pivot > 0) so a NaN pivot also counts as a failure; only the lower triangle and
    // diagonal are read or written.
    if (!(pivot > 0)) return false;
    double l = std::sqrt(pivot);
    h[j * k + j] = l;
    for (int r = j + 1; r < k; r++) {
      double v = h[r * k + j];
      for (int m = 0; m < j; m++) v -= h[r * k + m] * h[j * k + m];
      h[r * k + j] = v / l;
    }
  }
  return true;
}

// incr with L L^T incr = g, for the factor L in the lower triangle of l.
void cholesky_solve(const double* l, int k, const double* g, double* incr) {
  // Forward substitution L z = g, then back substitution L^T incr = z with L^T read as l[m*k + r];
  // k must not exceed DIM_MAX.
  double z[DIM_MAX];
  for (int r = 0; r < k; r++) {
    double v = g[r];
    for (int m = 0; m < r; m++) v -= l[r * k + m] * z[m];
    z[r] = v / l[r * k + r];
  }
  for (int r = k - 1; r >= 0; r--) {
    double v = z[r];
    for (int m = r + 1; m < k; m++) v -= l[m * k + r] * incr[m];
    incr[r] = v / l[r * k + r];
  }
}

// The spectral step for the symmetric k x k block h and gradient g: along
// each eigenvector the Newton step where the curvature is clearly positive,
// else a fixed step of ave_d/100 downhill.
void spectral_step(const NBodyProblem& p, const double* h, const double* g, double* incr) {
  const int k = p.k1;
  double a[DIM_MAX * DIM_MAX], z[DIM_MAX * DIM_MAX];
  // The eigen routines index eigenvalues from 1, hence the DIM_MAX + 1 sizes and d[l + 1] below;
  // eigenvector l is column l of z.
  double d[DIM_MAX + 1], e[DIM_MAX + 1], scale[DIM_MAX + 1];
  std::memcpy(a, h, sizeof(double) * k * k);
  int low, high;
  math::evalf_EigensR_balance(k, a, &low, &high, scale);
  math::evalf_EigensR_tred2(k, a, d, e, z);
  math::evalf_EigensR_tql2(k, d, e, z);
  math::evalf_EigensR_balback(k, low, high, scale, z);
  // Curvature threshold scaled to the layout: ave_d = 10 gives 1e-8.
  const double flat = 1e-6 / (p.ave_d * p.ave_d);
  std::fill(incr, incr + k, 0.0);
  for (int l = 0; l < k; l++) {
    double gl = 0;
    for (int r = 0; r < k; r++) gl += g[r] * z[r * k + l];
    double lambda = d[l + 1];
    // gl is the gradient's component along the eigenvector, so a positive gl moves against it; gl
    // = 0 with flat curvature still steps +0.01 ave_d.
    double c = lambda > flat ? -gl / lambda : (gl > 0 ? -0.01 * p.ave_d : 0.01 * p.ave_d);
    for (int r = 0; r < k; r++) incr[r] += c * z[r * k + l];
  }
}

double largest_component(const double* v, int k) {
  double m = 0;
  for (int d = 0; d < k; d++) m = std::max(m, std::fabs(v[d]));
  return m;
}

}  // namespace

double BrentOneF(const NBodyProblem& p, double* x, const double* dx, int i, double h) {
  double* c = moved(p, x, i);
  const long m = moved_count(p, i);
  double kept[DIM_MAX];
  // A point move saves its k1 coordinates on the stack; a whole-layout move needs n*k1 and uses
  // p.x2, so x is left exactly as it came.
  double* save = i < 0 ? p.x2 : kept;
  std::memcpy(save, c, sizeof(double) * m);
  apply_step(p, x, dx, i, h);
  double f = i < 0 ? TotEnergy(p, x) : TotEnergyOne(p, x, i);
  std::memcpy(c, save, sizeof(double) * m);
  return f;
}

int BrentOne(const NBodyProblem& p, double* x, const double* dx, int i, double fx, double h0, int maxiter) {
  const char* suffix = i < 0 ? "All" : "One";
  auto F = [&](double h) { return BrentOneF(p, x, dx, i, h); };
  double f1 = F(h0);
  if (p.printlevel > 10) kernel::SayOnStdout("Brent%s: i=%d, x0=%g, f0=%g, x1=%g, f1=%g\n", suffix, i, 0.0, fx, h0, f1);
  // b is always the best point so far.
  Probe a{h0, f1}, b{0, fx}, c{};
  // The probe at h0 and step 0 are ordered so that the expansion runs away from the worse one: fx
  // = 5, h0 = -1, f1 = 3 gives b = -1 and next probe -2.618; if f1 > fx it runs from 0 the other
  // way.
  if (f1 <= fx) std::swap(a, b);
  for (int expansions = 1;; expansions++) {
    Probe u{b.h + GOLD_GROWTH * (b.h - a.h), 0};
    u.f = F(u.h);
    // The first non-improving probe closes the bracket a, b, c with b lowest.
    if (u.f >= b.f) {
      c = u;
      break;
    }
    if (p.printlevel > 6) kernel::SayOnStdout("x0=%g, f0=%g, x1=%g, f1=%g\n", b.h, b.f, u.h, u.f);
    a = b;
    b = u;
    if (expansions == MAX_EXPANSIONS) {
      if (p.printlevel > 6) kernel::SayOnStdout("Brent exceeded iterations forw\n");
      return 0;
    }
  }
  int k = 0;
  // Refines only a bracket that is wide relative to its position: ends 0.9 and 1.1 give width 0.2
  // against 2 * OPT[6], about 0.004.
  if (maxiter > 0 && std::fabs(c.h - a.h) > std::fabs(c.h + a.h) * OPT[6]) {
    while (k < maxiter) {
      // Equal values leave no parabola and no side to choose.
      if (a.f == b.f && b.f == c.f) break;
      bool parabolic = false;
      // Parabolic steps are tried on even iterations only, so golden steps interleave.
      if (k % 2 == 0) {
        double v = parabola_vertex(a, b, c);
        if (strictly_between(v, a.h, c.h)) {
          parabolic = true;
          Probe q{v, F(v)};
          // Reorders so the vertex always lies between b and c; the probe then becomes b (old b to
          // a) or replaces c.
          if (a.h < b.h ? v < b.h : v > b.h) std::swap(a, c);
          if (q.f < b.f) {
            a = b;
            b = q;
          } else {
            c = q;
          }
        }
      }
      if (!parabolic) {
        // The golden step goes into the wider side of b, which this swap makes c.
        if (std::fabs(b.h - a.h) > std::fabs(c.h - b.h)) std::swap(a, c);
        double v = b.h + GOLD_SECTION * (c.h - b.h);
        Probe q{v, F(v)};
        if (q.f < b.f) {
          a = b;
          b = q;
        } else {
          c = q;
        }
      }
      k++;
      if (std::fabs(c.h - a.h) <= std::fabs(a.h + c.h) * OPT[6]) break;
    }
  }
  // Also rejects a NaN value; b still at step 0 means no gain.
  if (!(b.f < fx)) return 0;
  if (p.printlevel > 8) kernel::SayOnStdout("Brent%s: %d iter, f(0)=%.9g --> f(%g)=%.9g\n", suffix, k, fx, b.h, b.f);
  apply_step(p, x, dx, i, b.h);
  return 1;
}

int BrentAll(const NBodyProblem& p, double* x, const double* dx, double fx, double h0, int maxiter) {
  return BrentOne(p, x, dx, -1, fx, h0, maxiter);
}

int SteepestDescOne(const NBodyProblem& p, double* x, int i, point& pt) {
  Gradient(p, x, i, pt);
  double down[DIM_MAX];
  for (int d = 0; d < p.k1; d++) down[d] = -pt.acc[d];
  // The trial displacement is 0.01 ave_d times the gradient, not a unit vector.
  return BrentOne(p, x, down, i, pt.en, 0.01 * p.ave_d, 58);
}

int NewtonOne(const NBodyProblem& p, double* x, int i, point& pt) {
  const int k = p.k1;
  double* xi = x + static_cast<long>(i) * k;
  for (int it = 0; it < 10; it++) {
    Hessian(p, x, i, pt);
    double m = largest_component(pt.acc, k);
    double h[DIM_MAX * DIM_MAX];
    for (int a = 0; a < k; a++)
      for (int b = 0; b <= a; b++) h[a * k + b] = h[b * k + a] = pt.dacc[a * k + b];
    if (p.printlevel > 10) kernel::SayOnStdout("NewtonOne: i=%d, iter=%d, max_acc=%g, pot=%.9g\n", i, it, m, pt.en);
    // Converged points return 1 without moving.
    if (m <= OPT[7] * p.max_acc_cut) return 1;
    NBody_Cost += 0.161 * cube(k);
    double l[DIM_MAX * DIM_MAX], incr[DIM_MAX];
    // Cholesky overwrites its input, and h is still needed should it fail.
    std::memcpy(l, h, sizeof(double) * k * k);
    int found;
    if (cholesky_in_place(l, k)) {
      cholesky_solve(l, k, pt.acc, incr);
      double kept[DIM_MAX];
      std::memcpy(kept, xi, sizeof(double) * k);
      for (int d = 0; d < k; d++) xi[d] = xi[d] - incr[d];
      // The full Newton step x - incr is kept when it lowers the point's share.
      if (TotEnergyOne(p, x, i) < pt.en) return 1;
      std::memcpy(xi, kept, sizeof(double) * k);
      // The search starts at the full step -1, already known to be no better, so it expands to
      // +1.618 and refines within the bracket from -1 to 1.618.
      found = BrentOne(p, x, incr, i, pt.en, -1, 20);
    } else {
      NBody_Cost += 2.58 * cube(k);
      if (p.printlevel > 6) kernel::SayOnStdout("Cholesky failed for %d, using spectral\n", i);
      spectral_step(p, h, pt.acc, incr);
      // Here incr is itself the move, so the first trial is step 1.
      found = BrentOne(p, x, incr, i, pt.en, 1, 20);
    }
    // A failure after the first iteration still returns 1, since earlier steps were applied.
    if (found == 0) return it > 0 ? 1 : 0;
  }
  return 1;
}

double CompositionAll(const NBodyProblem& p, double* x) {
  double e0 = TotEnergy(p, x);
  point pt;
  // Points move in order 0 to n-1, each against the others' current positions.
  for (int i = 0; i < p.n; i++)
    if (NewtonOne(p, x, i, pt) == 0) {
      if (p.printlevel > 4) kernel::SayOnStdout("Newton failed, point %d\n", i);
      SteepestDescOne(p, x, i, pt);
    }
  double e1 = TotEnergy(p, x);
  // A drop no larger than about e1 * 2^-52 counts as none: for e1 = 1000 that is about 2.2e-13.
  if (std::ldexp(e1, -52) >= e0 - e1) {
    if (p.printlevel > 4) kernel::SayOnStdout("CompositionAll: could not reduce potential\n");
    return 0;
  }
  if (p.printlevel > 4) kernel::SayOnStdout("CompositionAll: potential reduced from %.9g to %.9g\n", e0, e1);
  double g = 0;
  for (int i = 0; i < p.n; i++) {
    Gradient(p, x, i, pt);
    g = std::max(g, largest_component(pt.acc, p.k1));
  }
  return g;
}

void NewtonAll(NBodyProblem& p, double* x) {
  if (p.printlevel > 4) kernel::SayOnStdout("Doing a Newton step with all variables\n");
  const long N = static_cast<long>(p.n) * p.k1;
  // The system is solved only up to the solver's limit; beyond it the
  // (N x N) array is never reserved and the solver refuses the size.
  const bool solvable = N <= math::INDSIZE;
  // Kept in p, so later steps of the same call reuse the storage.
  if (p.gradient == nullptr) p.gradient = static_cast<double*>(WorkingStorage(sizeof(double) * N));
  if (solvable && p.hessian == nullptr) p.hessian = static_cast<double*>(WorkingStorage(sizeof(double) * N * N));
  double* hess = solvable ? p.hessian : nullptr;
  HessianAll(p, x, hess, p.gradient);
  if (hess != nullptr)
    for (long r = 0; r < N; r++)
      for (long c = r + 1; c < N; c++) hess[r * N + c] = hess[c * N + r];
  NBody_Cost += 0.282 * cube(static_cast<double>(N));
  math::gausselimi(hess, p.gradient, p.x4, static_cast<int>(N));
  // Step -1 along x4 is the full Newton step, tried first.
  BrentAll(p, x, p.x4, TotEnergy(p, x), -1, 40);
  point pt;
  // Each Gradient call adds to the counter and stops with an error on coincident points.
  for (int i = 0; i < p.n; i++) Gradient(p, x, i, pt);
}

}  // namespace algo
