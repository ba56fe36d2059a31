// Gaussian elimination, the inverse, the symmetric eigen-decomposition
// (balancing, Householder tridiagonalisation, implicit QL, back-transformation)
// and the built-ins over them.
#include "linalg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/profile.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/workstore.h"
#include "math/matrix.h"

namespace math {

using namespace kernel;

namespace {

// The position p >= i whose row ind[p] has the largest |a[row][i]|. A later
// row replaces the choice only when strictly larger, so the first of equal
// magnitudes wins and a NaN never does; when nothing beats 0 the choice is i.
int pivot_position(const double* a, const int* ind, int i, int n) {
  int best = i;
  double bestmag = 0;
  for (int p = i; p < n; p++) {
    double mag = std::fabs(a[static_cast<long>(ind[p]) * n + i]);
    if (mag > bestmag) {
      best = p;
      bestmag = mag;
    }
  }
  return best;
}

}  // namespace

void gausselimi(double* a, double* b, double* x, int n) {
  if (n < 1 || n > INDSIZE) userror("dimension too large for GaussElim");
  // Rows stay where they are; ind maps an elimination position to its row.
  int ind[INDSIZE];
  for (int p = 0; p < n; p++) ind[p] = p;
  for (int i = 0; i < n; i++) {
    PollInterrupt();
    std::swap(ind[i], ind[pivot_position(a, ind, i, n)]);
    const double* g = a + static_cast<long>(ind[i]) * n;
    if (g[i] == 0) userror("GaussElim: matrix is singular");
    for (int p = i + 1; p < n; p++) {
      double* h = a + static_cast<long>(ind[p]) * n;
      double m = -h[i] / g[i];
      h[i] = 0;
      add_scaled_row_plain(m, g + i + 1, h + i + 1, n - i - 1);
      b[ind[p]] += m * b[ind[i]];
    }
  }
  for (int p = n - 1; p >= 0; p--) {
    const double* r = a + static_cast<long>(ind[p]) * n;
    CompensatedSum num;
    num.add(b[ind[p]]);
    for (int k = p + 1; k < n; k++) num.add(-r[k] * x[k]);
    x[p] = num.value() / r[p];
  }
}

void inversei(double* a, double* inv, int n) {
  if (n < 1 || n > INDSIZE) userror("dimension too large for matrix inverse");
  int ind[INDSIZE], ii[INDSIZE];  // position -> row and row -> position
  for (int p = 0; p < n; p++) ind[p] = ii[p] = p;
  for (int i = 0; i < n; i++) {
    PollInterrupt();
    int best = pivot_position(a, ind, i, n);
    std::swap(ind[i], ind[best]);
    ii[ind[i]] = i;
    ii[ind[best]] = best;
    const double* g = a + static_cast<long>(ind[i]) * n;
    if (g[i] == 0) userror("matrix_inverse: matrix is singular");
    for (int p = i + 1; p < n; p++) {
      double* h = a + static_cast<long>(ind[p]) * n;
      double m = -h[i] / g[i];
      h[i] = m;
      add_scaled_row_plain(m, g + i + 1, h + i + 1, n - i - 1);
    }
  }
  long sum = 0;
  for (int p = 0; p < n; p++) {
    if (ii[ind[p]] != p) terminate("assertion V failed");
    sum += ind[p];
  }
  if (sum != static_cast<long>(n) * (n - 1) / 2) terminate("assertion VI failed");

  // Column f of the inverse solves a x = e_f with the stored factors (the
  // back substitution in plain sums). All columns advance together, a row of
  // entries at a time; each entry takes the steps, in the order, that solving
  // its column alone would.
  std::vector<double> y(static_cast<size_t>(n) * n, 0.0);  // indexed by row, not position
  for (long r = 0; r < n; r++) y[r * n + r] = 1;
  for (int p = 1; p < n; p++) {
    double* yp = y.data() + static_cast<long>(ind[p]) * n;
    const double* l = a + static_cast<long>(ind[p]) * n;
    for (int i = 0; i < p; i++) add_scaled_row_plain(l[i], y.data() + static_cast<long>(ind[i]) * n, yp, n);
  }
  for (int p = n - 1; p >= 0; p--) {
    PollInterrupt();
    double* xp = inv + static_cast<long>(p) * n;
    const double* r = a + static_cast<long>(ind[p]) * n;
    std::copy(y.data() + static_cast<long>(ind[p]) * n, y.data() + static_cast<long>(ind[p] + 1) * n, xp);
    for (int k = p + 1; k < n; k++) add_scaled_row_plain(-r[k], inv + static_cast<long>(k) * n, xp, n);
    for (long f = 0; f < n; f++) xp[f] /= r[p];
  }
}

// ---- symmetric eigenproblem ----------------------------------------------------

namespace {

// Element (i, j), 1-based, of an n x n row-major array.
struct Mat1 {
  double* base;
  int n;
  double& operator()(int i, int j) const { return base[static_cast<long>(i - 1) * n + (j - 1)]; }
};

// Element (i, j), 1-based, of an n x n array held by columns. The reduction
// and the QL iteration sweep the eigenvector array down its columns; they
// work on it transposed so that each sweep runs over contiguous memory.
struct ColMat1 {
  double* base;
  int n;
  double& operator()(int i, int j) const { return base[static_cast<long>(j - 1) * n + (i - 1)]; }
};

void transpose_in_place(double* x, int n) {
  for (long i = 0; i < n; i++)
    for (long j = i + 1; j < n; j++) std::swap(x[i * n + j], x[j * n + i]);
}

}  // namespace

void evalf_EigensR_balance(int n, double* AAA, int* low, int* hi, double* d) {
  const double radix = 10, b2 = radix * radix;
  Mat1 a{AAA, n};
  int k = 1, l = n;
  // Exchanges row and column j with m (a similarity), recording j at m.
  auto exchange = [&](int j, int m) {
    d[m] = j;
    if (j == m) return;
    for (int i = 1; i <= l; i++) std::swap(a(i, j), a(i, m));
    for (int i = k; i <= n; i++) std::swap(a(j, i), a(m, i));
  };
  // Rows with no off-diagonal entry in columns 1..l isolate an eigenvalue:
  // push them down, out of the range still to be balanced.
  for (bool found = n > 0; found && l >= 1;) {
    found = false;
    for (int j = l; j >= 1; j--) {
      bool isolated = true;
      for (int i = 1; i <= l && isolated; i++) isolated = i == j || a(j, i) == 0;
      if (!isolated) continue;
      exchange(j, l);
      if (l == 1) {
        *low = k;
        *hi = l;
        return;
      }
      l--;
      found = true;
      break;
    }
  }
  // Columns likewise, pushed left.
  for (bool found = true; found;) {
    found = false;
    for (int j = k; j <= l; j++) {
      bool isolated = true;
      for (int i = k; i <= l && isolated; i++) isolated = i == j || a(i, j) == 0;
      if (!isolated) continue;
      exchange(j, k);
      k++;
      found = true;
      break;
    }
  }
  for (int i = k; i <= l; i++) d[i] = 1;
  // Scale rows and columns k..l by powers of the radix until no scaling
  // reduces a row's and column's norm by 5%.
  for (bool noconv = true; noconv;) {
    noconv = false;
    for (int i = k; i <= l; i++) {
      double c = 0, r = 0;
      for (int j = k; j <= l; j++) {
        if (j == i) continue;
        c += std::fabs(a(j, i));
        r += std::fabs(a(i, j));
      }
      // Zero norms (underflow) give nothing to scale; infinite or undefined
      // ones would keep the power searches below from ever ending.
      if (c == 0 || r == 0 || !std::isfinite(c) || !std::isfinite(r)) continue;
      double g = r / radix, f = 1, s = c + r;
      while (c < g) {
        f *= radix;
        c *= b2;
      }
      g = r * radix;
      while (c >= g) {
        f /= radix;
        c /= b2;
      }
      if ((c + r) / f >= 0.95 * s) continue;
      g = 1 / f;
      d[i] *= f;
      noconv = true;
      for (int j = k; j <= n; j++) a(i, j) *= g;
      for (int j = 1; j <= l; j++) a(j, i) *= f;
    }
  }
  *low = k;
  *hi = l;
}

void evalf_EigensR_tred2(int n, const double* AAA, double* d, double* e, double* ZZZ) {
  if (n < 1) return;
  ColMat1 z{ZZZ, n};
  auto a = [&](int i, int j) { return AAA[static_cast<long>(i - 1) * n + (j - 1)]; };
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j < i; j++) z(j, i) = 0;
    for (int j = i; j <= n; j++) z(j, i) = a(j, i);
    d[i] = a(n, i);
  }
  for (int i = n; i >= 2; i--) {
    PollInterrupt();
    int l = i - 1;
    double h = 0, scale = 0;
    if (l >= 2)
      for (int k = 1; k <= l; k++) scale += std::fabs(d[k]);
    if (l < 2 || scale == 0) {
      e[i] = d[l];
      for (int j = 1; j <= l; j++) {
        d[j] = z(l, j);
        z(i, j) = 0;
        z(j, i) = 0;
      }
    } else {
      for (int k = 1; k <= l; k++) {
        d[k] /= scale;
        h += d[k] * d[k];
      }
      double f = d[l];
      double g = f >= 0 ? -std::sqrt(h) : std::sqrt(h);
      e[i] = scale * g;
      h -= f * g;
      d[l] = f - g;
      // e := A u, then p, then q, on the leading l x l block.
      for (int j = 1; j <= l; j++) e[j] = 0;
      for (int j = 1; j <= l; j++) {
        f = d[j];
        z(j, i) = f;
        g = e[j] + z(j, j) * f;
        for (int k = j + 1; k <= l; k++) {
          g += z(k, j) * d[k];
          e[k] += z(k, j) * f;
        }
        e[j] = g;
      }
      f = 0;
      for (int j = 1; j <= l; j++) {
        e[j] /= h;
        f += e[j] * d[j];
      }
      double hh = f / (h + h);
      for (int j = 1; j <= l; j++) e[j] -= hh * d[j];
      for (int j = 1; j <= l; j++) {
        f = d[j];
        g = e[j];
        for (int k = j; k <= l; k++) z(k, j) = z(k, j) - f * e[k] - g * d[k];
        d[j] = z(l, j);
        z(i, j) = 0;
      }
    }
    d[i] = h;
  }
  // Accumulate the transformations.
  for (int i = 2; i <= n; i++) {
    int l = i - 1;
    z(n, l) = z(l, l);
    z(l, l) = 1;
    double h = d[i];
    if (h != 0) {
      for (int k = 1; k <= l; k++) d[k] = z(k, i) / h;
      for (int j = 1; j <= l; j++) {
        double g = 0;
        for (int k = 1; k <= l; k++) g += z(k, i) * z(k, j);
        for (int k = 1; k <= l; k++) z(k, j) -= g * d[k];
      }
    }
    for (int k = 1; k <= l; k++) z(k, i) = 0;
  }
  for (int i = 1; i <= n; i++) {
    d[i] = z(n, i);
    z(n, i) = 0;
  }
  z(n, n) = 1;
  e[1] = 0;
  transpose_in_place(ZZZ, n);
}

void evalf_EigensR_tql2(int n, double* d, double* e, double* ZZZ) {
  if (n <= 1) return;
  transpose_in_place(ZZZ, n);
  ColMat1 z{ZZZ, n};
  for (int i = 2; i <= n; i++) e[i - 1] = e[i];
  double f = 0, tst1 = 0;
  e[n] = 0;
  for (int l = 1; l <= n; l++) {
    PollInterrupt();
    int iter = 0;
    double h = std::fabs(d[l]) + std::fabs(e[l]);
    // An infinite tst1 would pass every convergence test below and leave
    // wrong eigenvalues; a NaN would never converge.
    if (!std::isfinite(h)) userror("unable to represent result");
    if (tst1 < h) tst1 = h;
    // The first negligible sub-diagonal element at or after l; e[n] is 0.
    int m = l;
    while (m < n && tst1 + std::fabs(e[m]) != tst1) m++;
    if (m > l) {
      do {
        if (iter == 30) userror("bad matrix condition: does not converge");
        iter++;
        int l1 = l + 1;
        double g = d[l];
        double p = (d[l1] - g) / (2 * e[l]);
        double r = std::hypot(p, 1.0);
        double pr = p + (p >= 0 ? r : -r);
        d[l] = e[l] / pr;
        d[l1] = e[l] * pr;
        double dl1 = d[l1];
        h = g - d[l];
        for (int i = l1 + 1; i <= n; i++) d[i] -= h;
        f += h;
        // QL transformation, rotating the eigenvector columns along.
        p = d[m];
        double c = 1, c2 = c, c3 = c, el1 = e[l1], s = 0, s2 = 0;
        for (int i = m - 1; i >= l; i--) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = std::hypot(p, e[i]);
          e[i + 1] = s * r;
          s = e[i] / r;
          c = p / r;
          p = c * d[i] - s * g;
          d[i + 1] = h + s * (c * g + s * d[i]);
          for (int k = 1; k <= n; k++) {
            h = z(k, i + 1);
            z(k, i + 1) = s * z(k, i) + c * h;
            z(k, i) = c * z(k, i) - s * h;
          }
        }
        p = -s * s2 * c3 * el1 * e[l] / dl1;
        e[l] = s * p;
        d[l] = c * p;
      } while (tst1 + std::fabs(e[l]) > tst1);
    }
    d[l] += f;
    e[l] = 0;
  }
  // Selection sort, ascending, moving the eigenvector columns along.
  for (int i = 1; i < n; i++) {
    int k = i;
    double p = d[i];
    for (int j = i + 1; j <= n; j++) {
      if (!(d[j] >= p)) {
        k = j;
        p = d[j];
      }
    }
    if (k == i) continue;
    d[k] = d[i];
    d[i] = p;
    for (int j = 1; j <= n; j++) std::swap(z(j, i), z(j, k));
  }
  transpose_in_place(ZZZ, n);
}

void evalf_EigensR_balback(int n, int low, int hi, const double* d, double* ZZZ) {
  Mat1 z{ZZZ, n};
  if (hi != low)
    for (int i = low; i <= hi; i++)
      for (int j = 1; j <= n; j++) z(i, j) *= d[i];
  // Undo the exchanges in the reverse of the order they were made.
  auto unswap = [&](int i) {
    int k = static_cast<int>(d[i]);
    ASSERT(k >= 1 && k <= n);
    if (k == i) return;
    for (int j = 1; j <= n; j++) std::swap(z(i, j), z(k, j));
  };
  for (int i = low - 1; i >= 1; i--) unswap(i);
  for (int i = hi + 1; i <= n; i++) unswap(i);
}

// ---- built-ins ---------------------------------------------------------------------

namespace {

// Scratch arrays of a built-in: the caller's stack buffer when it holds count
// doubles, else working storage (returned when the built-in ends or fails).
double* scratch(double* onstack, long room, long count) {
  if (count <= room) return onstack;
  return static_cast<double*>(WorkingStorage(static_cast<size_t>(count) * sizeof(double)));
}

long row_count(ALGEB x) { return LENGTH(S(x, 1)) - 1; }
long vector_length(ALGEB x) { return ID(x) == LISTNUM ? LISTNUMLEN(x) : row_count(x); }

[[noreturn]] void wrong_type(const char* procname) {
  userrorf("wrong type of parameters in call to function %s", procname);
}

// type(x, matrix(numeric)): a LIST, empty or with every row a LISTNUM, or a
// LIST of numbers, as long as the first row.
bool numeric_matrix(ALGEB x) {
  if (!is_kind(x, LIST)) return false;
  long rows = row_count(x);
  if (rows == 0) return true;
  ALGEB first = S(S(x, 1), 1);
  if (IMMINT(first) || (ID(first) != LIST && ID(first) != LISTNUM)) return false;
  long width = vector_length(first);
  for (long i = 1; i <= rows; i++) {
    ALGEB row = S(S(x, 1), i);
    if (IMMINT(row) || (ID(row) != LIST && ID(row) != LISTNUM) || vector_length(row) != width) return false;
    if (ID(row) == LISTNUM) continue;
    for (long j = 1; j <= width; j++)
      if (!numeric(S(S(row, 1), j))) return false;
  }
  return true;
}

void assign_name(ALGEB name, ALGEB value) {
  if (AssignNameHook != nullptr) AssignNameHook(name, value);
  else NAMEVALUE(name) = value;
}

}  // namespace

ALGEB GaussElim(ALGEB A, ALGEB b, const char* procname) {
  if (IMMINT(A) || (ID(A) != LIST && ID(A) != LISTNUM)) wrong_type(procname);
  long n = vector_length(A);
  if (n > INDSIZE) userror("dimension too large for GaussElim");
  if (IMMINT(b) || (ID(b) != LIST && ID(b) != LISTNUM)) userror("GaussElim: invalid rhs");
  A = LISTtoLISTNUM(A);
  b = LISTtoLISTNUM(b);
  if (ID(b) != LISTNUM) userror("GaussElim: invalid rhs");
  if (LISTNUMLEN(b) != n) userror("GaussElim: incorrect dimensions");
  prtprof(1, "GaussElim", level());

  double onstack[INSTACK * (INSTACK + 2)];
  double* a = scratch(onstack, INSTACK * (INSTACK + 2), n * (n + 2));
  double* rhs = a + n * n;
  double* x = rhs + n;
  ListToArray(A, a, n, n);
  const double* bv = LISTNUMdata(b);
  std::copy(bv, bv + n, rhs);
  gausselimi(a, rhs, x, static_cast<int>(n));
  // An overflow inside the elimination must not reach the residual test,
  // where a NaN ratio would pass.
  for (long i = 0; i < n; i++)
    if (!std::isfinite(x[i])) userror(UnableToRepresent);

  // Refuse a solution whose residual is large against the sums it came from.
  ListToArray(A, a, n, n);
  const double limit = static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n) *
                       2.220446049250313e-14;
  for (long i = 0; i < n; i++) {
    double s = 0, t = 0;
    for (long j = 0; j < n; j++) {
      s += a[i * n + j] * x[j];
      t = std::max(t, std::fabs(s));
    }
    double r = std::fabs(bv[i] - s);
    if (t != 0 && bv[i] != 0 && r / t > limit) userror("GaussElim: matrix too ill-conditioned");
  }
  ALGEB result = NewLISTNUM(x, n);
  if (n > INSTACK) WSReturn();
  prtprof(0, "GaussElim", level());
  return result;
}

ALGEB matrix_inverse(ALGEB A, const char* procname) {
  if (IMMINT(A) || (ID(A) != LIST && ID(A) != LISTNUM)) wrong_type(procname);
  long n = vector_length(A);
  if (n < 1 || n > INDSIZE) userror("dimension too large for matrix inverse");
  prtprof(1, "matrix_inverse", level());
  double onstack[2 * INSTACK * INSTACK];
  double* a = scratch(onstack, 2 * INSTACK * INSTACK, 2 * n * n);
  double* inv = a + n * n;
  ListToArray(A, a, n, n);
  inversei(a, inv, static_cast<int>(n));
  ALGEB result = NewMatrix(inv, n, n);
  if (n > INSTACK) WSReturn();
  prtprof(0, "matrix_inverse", level());
  return result;
}

ALGEB Eigenvalues(ALGEB args) {
  long nargs = LENGTH(args) - 1;
  if (nargs < 1 || nargs > 2) userror("invalid arguments");
  ALGEB A = S(args, 1);
  ALGEB name = nargs == 2 ? S(args, 2) : nullptr;
  if (!numeric_matrix(A) || (name != nullptr && (IMMINT(name) || ID(name) != NAME))) userror("invalid arguments");
  long n = row_count(A);
  if (n > MAXDIM) userror("matrix too large to be solved");
  prtprof(1, "Eigenvalues", level());
  if (n == 0) {
    if (name != nullptr) assign_name(name, NewMatrix(nullptr, 0, 0));
    prtprof(0, "Eigenvalues", level());
    return NewLISTNUM(nullptr, 0);
  }

  constexpr long room = 2 * INSTACK * INSTACK + 3 * (INSTACK + 1);
  double onstack[room];
  double* a = scratch(onstack, room, 2 * n * n + 3 * (n + 1));
  double* U = a + n * n;
  double* d = U + n * n;
  double* e = d + n + 1;
  double* scale = e + n + 1;
  ListToArray(LISTtoLISTNUM(A), a, n, n);

  for (long i = 0; i < n; i++)
    for (long j = i + 1; j < n; j++) {
      double E = a[i * n + j], F = a[j * n + i];
      if (std::fabs(E - F) > std::fabs(E) * 1e-14) {
        if (frame_printlevel() > 1) {
          kernel::SayOnStdout("[%d,%d]=%.16g, [%d,%d]=%.16g, dif=%g\n", static_cast<int>(i + 1),
                              static_cast<int>(j + 1), E, static_cast<int>(j + 1), static_cast<int>(i + 1), F, E - F);
        }
        userror("input matrix must be symmetric");
      }
    }

  int low, hi, dim = static_cast<int>(n);
  evalf_EigensR_balance(dim, a, &low, &hi, scale);
  evalf_EigensR_tred2(dim, a, d, e, U);
  evalf_EigensR_tql2(dim, d, e, U);
  ALGEB values = NewLISTNUM(d + 1, n);
  if (name != nullptr) {
    evalf_EigensR_balback(dim, low, hi, scale, U);
    ALGEB vectors = NewMatrix(U, n, n);
    if (n > INSTACK) WSReturn();
    assign_name(name, vectors);
  } else if (n > INSTACK) {
    WSReturn();
  }
  prtprof(0, "Eigenvalues", level());
  return values;
}

}  // namespace math
