// The moves of the embedding: a line minimisation along a direction (for one
// point or the whole layout), the per-point Newton step with a Cholesky solve
// and a spectral fallback, the per-point steepest descent, one sweep over all
// points, and the Newton step over all coordinates at once.
//
// A direction holds k1 doubles (a point move) or n*k1 (a whole-layout move);
// step h moves the coordinates to x + h*direction. Point i = -1 stands for the
// whole layout.
#pragma once

#include "algo/nbody_potential.h"

namespace algo {

// The tuning table, process-wide: it keeps its values from call to call until
// NBody_Parameters replaces them.
//   0 growth of alpha per iteration      4 final-phase ramp of alpha
//   1 iterations allowed                 5 alpha grows only below this gradient
//   2 final stop, in gradient bounds     6 relative tolerance of the line search
//   3 first alpha below this gradient    7 stop factor of the point Newton step
constexpr int NOPT = 8;
extern double OPT[NOPT];

// The potential after the trial move of step h, the layout restored: point
// i's share (TotEnergyOne) for i >= 0, E itself for i = -1 (saving the layout
// in p.x2).
double BrentOneF(const NBodyProblem& p, double* x, const double* dx, int i, double h);
// Line minimisation along dx from the value fx at step 0, first trying h0,
// with at most maxiter refinement steps. When a step gives a value below fx
// it is applied to x and the result is 1; otherwise x is unchanged and the
// result 0 (also when 52 expansions in a row keep improving).
int BrentOne(const NBodyProblem& p, double* x, const double* dx, int i, double fx, double h0, int maxiter);
// BrentOne on the whole layout.
int BrentAll(const NBodyProblem& p, double* x, const double* dx, double fx, double h0, int maxiter);
// One steepest-descent line search for point i; BrentOne's result.
int SteepestDescOne(const NBodyProblem& p, double* x, int i, point& pt);
// Up to ten Newton steps for point i: 1 when the point ends converged or
// improved, 0 when the first line search already failed.
int NewtonOne(const NBodyProblem& p, double* x, int i, point& pt);
// One sweep over all points: the largest gradient component after it, or 0
// when it did not lower the potential.
double CompositionAll(const NBodyProblem& p, double* x);
// One Newton step on all coordinates: reserves p.gradient and p.hessian from
// working storage on first use. Beyond 2000 coordinates it counts the work,
// checks the points, and fails with "dimension too large for GaussElim".
void NewtonAll(NBodyProblem& p, double* x);

}  // namespace algo
