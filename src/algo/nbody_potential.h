// The embedding of points from a distance matrix: the problem of one call,
// the potential it minimises, its exact first and second derivatives, the
// convergence bound on the gradient and the work counter.
//
// For a pair i != j, with delta = x_i - x_j, s = |delta|^2, r = sqrt(s),
// d = dist[i][j], w = ivar[i][j] and t = rho2 for consecutive points (else 0):
//   P(i,j) = w (r - d)^2 + rho1 / s^2 + t r
// a weighted squared misfit, a repulsion that keeps points apart and a chain
// term that pulls consecutive points together. The potential is
//   E(x) = sum_{i<j} P(i,j) + alpha sum_i sum_{k2 <= d < k1} x_{i,d}^2.
// A layout x holds n*k1 doubles, point-major: coordinate d of point i at
// x[i*k1 + d]. Points are numbered from 0.
//
// Sums run in the order the formulas are written (pairs for i ascending, j
// ascending), so results and the work counter are reproducible exactly.
#pragma once

namespace algo {

constexpr int DIM_MAX = 10;  // most coordinates per point

// The problem of one embedding call. The arrays belong to the call (working
// storage); nothing here outlives it.
struct NBodyProblem {
  int n = 0;
  int k1 = 0;  // coordinates per point now; lowered to k2 once by the driver
  int k2 = 0;  // coordinates per point of the result
  const double* dist = nullptr;  // n x n target distances, row-major
  const double* ivar = nullptr;  // n x n weights: 1/variance, 0 for no information
  double rho1 = 0;               // repulsion coefficient
  double rho2 = 0;               // chain coefficient
  double alpha = 0;              // penalty on the coordinates k2 .. k1-1
  double ave_d = 0;              // mean target distance over the weighted pairs
  double max_acc_cut = 0;        // gradient size that counts as converged
  long printlevel = 1;           // diagnostics are printed above fixed thresholds
  // Scratch of the whole-layout moves: a saved layout of a trial move and the
  // Newton direction (n*k1 each), and the gradient (n*k1) and Hessian
  // ((n*k1)^2) of the global Newton step, reserved when that step first runs.
  double* x2 = nullptr;
  double* x4 = nullptr;
  double* gradient = nullptr;
  double* hessian = nullptr;
};

// Work counter: a model of the work done, each routine adding a fixed formula.
// 0 at program start and never reset, so it accumulates over all calls.
extern double NBody_Cost;

// The derivatives of the potential with respect to one point.
struct point {
  double en;                         // the point's share of the potential
  double acc[DIM_MAX];               // gradient over its k1 coordinates
  double dacc[DIM_MAX * DIM_MAX];    // k1 x k1 second derivatives, row length k1, lower triangle
};

// E(x). Skips pairs of weight 0 when rho1 is 0, unless they are consecutive
// and rho2 is not 0. Adds n(n-1)/2 to the counter.
double TotEnergy(const NBodyProblem& p, const double* x);
// The part of E(x) that involves point i: differences of it equal
// differences of E when point i alone moves. Adds n to the counter.
double TotEnergyOne(const NBodyProblem& p, const double* x, int i);
// pt.en (as TotEnergyOne) and pt.acc for point i. Adds 0.3 k1 n + n.
// Two coincident points of a pair it uses: "Gradient: s==0".
void Gradient(const NBodyProblem& p, const double* x, int i, point& pt);
// As Gradient, and the lower triangle of pt.dacc. Adds k1 n (1 + 0.3 k1).
// Two coincident points: "Hessian: s==0".
void Hessian(const NBodyProblem& p, const double* x, int i, point& pt);
// The lower triangle of the whole (n k1) x (n k1) Hessian into hess (upper
// triangle 0) and the gradient into grad. Adds k1 (k1-1) n (n-1) / 4 besides
// its n calls of Hessian. Any two coincident points: "two points coincide,
// cannot compute hessian". With hess null it makes every check and count and
// fills only grad (for a system too large to solve).
void HessianAll(const NBodyProblem& p, const double* x, double* hess, double* grad);
// Recomputes p.max_acc_cut from the layout: the first time (when it is 0)
// the bound itself, afterwards the harmonic mean with the previous one.
void ComputeNBodyBounds(NBodyProblem& p, const double* x);

}  // namespace algo
