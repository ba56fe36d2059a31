// The embedding's potential and its derivatives.
#include "algo/nbody_potential.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kernel/errors.h"
#include "kernel/output.h"

namespace algo {

double NBody_Cost = 0;

namespace {

inline double sq(double v) { return v * v; }

// The chain coefficient of the pair (i, j): rho2 for consecutive points.
inline double chain(const NBodyProblem& p, int i, int j) { return i - j == 1 || j - i == 1 ? p.rho2 : 0; }

// s = |x_i - x_j|^2, with the differences x_i - x_j into delta.
double squared_gap(const NBodyProblem& p, const double* x, int i, int j, double* delta) {
  const double* xi = x + static_cast<long>(i) * p.k1;
  const double* xj = x + static_cast<long>(j) * p.k1;
  double s = 0;
  for (int a = 0; a < p.k1; a++) {
    delta[a] = xi[a] - xj[a];
    s += delta[a] * delta[a];
  }
  return s;
}

// P(i,j) from the pair's squared distance s (r its root), target d, weight
// w and chain t.
inline double pair_energy(const NBodyProblem& p, double s, double r, double d, double w, double t) {
  return w * sq(r - d) + (p.rho1 != 0 ? p.rho1 / (s * s) : 0) + t * r;
}

// The coefficients of a pair's derivatives, in the same terms: the gradient
// along delta is c1 delta, the block is c1 I + c2 delta delta^T.
inline double pair_c1(const NBodyProblem& p, double s, double r, double d, double w, double t) {
  return -4 * p.rho1 / (s * s * s) + (2 * w * (r - d) + t) / r;
}
inline double pair_c2(const NBodyProblem& p, double s, double r, double d, double w, double t) {
  return 24 * p.rho1 / (s * s * s * s) + (1 / s) * (2 * w - (2 * w * (r - d) + t) / r);
}

// Calls f(j, ij, w) for the partners j of point i in ascending order, ij the
// pair's index in the matrices and w its weight, leaving out the pairs with
// nothing to fit, no repulsion and no chain.
template <class F>
void for_each_partner(const NBodyProblem& p, int i, F f) {
  for (int j = 0; j < p.n; j++) {
    if (j == i) continue;
    long ij = static_cast<long>(i) * p.n + j;
    double w = p.ivar[ij];
    if (w == 0 && p.rho1 == 0 && p.rho2 == 0) continue;
    f(j, ij, w);
  }
}

// pt's energy and gradient for point i, and its block when `block` is set.
void point_derivatives(const NBodyProblem& p, const double* x, int i, point& pt, bool block,
                       const char* coincide) {
  const int k1 = p.k1;
  pt.en = 0;
  std::fill(pt.acc, pt.acc + k1, 0.0);
  if (block) std::fill(pt.dacc, pt.dacc + k1 * k1, 0.0);
  for_each_partner(p, i, [&](int j, long ij, double w) {
    double delta[DIM_MAX];
    double s = squared_gap(p, x, i, j, delta);
    if (s == 0) kernel::userror(coincide);
    double r = std::sqrt(s), d = p.dist[ij], t = chain(p, i, j);
    double c1 = pair_c1(p, s, r, d, w, t);
    for (int a = 0; a < k1; a++) pt.acc[a] += c1 * delta[a];
    pt.en += pair_energy(p, s, r, d, w, t);
    if (!block) return;
    double c2 = pair_c2(p, s, r, d, w, t);
    for (int a = 0; a < k1; a++) {
      pt.dacc[a * k1 + a] += c1 + c2 * delta[a] * delta[a];
      for (int b = 0; b < a; b++) pt.dacc[a * k1 + b] += c2 * delta[a] * delta[b];
    }
  });
  const double* xi = x + static_cast<long>(i) * k1;
  for (int d = p.k2; d < k1; d++) {
    pt.en += p.alpha * sq(xi[d]);
    pt.acc[d] += 2 * p.alpha * xi[d];
    if (block) pt.dacc[d * k1 + d] += 2 * p.alpha;
  }
}

}  // namespace

double TotEnergy(const NBodyProblem& p, const double* x) {
  const int n = p.n;
  double e = 0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      long ij = static_cast<long>(i) * n + j;
      double w = p.ivar[ij], t = chain(p, i, j);
      if (w == 0 && p.rho1 == 0 && t == 0) continue;
      double delta[DIM_MAX];
      double s = squared_gap(p, x, i, j, delta);
      e += pair_energy(p, s, std::sqrt(s), p.dist[ij], w, t);
    }
  double extra = 0;
  for (int i = 0; i < n; i++)
    for (int d = p.k2; d < p.k1; d++) extra += sq(x[static_cast<long>(i) * p.k1 + d]);
  e += p.alpha * extra;
  NBody_Cost += static_cast<double>(static_cast<long>(n) * (n - 1) / 2);
  return e;
}

double TotEnergyOne(const NBodyProblem& p, const double* x, int i) {
  double e = 0;
  for_each_partner(p, i, [&](int j, long ij, double w) {
    double delta[DIM_MAX];
    double s = squared_gap(p, x, i, j, delta);
    e += pair_energy(p, s, std::sqrt(s), p.dist[ij], w, chain(p, i, j));
  });
  double extra = 0;
  for (int d = p.k2; d < p.k1; d++) extra += sq(x[static_cast<long>(i) * p.k1 + d]);
  e += p.alpha * extra;
  NBody_Cost += p.n;
  return e;
}

void Gradient(const NBodyProblem& p, const double* x, int i, point& pt) {
  point_derivatives(p, x, i, pt, false, "Gradient: s==0");
  NBody_Cost += 0.3 * p.k1 * p.n + p.n;
}

void Hessian(const NBodyProblem& p, const double* x, int i, point& pt) {
  point_derivatives(p, x, i, pt, true, "Hessian: s==0");
  NBody_Cost += p.k1 * p.n * (1 + 0.3 * p.k1);
}

void HessianAll(const NBodyProblem& p, const double* x, double* hess, double* grad) {
  const int n = p.n, k1 = p.k1;
  const long N = static_cast<long>(n) * k1;
  if (hess != nullptr) std::fill(hess, hess + N * N, 0.0);
  point pt;
  for (int j = 0; j < n; j++) {
    Hessian(p, x, j, pt);
    const long base = static_cast<long>(j) * k1;
    for (int a = 0; a < k1; a++) grad[base + a] = pt.acc[a];
    if (hess == nullptr) continue;
    for (int a = 0; a < k1; a++)
      for (int b = 0; b <= a; b++) hess[(base + a) * N + base + b] = pt.dacc[a * k1 + b];
  }
  // The cross blocks, below the diagonal: every pair, whatever its weight.
  for (int k = 0; k < n; k++)
    for (int l = 0; l < k; l++) {
      double delta[DIM_MAX];
      double s = squared_gap(p, x, k, l, delta);
      if (s == 0) kernel::userror("two points coincide, cannot compute hessian");
      if (hess == nullptr) continue;
      long kl = static_cast<long>(k) * n + l;
      double r = std::sqrt(s), d = p.dist[kl], w = p.ivar[kl], t = chain(p, k, l);
      double c1 = pair_c1(p, s, r, d, w, t), c2 = pair_c2(p, s, r, d, w, t);
      for (int a = 0; a < k1; a++) {
        double* row = hess + (static_cast<long>(k) * k1 + a) * N + static_cast<long>(l) * k1;
        for (int b = 0; b < k1; b++) row[b] += -((a == b ? c1 : 0) + c2 * delta[a] * delta[b]);
      }
    }
  NBody_Cost += static_cast<double>(static_cast<long>(k1) * (k1 - 1) * n * (n - 1) / 4);
}

void ComputeNBodyBounds(NBodyProblem& p, const double* x) {
  const int n = p.n;
  double S1 = 0, S2 = 0, S3 = 0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      long ij = static_cast<long>(i) * n + j;
      double delta[DIM_MAX];
      double r = std::sqrt(squared_gap(p, x, i, j, delta));
      double m = std::max(r, p.dist[ij]);
      S1 += r * m * p.ivar[ij];
      if (m > 0) S2 += 1 / (r * r * r * r);
      S3 += r;
    }
  double t = (2 * S1 + 5 * p.rho1 * S2 + p.rho2 * S3) * std::ldexp(1.0, -26) / (std::sqrt(p.k1) * p.ave_d);
  p.max_acc_cut = p.max_acc_cut == 0 ? t : 2 / (1 / t + 1 / p.max_acc_cut);
  if (p.printlevel > 2) kernel::SayOnStdout("Max partial derivative limit = %g\n", p.max_acc_cut);
}

}  // namespace algo
