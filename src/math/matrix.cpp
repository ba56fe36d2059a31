// Conversions between language vectors and matrices and packed arrays, the
// array routines (products, exponential, logarithm, Cholesky) and the array
// arithmetic of the numeric evaluator.
#include "matrix.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/names.h"
#include "kernel/profile.h"
#include "kernel/session.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "kernel/workstore.h"

namespace math {

using namespace kernel;

ALGEB (*BinaryPolymorphicHook)(ALGEB fn, ALGEB a, ALGEB b) = nullptr;
double (*evaldSUMHook)(double* t, long lt) = nullptr;
void (*AssignNameHook)(ALGEB name, ALGEB value) = nullptr;

namespace {

constexpr double EPS = 2.220446049250313e-16;  // 2^-52

// The EXPSEQ of a LIST's elements, their count, and element i (0-based).
inline ALGEB elements(ALGEB list) { return S(list, 1); }
inline long element_count(ALGEB list) { return LENGTH(S(list, 1)) - 1; }
inline ALGEB element(ALGEB list, long i) { return S(S(list, 1), i + 1); }

// Elements of a LIST or doubles of a LISTNUM.
inline long vector_length(ALGEB x) { return ID(x) == LISTNUM ? LISTNUMLEN(x) : element_count(x); }
// Element i of a vector as a value (a packed double made a number).
inline ALGEB vector_entry(ALGEB x, long i) {
  return ID(x) == LISTNUM ? NewNumber(LISTNUMdata(x)[i]) : element(x, i);
}

[[noreturn]] void wrong_type(const char* procname) {
  userrorf("wrong type of parameters in call to function %s", procname);
}

bool all_finite(const double* x, long count) {
  for (long i = 0; i < count; i++)
    if (!std::isfinite(x[i])) return false;
  return true;
}

void require_finite(const double* x, long count) {
  if (!all_finite(x, count)) userror(UnableToRepresent);
}

// The object boxed in d. Only a true box passes: sign 0, exponent and quiet
// bit set, a payload that is an 8-aligned reference below 2^47. Any other NaN
// was made by arithmetic (x86's default NaN has the sign set) and is refused;
// so is NaNerror, which never reaches array arithmetic.
ALGEB boxed_object(double d) {
  uint64_t bits = double_bits(d);
  uint64_t payload = bits & 0x0007ffffffffffffULL;
  if ((bits >> 51) != 0xfffULL || payload == 0 || (payload & 7) != 0 || payload >= (1ULL << 47))
    userror(UnableToRepresent);
  return NaNtoALGEB(d);
}

// ---- polymorphic operations ---------------------------------------------------------

// fn's method on (a, b), or null when neither class has one.
ALGEB polymorphic(TypeName fn, ALGEB a, ALGEB b) {
  return BinaryPolymorphicHook == nullptr ? nullptr : BinaryPolymorphicHook(tyname[fn], a, b);
}

ALGEB plus_or_fail(ALGEB a, ALGEB b) {
  ALGEB r = polymorphic(ININplus, a, b);
  if (r == nullptr) userror2(a, "unevaluated terms in sum or polymorphic plus not defined");
  return r;
}

// Stand-in for the evaluator's sum of numbers and boxes, left to right.
double sum_without_evaluator(const double* t, long lt) {
  CompensatedSum num;
  ALGEB obj = nullptr;
  for (long i = 1; i < lt; i++) {
    ALGEB term = NaN(t[i]) ? boxed_object(t[i]) : nullptr;
    if (obj == nullptr && term == nullptr) {
      num.add(t[i]);
      continue;
    }
    if (term == nullptr) term = NewNumber(t[i]);
    if (obj != nullptr) obj = plus_or_fail(obj, term);
    else obj = num.value() == 0 ? term : plus_or_fail(NewNumber(num.value()), term);
    if (numeric(obj)) {
      num = CompensatedSum{};
      num.add(DBL(obj));
      obj = nullptr;
    }
  }
  return obj == nullptr ? num.value() : MakeNaN(obj);
}

double evaldSUM(double* t, long lt) {
  return evaldSUMHook != nullptr ? evaldSUMHook(t, lt) : sum_without_evaluator(t, lt);
}

// A double from the evaluator's sum as a value.
ALGEB sum_value(double d) { return NaN(d) ? boxed_object(d) : NewNumber(d); }

// ---- compensated row kernel ---------------------------------------------------------

using v4d = double __attribute__((vector_size(32)));
using v4l = long __attribute__((vector_size(32)));
constexpr long SIGNLESS = 0x7fffffffffffffffL;

// The row kernels are built twice, for AVX2 and for the x86-64 baseline, from
// the same source and chosen when the program loads: the same IEEE operations
// in the same order either way (no FMA), so the results are identical.
#define ROW_KERNEL __attribute__((target_clones("avx2", "default")))

// Adds a*b[j] to the compensated sums (s[j], c[j]) for j = 0 .. n-1. Each
// entry gets exactly the scalar two-sum steps; four independent entries run
// side by side.
ROW_KERNEL void add_scaled_row(double a, const double* b, double* s, double* c, long n) {
  long j = 0;
  for (; j + 4 <= n; j += 4) {
    v4d sv, cv, bv;
    std::memcpy(&sv, s + j, sizeof sv);
    std::memcpy(&cv, c + j, sizeof cv);
    std::memcpy(&bv, b + j, sizeof bv);
    v4d t = a * bv;
    v4d u = sv + t;
    v4l bigger = reinterpret_cast<v4d>(reinterpret_cast<v4l>(sv) & SIGNLESS) >
                 reinterpret_cast<v4d>(reinterpret_cast<v4l>(t) & SIGNLESS);
    cv += bigger ? t - (u - sv) : sv - (u - t);
    std::memcpy(s + j, &u, sizeof u);
    std::memcpy(c + j, &cv, sizeof cv);
  }
  for (; j < n; j++) {
    CompensatedSum e{s[j], c[j]};
    e.add(a * b[j]);
    s[j] = e.s;
    c[j] = e.c;
  }
}


// CC := AA BB with compensated sums over k ascending or descending.
void compensated_product(const double* AA, const double* BB, double* CC, int n, bool descending) {
  std::vector<double> corr(static_cast<size_t>(n));
  for (long i = 0; i < n; i++) {
    PollInterrupt();
    double* s = CC + i * n;
    std::fill(s, s + n, 0.0);
    std::fill(corr.begin(), corr.end(), 0.0);
    const double* a = AA + i * n;
    if (descending)
      for (long k = n - 1; k >= 0; k--) add_scaled_row(a[k], BB + k * n, s, corr.data(), n);
    else
      for (long k = 0; k < n; k++) add_scaled_row(a[k], BB + k * n, s, corr.data(), n);
    for (long j = 0; j < n; j++) s[j] += corr[j];
    require_finite(s, n);
  }
}

// CC := AA BB with plain sums over k ascending (the Taylor terms of mexp).
void plain_product(const double* AA, const double* BB, double* CC, int n) {
  for (long i = 0; i < n; i++) {
    double* s = CC + i * n;
    std::fill(s, s + n, 0.0);
    for (long k = 0; k < n; k++) add_scaled_row_plain(AA[i * n + k], BB + k * n, s, n);
  }
}

double largest_magnitude(const double* x, long count) {
  double m = 0;
  for (long i = 0; i < count; i++) m = std::max(m, std::fabs(x[i]));
  return m;
}

// The k with norm / 2^k small enough for the series: ilogb(scaled), at least 0.
int scaling_exponent(double scaled) {
  int k = std::ilogb(scaled);
  if (k < 0) k = 0;  // also FP_ILOGB0 for a zero norm
  if (k > 1022) userror("cannot compute exp of a matrix");
  return k;
}

void scale_down(double* x, long count, int k) {
  double f = std::ldexp(1.0, -k);
  for (long i = 0; i < count; i++) x[i] *= f;
}

// r holds exp(S) - I for the scaled S; squares it k times into exp(2^k S).
// While r is still exp(.) - I a step is r := 2r + r r; once a diagonal entry
// passes 0.5 in magnitude the identity is added and steps are plain r := r r.
void square_back(double* r, double* c, int n, int k) {
  long nn = static_cast<long>(n) * n;
  bool identity_added = false;
  auto add_identity = [&] {
    for (long i = 0; i < n; i++) r[i * n + i] += 1;
    identity_added = true;
  };
  for (int step = 0; step < k; step++) {
    mmul(r, r, c, n);
    if (identity_added) {
      std::copy(c, c + nn, r);
      continue;
    }
    for (long i = 0; i < nn; i++) r[i] = 2 * r[i] + c[i];
    for (long i = 0; i < n; i++)
      if (std::fabs(r[i * n + i]) > 0.5) {
        add_identity();
        break;
      }
  }
  if (!identity_added) add_identity();
}

// x is a LIST of n rows, each a vector of n entries. Checked before n*n
// doubles of working storage are taken, so that the storage asked for stays
// in proportion to the matrix given.
void require_square_shape(ALGEB x, long n) {
  if (IMMINT(x) || ID(x) != LIST || element_count(x) != n) userror("unable to convert to an array");
  for (long i = 0; i < n; i++) {
    ALGEB row = element(x, i);
    if (!is_vector(row) || vector_length(row) != n) userror("unable to convert to an array");
  }
}

// Square arrays for maexp and mlog: the row count of a LIST (wrong type for
// anything else) and four n x n blocks of working storage, the first filled.
long square_array_argument(ALGEB x, const char* procname, double*& xm) {
  if (IMMINT(x) || ID(x) != LIST) wrong_type(procname);
  long n = element_count(x);
  x = LISTtoLISTNUM(x);
  require_square_shape(x, n);
  xm = static_cast<double*>(WorkingStorage(4 * static_cast<size_t>(n) * static_cast<size_t>(n) * sizeof(double)));
  ListToArray(x, xm, n, n);
  return n;
}

}  // namespace

ROW_KERNEL void add_scaled_row_plain(double a, const double* b, double* s, long n) {
  long j = 0;
  for (; j + 4 <= n; j += 4) {
    v4d sv, bv;
    std::memcpy(&sv, s + j, sizeof sv);
    std::memcpy(&bv, b + j, sizeof bv);
    sv += a * bv;
    std::memcpy(s + j, &sv, sizeof sv);
  }
  for (; j < n; j++) s[j] += a * b[j];
}

// ---- conversions ------------------------------------------------------------------------

ALGEB NewLISTNUM(const double* x, long n) {
  require_finite(x, n);
  ALGEB r = Newl1(static_cast<unsigned long>(n + 1), LISTNUM);
  if (n > 0) std::memcpy(LISTNUMdata(r), x, static_cast<size_t>(n) * sizeof(double));
  return r;
}

ALGEB NewMatrix(const double* x, long m, long n) {
  require_finite(x, m * n);
  ALGEB rows = Newl1(static_cast<unsigned long>(m + 1), EXPSEQ);
  for (long i = 0; i < m; i++) S(rows, i + 1) = NewLISTNUM(x + i * n, n);
  return New2(LIST, rows);
}

void ListToArray(ALGEB x, double* xm, long m, long n) {
  if (IMMINT(x) || ID(x) != LIST || element_count(x) != m) userror("unable to convert to an array");
  ALGEB rows = elements(x);
  for (long i = 0; i < m; i++) {
    ALGEB row = S(rows, i + 1);
    double* out = xm + i * n;
    if (!IMMINT(row) && ID(row) == LISTNUM) {
      if (LISTNUMLEN(row) != n) userror("unable to convert to an array");
      std::memcpy(out, LISTNUMdata(row), static_cast<size_t>(n) * sizeof(double));
    } else if (!IMMINT(row) && ID(row) == LIST && element_count(row) == n) {
      ALGEB entries = elements(row);
      for (long j = 0; j < n; j++) {
        ALGEB e = S(entries, j + 1);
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
  CheckStack();
  ALGEB seq = elements(a);
  long k = element_count(a);
  bool all_numbers = true, all_packed = true, all_vectors = true;
  for (long i = 1; i <= k; i++) {
    ALGEB e = S(seq, i);
    all_numbers = all_numbers && numeric(e);
    all_packed = all_packed && !IMMINT(e) && ID(e) == LISTNUM;
    all_vectors = all_vectors && is_vector(e);
  }
  if (all_numbers) {
    ALGEB r = Newl1(static_cast<unsigned long>(k + 1), LISTNUM);
    double* v = LISTNUMdata(r);
    for (long i = 0; i < k; i++) v[i] = DBL(S(seq, i + 1));
    return r;
  }
  if (all_packed || !all_vectors) return a;
  // The list is copied only once a row changes: a value converted before
  // comes back as it is, so that converting it again at every level of a
  // deep value (a built-in mapped over nested lists) copies nothing.
  ALGEB rows = nullptr;
  for (long i = 1; i <= k; i++) {
    ALGEB row = S(seq, i);
    ALGEB packed = LISTtoLISTNUM(row);
    if (packed != row && rows == nullptr) {
      rows = Newl1(static_cast<unsigned long>(k + 1), EXPSEQ);
      for (long j = 1; j < i; j++) S(rows, j) = S(seq, j);
    }
    if (rows != nullptr) S(rows, i) = packed;
  }
  return rows == nullptr ? a : New2(LIST, rows);
}

long LISTcolumns(ALGEB a) {
  if (IMMINT(a) || ID(a) != LIST || element_count(a) < 1) return 0;
  ALGEB first = element(a, 0);
  return is_vector(first) ? vector_length(first) : 0;
}

// ---- array routines ------------------------------------------------------------------------

void mmul(const double* AA, const double* BB, double* CC, int n) {
  if (n >= 31 && n <= 10000) mmul_inorder(AA, BB, CC, n);
  else compensated_product(AA, BB, CC, n, false);
}

void mmul_inorder(const double* AA, const double* BB, double* CC, int n) {
  compensated_product(AA, BB, CC, n, true);
}

void mexp(double* x2k, double* t, double* c, double* r, int n) {
  long nn = static_cast<long>(n) * n;
  double norm = 0;
  long nonz = 0;
  for (long i = 0; i < n; i++) {
    double rowsum = 0;
    for (long j = 0; j < n; j++) {
      double v = x2k[i * n + j];
      if (v == 0) continue;
      rowsum += std::fabs(v);
      nonz++;
    }
    // A NaN row sum stays the norm: no later comparison replaces it.
    if (rowsum > norm || std::isnan(rowsum)) norm = rowsum;
  }
  if (std::isnan(norm)) userror("matrix too ill-conditioned");
  if (n > 30 && nonz <= 9L * n) {
    mexp_sparse(x2k, t, c, r, n, static_cast<int>(nonz), norm);
    return;
  }
  // After scaling the norm is below 0.01.
  int k = scaling_exponent(200 * norm);
  scale_down(x2k, nn, k);

  // Series of exp(S) - I: term m is S (term m-1) / m.
  std::copy(x2k, x2k + nn, t);
  std::fill(r, r + nn, 0.0);
  for (int m = 2;; m++) {
    PollInterrupt();
    plain_product(x2k, t, c, n);
    for (long i = 0; i < nn; i++) c[i] /= m;
    std::swap(t, c);
    for (long i = 0; i < nn; i++) r[i] += t[i];
    if (largest_magnitude(t, nn) <= (m + 1) * 0.01 * EPS) break;
  }
  for (long i = 0; i < nn; i++) r[i] += x2k[i];
  square_back(r, c, n, k);
}

void mexp_sparse(double* x2k, double* t, double* c, double* r, int n, int nonz, double norm) {
  long nn = static_cast<long>(n) * n;
  // After scaling the norm is below 2: the series runs longer but each term
  // costs n*nonz instead of n^3.
  int k = scaling_exponent(norm);
  scale_down(x2k, nn, k);
  std::vector<SparseEntry> entries;
  entries.reserve(static_cast<size_t>(nonz));
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      if (x2k[static_cast<long>(i) * n + j] != 0) entries.push_back({x2k[static_cast<long>(i) * n + j], i, j});

  std::copy(x2k, x2k + nn, t);
  std::fill(r, r + nn, 0.0);
  for (int m = 2;; m++) {
    PollInterrupt();
    for (long i = 0; i < n; i++) {
      double* crow = c + i * n;
      const double* trow = t + i * n;
      std::fill(crow, crow + n, 0.0);
      for (const SparseEntry& e : entries) crow[e.col] += trow[e.row] * e.val;
      for (long j = 0; j < n; j++) crow[j] /= m;
    }
    std::swap(t, c);
    for (long i = 0; i < nn; i++) r[i] += t[i];
    if (largest_magnitude(t, nn) <= (m + 1) * 0.1 * EPS) break;
  }
  for (long i = 0; i < nn; i++) r[i] += x2k[i];
  square_back(r, c, n, k);
}

int Choleskyi(double* AA, int n, double* R) {
  if (n <= 0) userror("invalid arguments");
  const long w = n;
  for (long i = 0; i < n; i++)
    for (long k = i + 1; k < n; k++) R[i * w + k] = 0;
  for (long p = 0; p < n; p++) {
    double pivot = AA[p * w + p];
    if (pivot <= 0) return 0;
    double rpp = R[p * w + p] = std::sqrt(pivot);
    for (long k = p + 1; k < n; k++) R[k * w + p] = AA[p * w + k] / rpp;
    for (long i = p + 1; i < n; i++)
      for (long k = i; k < n; k++) AA[i * w + k] -= R[i * w + p] * R[k * w + p];
  }
  return 1;
}

// ---- built-ins ------------------------------------------------------------------------------

ALGEB transpose(ALGEB a) {
  if (IMMINT(a) || ID(a) != LIST) userror("invalid arguments to transpose");
  long k = element_count(a);
  if (k == 0) return a;
  ALGEB first = element(a, 0);
  if (!is_vector(first)) userror("invalid arguments to transpose");
  long m = vector_length(first);
  for (long i = 1; i < k; i++) {
    ALGEB row = element(a, i);
    if (!is_vector(row) || vector_length(row) != m) userror("invalid arguments to transpose");
  }
  if (m == 0) return New2(LIST, null);

  // Bit 1: a number seen; bit 2: a vector entry seen; 3: a general matrix
  // (mixed entries, vector entries of different lengths, or other values).
  int flag = 0;
  long entry_length = -1;
  for (long i = 0; i < k && flag <= 2; i++) {
    ALGEB row = element(a, i);
    if (ID(row) == LISTNUM) {
      flag |= 1;
      continue;
    }
    for (long j = 0; j < m && flag <= 2; j++) {
      ALGEB e = element(row, j);
      if (numeric(e)) {
        flag |= 1;
      } else if (is_vector(e)) {
        flag |= 2;
        if (entry_length < 0) entry_length = vector_length(e);
        else if (entry_length != vector_length(e)) flag = 3;
      } else {
        flag = 3;
      }
    }
  }
  if (flag == 2) userror("transposition of higher-order matrices not implemented");

  if (flag <= 1) {
    std::vector<double> x(static_cast<size_t>(m * k));
    for (long i = 0; i < k; i++) {
      ALGEB row = element(a, i);
      for (long j = 0; j < m; j++)
        x[j * k + i] = ID(row) == LISTNUM ? LISTNUMdata(row)[j] : DBL(element(row, j));
    }
    return NewMatrix(x.data(), m, k);
  }
  ALGEB rows = Newl1(static_cast<unsigned long>(m + 1), EXPSEQ);
  for (long j = 0; j < m; j++) {
    ALGEB entries = Newl1(static_cast<unsigned long>(k + 1), EXPSEQ);
    for (long i = 0; i < k; i++) S(entries, i + 1) = vector_entry(element(a, i), j);
    S(rows, j + 1) = New2(LIST, entries);
  }
  return New2(LIST, rows);
}

ALGEB Cholesky(ALGEB a, const char* procname) {
  if (IMMINT(a) || ID(a) != LIST) wrong_type(procname);
  long n = element_count(a);
  if (n != LISTcolumns(a)) userror("matrix must be square");
  prtprof(1, "Cholesky", level());
  require_square_shape(a, n);
  double* AA = static_cast<double*>(WorkingStorage(2 * static_cast<size_t>(n * n) * sizeof(double)));
  double* R = AA + n * n;
  ListToArray(a, AA, n, n);
  for (long i = 0; i < n; i++)
    for (long k = i + 1; k < n; k++)
      if (!(AA[i * n + k] == AA[k * n + i])) userror("matrix is not symmetric");
  if (Choleskyi(AA, static_cast<int>(n), R) == 0) userror("matrix is not positive definite");
  ALGEB result = NewMatrix(R, n, n);
  WSReturn();
  prtprof(0, "Cholesky", level());
  return result;
}

ALGEB maexp(ALGEB x, const char* procname) {
  double* block;
  long n = square_array_argument(x, procname, block);
  long nn = n * n;
  double* r = block + 2 * nn;
  mexp(block, block + nn, block + 3 * nn, r, static_cast<int>(n));
  ALGEB result = NewMatrix(r, n, n);
  WSReturn();
  return result;
}

ALGEB mlog(ALGEB x, const char* procname) {
  double* xm;
  long n = square_array_argument(x, procname, xm);
  long nn = n * n;
  double *t = xm + nn, *r = xm + 2 * nn, *c = xm + 3 * nn;

  // Gershgorin discs: every eigenvalue lies in [-g, hi].
  double hi = 0, g = -HUGE_VAL;
  for (long i = 0; i < n; i++) {
    double d = xm[i * n + i], radius = 0;
    for (long j = 0; j < n; j++)
      if (j != i) radius += std::fabs(xm[i * n + j]);
    hi = std::max(hi, d + radius);
    g = std::max(g, radius - d);
  }
  if (hi <= g) userror("Cannot compute log of matrix");
  // Scale so that the spectrum of fac A lies around 1.
  double fac = 0;
  if (g < 0) {
    fac = 2 / (hi - g);
  } else {
    for (long i = 0; i < n; i++) {
      double d = xm[i * n + i];
      if (d > 0) fac = std::max(fac, 0.1 / d);
    }
  }

  // log(I + X) = X - X^2/2 + X^3/3 - ... for X = fac A - I, held in xm.
  for (long i = 0; i < nn; i++) xm[i] *= fac;
  for (long i = 0; i < n; i++) xm[i * n + i] -= 1;
  std::copy(xm, xm + nn, t);
  std::fill(r, r + nn, 0.0);
  for (int m = 2;; m++) {
    PollInterrupt();
    mmul(xm, t, c, static_cast<int>(n));
    for (long i = 0; i < nn; i++) {
      t[i] = -c[i];
      r[i] += -c[i] / m;
    }
    double norm = largest_magnitude(c, nn);
    if (m > 30 && norm >= 1) userror("Cannot compute log of matrix");
    if (norm <= 0.1 * EPS * (m + 1)) break;
    // Terms that stay below 1 without shrinking (X has the eigenvalue -1: A
    // is singular) would go on for ever.
    if (m >= MLOG_MAXTERMS) userror("Cannot compute log of matrix");
  }
  for (long i = 0; i < nn; i++) r[i] += xm[i];
  double lf = std::log(fac);
  for (long i = 0; i < n; i++) r[i * n + i] -= lf;
  ALGEB result = NewMatrix(r, n, n);
  WSReturn();
  return result;
}

// ---- array arithmetic of the numeric evaluator -------------------------------------------------

ALGEB AddArrays(ALGEB r, ALGEB s) {
  CheckStack();
  if (is_vector(r) && is_vector(s)) {
    r = LISTtoLISTNUM(r);
    s = LISTtoLISTNUM(s);
    long n = vector_length(r);
    if (vector_length(s) != n) userror("different length arrays in sum");
    if (ID(r) == LISTNUM && ID(s) == LISTNUM) {
      std::vector<double> sum(static_cast<size_t>(n));
      const double *x = LISTNUMdata(r), *y = LISTNUMdata(s);
      for (long i = n - 1; i >= 0; i--) sum[i] = x[i] + y[i];
      return NewLISTNUM(sum.data(), n);
    }
    // At least one side keeps non-numeric entries: element by element, the
    // LIST's element first whichever side it came from.
    ALGEB seq = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
    for (long i = 0; i < n; i++) {
      if (ID(r) == LIST && ID(s) == LIST) S(seq, i + 1) = AddArrays(element(r, i), element(s, i));
      else if (ID(r) == LIST) S(seq, i + 1) = AddArrays(element(r, i), NewNumber(LISTNUMdata(s)[i]));
      else S(seq, i + 1) = AddArrays(element(s, i), NewNumber(LISTNUMdata(r)[i]));
    }
    return New2(LIST, seq);
  }
  if (numeric(r) && numeric(s)) return NewNumber(DBL(r) + DBL(s));
  ALGEB sum = polymorphic(ININplus, r, s);
  if (sum == nullptr) userror("invalid terms in array sum");
  return sum;
}

ALGEB mamul_sv(double a, ALGEB b) {
  CheckStack();
  if (!is_vector(b)) userror("invalid term in scalar-vector product");
  if (ID(b) == LIST && element_count(b) > 0 && numeric(element(b, 0))) b = LISTtoLISTNUM(b);
  long n = vector_length(b);
  if (!NaN(a)) {
    if (ID(b) == LISTNUM) {
      std::vector<double> prod(static_cast<size_t>(n));
      const double* x = LISTNUMdata(b);
      for (long i = n - 1; i >= 0; i--) prod[i] = x[i] * a;
      return NewLISTNUM(prod.data(), n);
    }
    ALGEB seq = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
    for (long i = 0; i < n; i++) {
      ALGEB e = element(b, i);
      ALGEB p;
      if (numeric(e)) {
        p = NewNumber(DBL(e) * a);
      } else if (is_vector(e)) {
        p = mamul_sv(a, e);
      } else {
        p = polymorphic(ININtimes, NewNumber(a), e);
        if (p == nullptr) userror("mixed matrix entries in product");
      }
      S(seq, i + 1) = p;
    }
    return New2(LIST, seq);
  }
  ALGEB obj = boxed_object(a);
  ALGEB seq = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long i = 0; i < n; i++) {
    ALGEB e = vector_entry(b, i);
    ALGEB p;
    if (is_vector(e)) {
      p = mamul_sv(a, e);
    } else {
      p = polymorphic(ININtimes, obj, e);
      if (p == nullptr) userror("invalid term in scalar-vector product");
    }
    S(seq, i + 1) = p;
  }
  return New2(LIST, seq);
}

namespace {

// Case 1: packed vector a times a matrix of packed rows; entry j sums
// a[i] b[i][j] from the last i to the first.
ALGEB vector_times_numeric_matrix(ALGEB a, ALGEB b) {
  long n = LISTNUMLEN(a);
  if (element_count(b) != n) userror("unequal length vectors for inner product");
  long width = LISTNUMLEN(element(b, 0));
  for (long i = 0; i < n; i++) {
    ALGEB row = element(b, i);
    if (IMMINT(row) || ID(row) != LISTNUM) userror("matrix of mixed rows");
    if (LISTNUMLEN(row) != width) userror("matrix of mixed widths");
  }
  std::vector<double> s(static_cast<size_t>(width), 0.0), c(static_cast<size_t>(width), 0.0);
  const double* x = LISTNUMdata(a);
  for (long i = n - 1; i >= 0; i--) add_scaled_row(x[i], LISTNUMdata(element(b, i)), s.data(), c.data(), width);
  for (long j = 0; j < width; j++) s[j] += c[j];
  return NewLISTNUM(s.data(), width);
}

// Case 3: a matrix of packed rows times a packed vector; each entry sums
// from the last term to the first.
ALGEB numeric_matrix_times_vector(ALGEB a, ALGEB b) {
  long rows = element_count(a), n = LISTNUMLEN(b);
  std::vector<double> y(static_cast<size_t>(rows));
  const double* x = LISTNUMdata(b);
  for (long i = 0; i < rows; i++) {
    ALGEB row = element(a, i);
    if (IMMINT(row) || ID(row) != LISTNUM || LISTNUMLEN(row) != n)
      userror("unequal length vectors for inner product");
    const double* r = LISTNUMdata(row);
    CompensatedSum sum;
    for (long k = n - 1; k >= 0; k--) sum.add(r[k] * x[k]);
    y[i] = sum.value();
  }
  return NewLISTNUM(y.data(), rows);
}

// Every row of b a vector as long as the first: a short or long row would
// otherwise be read only up to the first row's length.
void require_even_rows(ALGEB b) {
  long width = vector_length(element(b, 0));
  for (long i = 1; i < element_count(b); i++) {
    ALGEB row = element(b, i);
    if (!is_vector(row)) userror("matrix of mixed rows");
    if (vector_length(row) != width) userror("unequal length vectors for inner product");
  }
}

// Case 5: a vector of scalars (some not numbers) times a matrix: the rows of
// b scaled by the entries of a and added, as the evaluator's sum of array
// terms would (AddArrays from the first to the last).
ALGEB general_vector_times_matrix(ALGEB a, ALGEB b) {
  long n = element_count(a);
  if (element_count(b) != n) userror("unequal length vectors for inner product");
  require_even_rows(b);
  ALGEB sum = nullptr;
  for (long i = 0; i < n; i++) {
    ALGEB e = element(a, i);
    ALGEB term = mamul_sv(numeric(e) ? DBL(e) : MakeNaN(e), element(b, i));
    sum = sum == nullptr ? term : AddArrays(sum, term);
  }
  return sum;
}

// Case 6: the inner product of two vectors. Numeric products join one
// compensated sum in order; other products go through polymorphic times and,
// when not numbers, are set aside and added by the evaluator's sum (at most
// 24 at a time, a partial sum taking the first place).
ALGEB inner_product(ALGEB a, ALGEB b) {
  if (!is_vector(a) || !is_vector(b)) userror("matrix of mixed rows");
  long n = vector_length(a);
  if (vector_length(b) != n) userror("unequal length vectors for inner product");
  if (n < 1) return MakeImm(0);
  constexpr long BATCH = 24;
  double aside[BATCH + 3];  // aside[1 ..], one more for the numeric sum
  long naside = 0;
  CompensatedSum sum;
  for (long i = 0; i < n; i++) {
    ALGEB x = ID(a) == LISTNUM ? nullptr : element(a, i);
    ALGEB y = ID(b) == LISTNUM ? nullptr : element(b, i);
    bool xnum = x == nullptr || numeric(x), ynum = y == nullptr || numeric(y);
    if (xnum && ynum) {
      sum.add((x == nullptr ? LISTNUMdata(a)[i] : DBL(x)) * (y == nullptr ? LISTNUMdata(b)[i] : DBL(y)));
      continue;
    }
    ALGEB p = polymorphic(ININtimes, x == nullptr ? NewNumber(LISTNUMdata(a)[i]) : x,
                          y == nullptr ? NewNumber(LISTNUMdata(b)[i]) : y);
    if (p == nullptr) userror("vector product contains extraneous terms");
    if (numeric(p)) {
      sum.add(DBL(p));
      continue;
    }
    aside[++naside] = MakeNaN(p);
    if (naside > BATCH) {
      aside[1] = evaldSUM(aside, naside + 1);
      naside = 1;
    }
  }
  double total = sum.value();
  if (!std::isfinite(total)) userror(UnableToRepresent);
  if (naside == 0) return NewNumber(total);
  if (total != 0) aside[++naside] = total;
  return sum_value(evaldSUM(aside, naside + 1));
}

inline bool first_is_vector(ALGEB x) { return element_count(x) > 0 && is_vector(element(x, 0)); }
inline bool first_is(ALGEB x, WORD kind) {
  return element_count(x) > 0 && !IMMINT(element(x, 0)) && ID(element(x, 0)) == kind;
}

}  // namespace

ALGEB mamul_vv(ALGEB a, ALGEB b) {
  CheckStack();
  bool a_list = !IMMINT(a) && ID(a) == LIST, b_list = !IMMINT(b) && ID(b) == LIST;
  bool a_packed = !IMMINT(a) && ID(a) == LISTNUM, b_packed = !IMMINT(b) && ID(b) == LISTNUM;
  if (a_packed && b_list && first_is(b, LISTNUM)) return vector_times_numeric_matrix(a, b);
  if (a_packed && b_list && first_is(b, LIST)) {
    require_even_rows(b);
    return mamul_vv(transpose(b), a);
  }
  if (a_list && first_is(a, LISTNUM) && b_packed) return numeric_matrix_times_vector(a, b);
  if (a_list && first_is_vector(a)) {
    // Row by row; a row that is no vector (as in [[1,2],3]) has no product.
    long rows = element_count(a);
    ALGEB seq = Newl1(static_cast<unsigned long>(rows + 1), EXPSEQ);
    for (long i = 0; i < rows; i++) {
      ALGEB row = element(a, i);
      if (!is_vector(row)) userror("matrix of mixed rows");
      S(seq, i + 1) = mamul_vv(row, b);
    }
    return New2(LIST, seq);
  }
  if (a_list && b_list && first_is_vector(b)) return general_vector_times_matrix(a, b);
  return inner_product(a, b);
}

}  // namespace math
