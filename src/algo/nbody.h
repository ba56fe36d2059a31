// The embedding's driver on arrays: the checks and weights of the set-up,
// the start layout, the iterations that minimise the potential in k1
// dimensions and squeeze the layout into k2, and the normal position of the
// result.
//
// Every array of the call is working storage: an error or an interrupt
// returns it all, and the caller returns it after a result.
#pragma once

#include <cfloat>

#include "algo/nbody_potential.h"

namespace algo {

// The periods of the long-range moves: every period-th iteration the layout
// is searched along its change since the last such move of that period.
constexpr int LONGR = 15;
struct LongRangePeriods {
  int count = 5;
  long period[LONGR] = {2, 5, 42, 49, 51};
};

// A coordinate of the start layout that the caller left to chance.
constexpr double UNSET = DBL_MAX;

// Steps the set-up takes once the n x n matrices are arrays: checks every
// pair (i < j, row-major) for negative or asymmetric entries, turns the
// variances `var` into the weights (1/v, 0 where v is 0) in place, sets
// p.dist, p.ivar, p.ave_d (the mean weighted distance), p.alpha and
// p.max_acc_cut (0), and raises rho1 to at least 1e-32 ave_d^4. Errors, the
// first that applies: "NBody: distances must not be negative", "NBody:
// variances must not be negative", "Distance matrix is not symmetric",
// "Variance matrix is not symmetric", and with no weighted pair "Variances
// are all zero, no distance to fit".
void NBodySetUp(NBodyProblem& p, const double* dist, double* var);

// Gives every UNSET coordinate of x (n*k1, point-major, drawn in that order)
// a uniform random value in +-sqrt(1.5/k1) ave_d.
void NBodyRandomStart(const NBodyProblem& p, double* x);

// Minimises the potential from the layout x (n*k1 doubles), then drives the
// coordinates k2 .. k1-1 to zero with a growing penalty and drops them, so
// that x ends with k2 coordinates per point (p.k1 = p.k2). Polls the
// interrupt once per iteration. Returns the number of iterations. Errors:
// "Did not converge" when OPT[1] iterations are not enough, besides those
// of the potential and the moves.
long NBodyMinimise(NBodyProblem& p, double* x, const LongRangePeriods& gap);

// Puts the n x k layout x in normal position: point 0 at the origin; when
// k < n, the layout turned so that point m (m = 1 .. k) has nonzero
// coordinates only among its first m; the largest entry of every coordinate
// positive; entries below 1e-8 of the largest set to 0.
void NBodyNormalize(double* x, int n, int k);

}  // namespace algo
