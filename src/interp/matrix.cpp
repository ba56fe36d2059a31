// Conversions between language vectors and matrices and packed arrays.
#include "matrix.h"

#include <cstring>

#include "kernel/errors.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

// The EXPSEQ of a LIST's elements and their count.
inline ALGEB elements(ALGEB list) { return S(list, 1); }
// The elements sit at slots 1 to LENGTH-1 of the EXPSEQ, so the count leaves out one slot.
inline long element_count(ALGEB list) { return LENGTH(S(list, 1)) - 1; }

inline bool is_vector(ALGEB x) { return ID(x) == LIST || ID(x) == LISTNUM; }

}  // namespace

ALGEB NewLISTNUM(const double* x, long n) {
  ALGEB r = Newl1(static_cast<unsigned long>(n + 1), LISTNUM);
  // The copy is skipped when n is 0, so a null x is never read.
  if (n > 0) std::memcpy(LISTNUMdata(r), x, static_cast<size_t>(n) * sizeof(double));
  return r;
}

ALGEB NewMatrix(const double* x, long m, long n) {
  ALGEB rows = Newl1(static_cast<unsigned long>(m + 1), EXPSEQ);
  // Row i is copied from x + i*n; for example, with m = 2 and n = 3, row 2 (slot 2) takes x[3..5].
  for (long i = 0; i < m; i++) S(rows, i + 1) = NewLISTNUM(x + i * n, n);
  return New2(LIST, rows);
}

void ListToArray(ALGEB x, double* xm, long m, long n) {
  // The row count must equal m exactly; each row's length is checked against n below.
  if (ID(x) != LIST || element_count(x) != m) userror("unable to convert to an array");
  ALGEB rows = elements(x);
  for (long i = 0; i < m; i++) {
    ALGEB row = S(rows, i + 1);
    double* out = xm + i * n;
    if (ID(row) == LISTNUM) {
      if (LISTNUMLEN(row) != n) userror("unable to convert to an array");
      std::memcpy(out, LISTNUMdata(row), static_cast<size_t>(n) * sizeof(double));
    } else if (ID(row) == LIST && element_count(row) == n) {
      ALGEB entries = elements(row);
      for (long j = 0; j < n; j++) {
        ALGEB e = S(entries, j + 1);
        // Every entry of an unpacked row must be a number, whose double DBL reads.
        if (!numeric(e)) userror("unable to convert to an array");
        out[j] = DBL(e);
      }
    } else {
      userror("unable to convert to an array");
    }
  }
}

ALGEB LISTtoLISTNUM(ALGEB a) {
  if (ID(a) == LISTNUM) return a;
  ASSERT(ID(a) == LIST);
  // The stack is checked here because nested lists recurse at the conversion of each row below.
  CheckStack();
  ALGEB seq = elements(a);
  long k = element_count(a);
  bool all_numbers = true, all_packed = true, all_vectors = true;
  for (long i = 1; i <= k; i++) {
    ALGEB e = S(seq, i);
    all_numbers = all_numbers && numeric(e);
    all_packed = all_packed && ID(e) == LISTNUM;
    all_vectors = all_vectors && is_vector(e);
  }
  // This case also covers the empty list (k = 0), which becomes an empty LISTNUM.
  if (all_numbers) {
    ALGEB r = Newl1(static_cast<unsigned long>(k + 1), LISTNUM);
    double* v = LISTNUMdata(r);
    for (long i = 0; i < k; i++) v[i] = DBL(S(seq, i + 1));
    return r;
  }
  // Rows that are all packed already, or any element that is not a vector, leave the argument
  // unchanged.
  if (all_packed || !all_vectors) return a;
  ALGEB rows = Newl1(static_cast<unsigned long>(k + 1), EXPSEQ);
  // Each row converts recursively, so [[1,2],[3,4]] becomes a LIST of two LISTNUMs.
  for (long i = 1; i <= k; i++) S(rows, i) = LISTtoLISTNUM(S(seq, i));
  return New2(LIST, rows);
}

}  // namespace interp
