// Vectors and matrices as language values, their packed form, and the matrix
// arithmetic the rest of the system calls.
//
// A vector is a LIST of numbers or a LISTNUM. A matrix is a LIST of rows, each
// row a vector; the column count is read from the first row. A row holding a
// non-numeric entry stays a LIST (a general, symbolic matrix). Routines that
// compute a numeric matrix return it canonically: a fresh LIST of LISTNUM rows.
// Their inputs are never changed, and no LISTNUM they make holds an infinity
// or a NaN ("unable to represent result").
//
// Computing routines work on row-major arrays of doubles, element (i, j) of an
// m x n matrix at i*n + j. Their scratch memory comes from working storage or
// from RAII buffers, so an error anywhere releases it.
//
// Summation orders are part of the contract (Dayhoff matrices built through
// mexp and mmul are compared exactly): every sum of products is compensated
// (two-sum with a magnitude test) except the Taylor terms of mexp, which are
// plain sums; the order of the terms is stated with each routine.
#pragma once

#include <cmath>

#include "kernel/object.h"

namespace math {

constexpr const char* UnableToRepresent = "unable to represent result";

// Compensated running sum: s carries the rounded sum, c the error lost on the
// way (two-sum with a magnitude test). The value is s + c.
struct CompensatedSum {
  double s = 0, c = 0;
  void add(double t) {
    double u = s + t;
    c += std::fabs(s) > std::fabs(t) ? t - (u - s) : s - (u - t);
    s = u;
  }
  double value() const { return s + c; }
};

// ---- what this module needs of the evaluator ----------------------------------
// Each hook is null until the evaluator installs it; the fallback is stated.

// The method of `fn` (the type name plus or times) for the class of a, else of
// b, applied to (a, b); null when neither class has one.
// Null hook: no class has a method.
extern kernel::ALGEB (*BinaryPolymorphicHook)(kernel::ALGEB fn, kernel::ALGEB a, kernel::ALGEB b);
// The numeric evaluator's sum of t[1 .. lt-1], each a number or a NaN-boxed
// object (evaldSUM).
// Null hook: numbers add by the two-sum rule and objects combine through
// BinaryPolymorphicHook with plus, left to right.
extern double (*evaldSUMHook)(double* t, long lt);
// The ordinary assignment name := value, silent, with every check the
// assignment statement makes (protected names, DB only a database, ...).
// Null hook: the name's value slot is set directly.
extern void (*AssignNameHook)(kernel::ALGEB name, kernel::ALGEB value);

// ---- conversions -----------------------------------------------------------------

// A new LISTNUM holding the n doubles at x (x may be null when n is 0).
// A non-finite value is the error "unable to represent result".
kernel::ALGEB NewLISTNUM(const double* x, long n);
// A new canonical matrix of m LISTNUM rows of n doubles, row i from x[i*n ..].
// A non-finite entry is the error "unable to represent result".
kernel::ALGEB NewMatrix(const double* x, long m, long n);
// Copies the m x n matrix x into xm, row by row. x must be a LIST of exactly m
// rows, each a LISTNUM of n doubles or a LIST of n numbers; anything else is
// the error "unable to convert to an array".
void ListToArray(kernel::ALGEB x, double* xm, long m, long n);
// The packed form of a LIST or LISTNUM: a LISTNUM unchanged; a list of numbers
// (the empty list included) as a new LISTNUM; a list of LISTNUMs unchanged; a
// list of vectors (some LIST) as a new LIST of converted rows; any other list
// unchanged. Any other argument is an internal error: callers check the kind.
kernel::ALGEB LISTtoLISTNUM(kernel::ALGEB a);
// The column count of a matrix, read from its first row: the length of a
// LIST or LISTNUM first row, 0 for anything else (not a LIST, empty, first
// element not a vector).
long LISTcolumns(kernel::ALGEB a);

// ---- array routines (n x n, row-major) --------------------------------------------

// A non-zero entry of the scaled matrix in the sparse exponential.
struct SparseEntry {
  double val;
  int row, col;  // 0-based
};

// CC := AA BB. CC must not alias AA or BB. Entry (i, j) is the compensated
// sum of AA[i][k] BB[k][j] for k from 0 up; for 31 <= n <= 10000 the work goes
// to mmul_inorder. A non-finite entry is "unable to represent result".
void mmul(const double* AA, const double* BB, double* CC, int n);
// As mmul, the terms taken from k = n-1 down to 0.
void mmul_inorder(const double* AA, const double* BB, double* CC, int n);
// r := exp(x2k) by scaling, Taylor series and squaring; x2k is overwritten by
// the scaled matrix, t and c are work arrays of n*n doubles. Sparse matrices
// (n > 30, at most 9 non-zero entries per row on average) go to mexp_sparse.
// Errors: "matrix too ill-conditioned" (a norm that is not a number),
// "cannot compute exp of a matrix" (scaling exponent above 1022).
void mexp(double* x2k, double* t, double* c, double* r, int n);
// The sparse form of mexp, for nonz non-zero entries and the given norm (the
// largest row sum of absolute values).
void mexp_sparse(double* x2k, double* t, double* c, double* r, int n, int nonz, double norm);
// The lower-triangular R with AA = R R^T, read from AA's upper triangle:
// 1 with R filled (upper triangle 0), 0 when a pivot is not positive. AA is
// overwritten. n <= 0 is the error "invalid arguments".
int Choleskyi(double* AA, int n, double* R);

// ---- built-ins over language values ------------------------------------------------
// procname names the procedure as called, for "wrong type of parameters in call
// to function %s" when the argument is no list of rows.

// Built-in 139: the transposed matrix. Numeric matrices give LISTNUM rows,
// general ones LIST rows. Errors: "invalid arguments to transpose" (not a
// LIST, or a row that is not a vector as long as the first),
// "transposition of higher-order matrices not implemented".
kernel::ALGEB transpose(kernel::ALGEB a);
// Built-in 140: the Cholesky factor of a symmetric positive definite matrix.
kernel::ALGEB Cholesky(kernel::ALGEB a, const char* procname = "Cholesky");
// Built-in 110 on a list: exp of a square matrix.
kernel::ALGEB maexp(kernel::ALGEB x, const char* procname = "exp");
// Built-in 111 on a list: the logarithm of a square matrix. A series that has
// not converged after MLOG_MAXTERMS terms is "Cannot compute log of matrix".
kernel::ALGEB mlog(kernel::ALGEB x, const char* procname = "ln");
constexpr int MLOG_MAXTERMS = 100000;

// ---- the numeric evaluator's array arithmetic ----------------------------------------
// Called for `+` and `*` when operands are lists. They recurse over nested
// lists under the stack guard, so a list that contains itself gives the
// stack-overflow error.

// r + s element by element. Two lists (LIST or LISTNUM, converted by
// LISTtoLISTNUM) of equal length add element-wise, recursively for LIST
// elements; two numbers add; anything else goes to polymorphic plus. Errors:
// "different length arrays in sum", "invalid terms in array sum",
// "unable to represent result".
kernel::ALGEB AddArrays(kernel::ALGEB r, kernel::ALGEB s);
// The scalar a times the vector or matrix b. a is a number or a NaN-boxed
// object; a NaN that is no box (made by arithmetic) is "unable to represent
// result". Non-numeric entries go to polymorphic times. Errors: "invalid term
// in scalar-vector product", "mixed matrix entries in product".
kernel::ALGEB mamul_sv(double a, kernel::ALGEB b);
// The product of two list operands, after the evaluator has converted LIST
// factors with LISTtoLISTNUM: vector x matrix, matrix x vector, matrix x
// matrix (row by row) or the inner product of two vectors. Returns a LISTNUM,
// a LIST, a number, or an object from polymorphic times and plus.
// Vector x numeric matrix and numeric matrix x vector are compensated sums from
// the last term to the first; the inner product of two vectors from the first.
// Errors: "unequal length vectors for inner product",
// "matrix of mixed rows", "matrix of mixed widths", "vector product contains
// extraneous terms", "unable to represent result".
kernel::ALGEB mamul_vv(kernel::ALGEB a, kernel::ALGEB b);

// s[j] += a*b[j] for j = 0 .. n-1, plainly rounded, four entries side by side
// (AVX2 when the machine has it; the same results either way).
void add_scaled_row_plain(double a, const double* b, double* s, long n);

}  // namespace math
