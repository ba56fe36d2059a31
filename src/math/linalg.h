// Dense linear algebra on row-major arrays of doubles: Gaussian elimination
// with partial pivoting, the inverse, and the eigen-decomposition of a
// symmetric matrix; and the built-ins over language matrices.
//
// The numeric cores take their arrays from the caller and use no working
// storage of their own (only index arrays on the stack and, in inversei, an
// RAII buffer), so algorithm code may call them while it holds working
// storage. Their failures are language errors. Long loops poll the interrupt.
//
// Summation orders: the back substitution of gausselimi is a compensated sum
// starting from b[r], then the terms k = p+1 .. n-1; every other sum here
// (the elimination, the back substitution of inversei, the eigen-routines)
// is plain, in the order the published algorithms give.
#pragma once

#include "kernel/object.h"

namespace math {

constexpr int INDSIZE = 2000;  // largest system the solver and the inverse take
constexpr int MAXDIM = 2000;   // largest matrix of Eigenvalues
constexpr int INSTACK = 70;    // largest matrix the built-ins keep on the stack

// Solves a x = b for the n x n array a (0-based, row-major). a and b are
// overwritten; x receives the solution.
void gausselimi(double* a, double* b, double* x, int n);
// inv := the inverse of the n x n array a; a is overwritten by its LU factors
// (the multipliers of the elimination below the diagonal, row order permuted).
void inversei(double* a, double* inv, int n);

// The eigen-routines index arrays from 1: element (i, j) of an n x n array at
// (i-1)*n + (j-1); vectors d, e and the balancing record hold n+1 doubles,
// element 0 unused.

// Balances AAA in place by a similarity transformation (radix 10): rows and
// columns that isolate eigenvalues are permuted out of low..hi, the rest
// scaled. d records the permutations outside low..hi and the scale factors
// inside.
void evalf_EigensR_balance(int n, double* AAA, int* low, int* hi, double* d);
// Householder reduction of the symmetric AAA (lower triangle read) to
// tridiagonal form: diagonal in d, sub-diagonal in e[2..n], the orthogonal
// transformation in ZZZ.
void evalf_EigensR_tred2(int n, const double* AAA, double* d, double* e, double* ZZZ);
// Eigenvalues of the tridiagonal d, e into d in ascending order by implicit QL
// with shifts; ZZZ, holding the reduction's transformation, becomes the
// eigenvectors (column j for eigenvalue j). More than 30 iterations for one
// eigenvalue is the error "bad matrix condition: does not converge"; a
// diagonal and sub-diagonal pair whose magnitudes overflow (or are undefined)
// is "unable to represent result". After an error ZZZ is undefined.
void evalf_EigensR_tql2(int n, double* d, double* e, double* ZZZ);
// Back-transforms the eigenvectors in ZZZ from the balanced matrix to the
// matrix that evalf_EigensR_balance was given.
void evalf_EigensR_balback(int n, int low, int hi, const double* d, double* ZZZ);

// Built-ins over language matrices. They keep arrays of up to INSTACK x INSTACK
// on the stack and take larger ones from working storage, which they return
// (all of it) when they end. procname names the procedure as called, for
// "wrong type of parameters in call to function %s" when A is no list.

// Built-in 123: the solution x of A x = b as a LISTNUM. Errors besides the
// solver's: "GaussElim: invalid rhs", "GaussElim: incorrect dimensions",
// "unable to convert to an array", "GaussElim: matrix too ill-conditioned"
// (residual test), "unable to represent result" (an overflowing solution).
kernel::ALGEB GaussElim(kernel::ALGEB A, kernel::ALGEB b, const char* procname = "GaussElim");
// Built-in 138: the inverse of A as a canonical matrix. Errors: "dimension
// too large for matrix inverse" (n outside 1 .. 2000, the empty list too),
// "unable to convert to an array", "matrix_inverse: matrix is singular",
// "unable to represent result" (an overflowing inverse).
kernel::ALGEB matrix_inverse(kernel::ALGEB A, const char* procname = "matrix_inverse");
// Built-in 252 on its argument sequence (A [, name]): the eigenvalues of the
// symmetric A (type matrix(numeric), |A[i][j] - A[j][i]| <= |A[i][j]| 1e-14)
// in ascending order as a LISTNUM. A name given is assigned, through the
// ordinary assignment (AssignNameHook), the matrix whose column j is the unit
// eigenvector of eigenvalue j. The name is evaluated like any argument, so it
// must be unassigned or passed through noeval; any argument of the wrong kind
// is "invalid arguments".
kernel::ALGEB Eigenvalues(kernel::ALGEB args);

}  // namespace math
