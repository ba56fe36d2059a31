// The embedding's driver on arrays.
#include "algo/nbody.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "algo/nbody_moves.h"
#include "kernel/errors.h"
#include "kernel/output.h"
#include "kernel/session.h"
#include "kernel/workstore.h"
#include "math/random.h"

namespace algo {

namespace {

// Extra coordinates below this size count as zero.
inline double max_dim_cut(const NBodyProblem& p) { return std::ldexp(p.ave_d, -26); }

// Each layout holds n * k1 doubles, point-major, in working storage that the caller returns, or
// that an error returns.
double* layout_storage(const NBodyProblem& p) {
  return static_cast<double*>(WorkingStorage(sizeof(double) * p.n * p.k1));
}

// The largest |x_{i,d}| over the extra coordinates d = k2 .. k1-1.
double largest_extra(const NBodyProblem& p, const double* x) {
  double e = 0;
  for (long i = 0; i < p.n; i++)
    for (int d = p.k2; d < p.k1; d++) e = std::max(e, std::fabs(x[i * p.k1 + d]));
  return e;
}

// Used only to scale the first penalty weight alpha.
double sum_of_squared_extras(const NBodyProblem& p, const double* x) {
  double s = 0;
  for (long i = 0; i < p.n; i++)
    for (int d = p.k2; d < p.k1; d++) s += x[i * p.k1 + d] * x[i * p.k1 + d];
  return s;
}

// Keeps the first `to` of the `from` coordinates of each of n points, packed.
void keep_first_coordinates(double* v, int n, int from, int to) {
  // Works in place because to <= from: point i's target i*to+d never lies beyond its source
  // i*from+d, and points go upward, so nothing is overwritten before it is read. Example: n = 2,
  // from 3, to 2: point 1 moves from entries 3..4 to 2..3.
  for (long i = 0; i < n; i++)
    for (int d = 0; d < to; d++) v[i * to + d] = v[i * from + d];
}

// The long-range move of one period: a line search along the change of the
// layout since this period's last move, which is then recorded.
void long_range_move(const NBodyProblem& p, double* x, double* saved, long period) {
  // saved holds the layout at this period's previous move, all zeros at first, so the first search
  // runs along x itself.
  const long size = static_cast<long>(p.n) * p.k1;
  // Turns saved into the direction x - saved in place; it becomes the recorded layout again after
  // the search.
  for (long a = 0; a < size; a++) saved[a] = x[a] - saved[a];
  if (BrentAll(p, x, saved, TotEnergy(p, x), 0.125, 8) && p.printlevel > 2)
    kernel::SayOnStdout("Long range (order %2ld) Brent, %.10g\n", period, TotEnergy(p, x));
  std::memcpy(saved, x, sizeof(double) * size);
}

// The penalty's schedule for this iteration, or the decision to drop the
// extra coordinates (true) once they are negligible.
bool penalty_step(NBodyProblem& p, const double* x, double g, double e, long iter) {
  // The last 1000 of the OPT[1] allowed iterations. Past this point alpha grows faster each time:
  // at panic_iter + 10 it is multiplied by 1 + 10 OPT[4].
  const double panic_iter = OPT[1] - 1000;
  // The penalty starts only once g falls below OPT[3] max_acc_cut. Alpha is set so that alpha
  // times the sum of squared extras is one hundredth of the current energy.
  if (p.alpha == 0 && g < OPT[3] * p.max_acc_cut) {
    double extra = sum_of_squared_extras(p, x);
    // Extra coordinates that are all 0 already need no penalty.
    if (extra == 0) return true;
    p.alpha = TotEnergy(p, x) / 100 / extra;
    if (p.printlevel > 2) kernel::SayOnStdout("Initial alpha = %g\n", p.alpha);
    return false;
  }
  // Reached only with alpha set; extras no larger than ave_d 2^-26 end the penalty.
  if (e <= max_dim_cut(p)) return true;
  if (iter > panic_iter)
    p.alpha = p.alpha * (1 + OPT[4] * (iter - panic_iter));
  else if (g <= OPT[5] * p.max_acc_cut)
    p.alpha = p.alpha * (1 + OPT[0]);
  return false;
}

}  // namespace

// Only the upper triangle is checked and read; the mirror entries are compared and overwritten
// with the same weight, so ivar stays symmetric. Pairs with variance 0 keep weight 0 and are left
// out of ave_d, the plain mean of the remaining distances.
void NBodySetUp(NBodyProblem& p, const double* dist, double* var) {
  const long n = p.n;
  double sum = 0;
  long count = 0;
  for (long i = 0; i < n; i++)
    for (long j = i + 1; j < n; j++) {
      const long ij = i * n + j, ji = j * n + i;
      if (dist[ij] < 0) kernel::userror("NBody: distances must not be negative");
      if (var[ij] < 0) kernel::userror("NBody: variances must not be negative");
      if (dist[ij] != dist[ji]) kernel::userror("Distance matrix is not symmetric");
      if (var[ij] != var[ji]) kernel::userror("Variance matrix is not symmetric");
      if (var[ij] == 0) continue;
      var[ij] = var[ji] = 1 / var[ij];
      sum += dist[ij];
      count++;
    }
  if (count == 0) kernel::userror("Variances are all zero, no distance to fit");
  p.dist = dist;
  p.ivar = var;
  p.ave_d = sum / count;
  p.max_acc_cut = 0;
  p.alpha = 0;
  if (p.printlevel > 2) {
    kernel::SayOnStdout("%d Body problem in %d (%d) dimensions\n", p.n, p.k2, p.k1);
    kernel::SayOnStdout("ExtraDim limit of significance = %g\n", max_dim_cut(p));
  }
  // The floor scales with ave_d^4, so it follows the scale of the distances.
  p.rho1 = std::max(p.rho1, 1e-32 * p.ave_d * p.ave_d * p.ave_d * p.ave_d);
}

void NBodyRandomStart(const NBodyProblem& p, double* x) {
  // A coordinate uniform in +-a has variance a^2/3. With a^2 = 1.5 ave_d^2 / k1, the k1
  // coordinates of a point sum to an expected 0.5 ave_d^2 whatever k1 is.
  const double spread = std::sqrt(1.5 / p.k1);
  for (long a = 0, size = static_cast<long>(p.n) * p.k1; a < size; a++)
    if (x[a] == UNSET) x[a] = (2 * math::mrand() - 1) * spread * p.ave_d;
}

long NBodyMinimise(NBodyProblem& p, double* x, const LongRangePeriods& gap) {
  p.x2 = layout_storage(p);
  p.x4 = layout_storage(p);
  double* saved[LONGR];
  for (int q = 0; q < gap.count; q++) {
    saved[q] = layout_storage(p);
    std::fill(saved[q], saved[q] + static_cast<long>(p.n) * p.k1, 0.0);
  }
  // OPT[1] is the iteration limit; a limit that is not positive allows none.
  if (OPT[1] <= 0) kernel::userror("Did not converge");
  for (long iter = 0;;) {
    kernel::PollInterrupt();
    // Bounds are recomputed in each of the first 10 iterations, then every tenth.
    if (iter < 10 || iter % 10 == 0) ComputeNBodyBounds(p, x);
    double g = CompositionAll(p, x);
    double e = largest_extra(p, x);
    if (p.printlevel > 2)
      kernel::SayOnStdout("NBody: %ld, alpha=%g, r_der=%.2f, e_dim=%g, pot=%.9g\n", iter, p.alpha, g / p.max_acc_cut,
                          e, TotEnergy(p, x));
    for (int q = 0; q < gap.count; q++)
      if (iter % gap.period[q] == 0) long_range_move(p, x, saved[q], gap.period[q]);
    // Newton steps run only in the last 1000 allowed iterations, when iter mod 4 is 2 or iter mod
    // 5 is 0.
    if (iter > OPT[1] - 1000 && (iter % 4 == 2 || iter % 5 == 0)) NewtonAll(p, x);
    if (p.k1 > p.k2 && penalty_step(p, x, g, e, iter)) {
      if (p.printlevel > 2) kernel::SayOnStdout("reducing dimension from %d to %d\n", p.k1, p.k2);
      keep_first_coordinates(x, p.n, p.k1, p.k2);
      // The saved layouts are packed too, so their differences with x keep the new stride.
      for (int q = 0; q < gap.count; q++) keep_first_coordinates(saved[q], p.n, p.k1, p.k2);
      p.k1 = p.k2;
    }
    // Convergence counts only after the extra coordinates are gone; the current iteration is
    // included in the count.
    if (p.k1 == p.k2 && g <= OPT[2] * p.max_acc_cut) return iter + 1;
    if (++iter >= OPT[1]) kernel::userror("Did not converge");
  }
}

void NBodyNormalize(double* x, int n, int k) {
  if (n == 0) return;
  const long size = static_cast<long>(n) * k;
  double origin[DIM_MAX];
  // The origin is copied first because point 0 itself is zeroed by the subtraction.
  std::memcpy(origin, x, sizeof(double) * k);
  for (long i = 0; i < n; i++)
    for (int d = 0; d < k; d++) x[i * k + d] -= origin[d];

  if (k < n) {
    // Plane rotations that make R (column m: point m+1) upper triangular,
    // accumulated in Q; then every point is turned by Q.
    double R[DIM_MAX][DIM_MAX], Q[DIM_MAX][DIM_MAX];
    for (int j = 0; j < k; j++)
      for (int m = 0; m < k; m++) {
        R[j][m] = x[(m + 1L) * k + j];
        Q[j][m] = j == m ? 1 : 0;
      }
    for (int u = 0; u + 1 < k; u++)
      for (int j = u + 1; j < k; j++) {
        if (R[j][u] == 0) continue;
        // A plane rotation that zeroes R[j][u]. Example: R[u][u] = 3 and R[j][u] = 4 give cot
        // 0.75, si 0.8, co 0.6, so the new R[u][u] is 5 and R[j][u] is 0.
        double cot = R[u][u] / R[j][u];
        double si = 1 / std::sqrt(cot * cot + 1), co = cot * si;
        for (int c = 0; c < k; c++) {
          double qu = Q[u][c], qj = Q[j][c];
          Q[j][c] = co * qj - si * qu;
          Q[u][c] = co * qu + si * qj;
        }
        for (int c = u; c < k; c++) {
          double ru = R[u][c], rj = R[j][c];
          R[j][c] = co * rj - si * ru;
          R[u][c] = co * ru + si * rj;
        }
        // Set exactly to 0 so that rounding leaves no residue below the diagonal.
        R[j][u] = 0;
      }
    // Point 0 is already zero. v is needed because each output coordinate uses every input
    // coordinate of the point.
    for (long i = 1; i < n; i++) {
      double v[DIM_MAX];
      for (int r = 0; r < k; r++) {
        v[r] = 0;
        for (int c = 0; c < k; c++) v[r] += Q[r][c] * x[i * k + c];
      }
      std::memcpy(x + i * k, v, sizeof(double) * k);
    }
  }

  // For each coordinate, the entry of largest magnitude is found, the earliest on ties, and the
  // whole coordinate is negated if that entry is negative.
  for (int d = 0; d < k; d++) {
    long at = 0;
    for (long i = 1; i < n; i++)
      if (std::fabs(x[i * k + d]) > std::fabs(x[at * k + d])) at = i;
    if (x[at * k + d] < 0)
      for (long i = 0; i < n; i++) x[i * k + d] = -x[i * k + d];
  }

  double largest = 0;
  for (long a = 0; a < size; a++) largest = std::max(largest, std::fabs(x[a]));
  // The cut is relative to the largest entry overall, so an all-zero layout stays as it is.
  for (long a = 0; a < size; a++)
    if (std::fabs(x[a]) < 1e-8 * largest) x[a] = 0;
}

}  // namespace algo
