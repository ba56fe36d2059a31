// Vectors and matrices as language values, and their packed form.
//
// A vector is a LIST of numbers or a LISTNUM. A matrix is a LIST of rows, each
// row a vector; the column count is read from the first row. Routines that
// compute a numeric matrix return it canonically: a LIST of LISTNUM rows.
// Computing routines work on row-major arrays of doubles, element (i, j) of an
// m x n matrix at i*n + j.
#pragma once

#include "kernel/object.h"

namespace interp {

// A new LISTNUM holding the n doubles at x (x may be null when n is 0).
kernel::ALGEB NewLISTNUM(const double* x, long n);
// A new canonical matrix of m LISTNUM rows of n doubles, row i from x[i*n ..].
kernel::ALGEB NewMatrix(const double* x, long m, long n);
// Copies the m x n matrix x into xm, row by row. x must be a LIST of exactly m
// rows, each a LISTNUM of n doubles or a LIST of n numbers; anything else is
// the error "unable to convert to an array".
void ListToArray(kernel::ALGEB x, double* xm, long m, long n);
// The packed form of a LIST or LISTNUM: a LISTNUM for a list of numbers
// (the empty list included), a LIST of converted rows for a list of lists, the
// argument itself when nothing converts. Any other argument is an internal error.
kernel::ALGEB LISTtoLISTNUM(kernel::ALGEB a);

}  // namespace interp
