// Gaussian elimination, inverse and symmetric eigen-decomposition: the numeric
// cores on arrays and the built-ins on language matrices.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "kernel/workstore.h"
#include "kernel_env.h"
#include "math/linalg.h"
#include "math/matrix.h"

using namespace kernel;
using namespace math;
using testenv::error_of;

namespace {

using Rows = std::vector<std::vector<double>>;

ALGEB seq_of(const std::vector<ALGEB>& xs) {
  ALGEB t = Newl1(xs.size() + 1, EXPSEQ);
  for (size_t i = 0; i < xs.size(); i++) S(t, static_cast<long>(i) + 1) = xs[i];
  return t;
}
ALGEB list_of(const std::vector<ALGEB>& xs) { return New2(LIST, seq_of(xs)); }
ALGEB vec(const std::vector<double>& v) {
  std::vector<ALGEB> xs;
  for (double d : v) xs.push_back(NewNumber(d));
  return list_of(xs);
}
// A matrix of LIST rows.
ALGEB mat(const Rows& rows) {
  std::vector<ALGEB> xs;
  for (const auto& r : rows) xs.push_back(vec(r));
  return list_of(xs);
}
// The same n x n matrix as a canonical one, from a row-major array.
ALGEB packed(const std::vector<double>& a, long n) { return NewMatrix(a.data(), n, n); }

std::vector<double> values(ALGEB listnum) {
  EXPECT_EQ(ID(listnum), LISTNUM);
  return {LISTNUMdata(listnum), LISTNUMdata(listnum) + LISTNUMLEN(listnum)};
}
std::vector<double> matrix_values(ALGEB m, long n) {
  std::vector<double> a(static_cast<size_t>(n * n));
  ListToArray(m, a.data(), n, n);
  return a;
}

std::vector<double> random_matrix(long n, unsigned seed, bool symmetric) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> a(static_cast<size_t>(n * n));
  for (auto& x : a) x = u(gen);
  if (symmetric)
    for (long i = 0; i < n; i++)
      for (long j = 0; j < i; j++) a[i * n + j] = a[j * n + i];
  return a;
}

// Largest |(A B - C)[i][j]| for n x n arrays.
double product_error(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c,
                     long n) {
  double worst = 0;
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) {
      double s = 0;
      for (long k = 0; k < n; k++) s += a[i * n + k] * b[k * n + j];
      worst = std::max(worst, std::fabs(s - c[i * n + j]));
    }
  return worst;
}

std::vector<double> identity(long n) {
  std::vector<double> id(static_cast<size_t>(n * n), 0.0);
  for (long i = 0; i < n; i++) id[i * n + i] = 1;
  return id;
}

// Checks A V = V diag(lambda), V orthogonal and lambda ascending.
void expect_eigen_decomposition(const std::vector<double>& a, const std::vector<double>& lambda,
                                const std::vector<double>& v, long n, double tol) {
  ASSERT_EQ(static_cast<long>(lambda.size()), n);
  for (long i = 1; i < n; i++) EXPECT_LE(lambda[i - 1], lambda[i]);
  std::vector<double> vl(v);
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) vl[i * n + j] *= lambda[j];
  EXPECT_LT(product_error(a, v, vl, n), tol);
  std::vector<double> vt(static_cast<size_t>(n * n));
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) vt[j * n + i] = v[i * n + j];
  EXPECT_LT(product_error(vt, v, identity(n), n), tol);
}

ALGEB many_rows(long count, ALGEB row) { return list_of(std::vector<ALGEB>(static_cast<size_t>(count), row)); }

TEST(GaussElim, SolvesSmallSystems) {
  std::vector<double> x = values(GaussElim(mat({{2, 1}, {1, 3}}), vec({3, 5})));
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0], 0.8, 1e-15);
  EXPECT_NEAR(x[1], 1.4, 1e-15);
  // Packed rows and right side, a row exchange, and a 1 x 1 system.
  std::vector<double> a = {0, 2, 1, 1, 1, 1, 3, 0, 2};
  x = values(GaussElim(packed(a, 3), NewLISTNUM(std::vector<double>{7, 6, 9}.data(), 3)));
  ASSERT_EQ(x.size(), 3u);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(x[i], i + 1, 1e-15);
  EXPECT_EQ(values(GaussElim(mat({{4}}), vec({2}))), std::vector<double>{0.5});
}

// The back substitution of gausselimi is a compensated sum starting from
// b[r], then k = p+1 up; that of inversei is plain. Unit upper-triangular
// systems need no elimination, so the rows below decide x[0] alone: with
// every later x 1, x[0] sums b[0] and the negated entries of row 0.
TEST(GaussElim, BackSubstitutionSumOrders) {
  const std::vector<double> terms = {1.25, -0x1p+56, -0x1p-53, 0x1p+56, -0x1.4p-53};
  std::vector<double> u = identity(5), b = {terms[0], 1, 1, 1, 1}, x(5);
  for (int k = 1; k < 5; k++) u[k] = -terms[k];
  gausselimi(u.data(), b.data(), x.data(), 5);
  // Descending k would give 0x1.3fffffffffffep+0, a plain sum -0x1.4p-53.
  EXPECT_EQ(x, (std::vector<double>{0x1.3ffffffffffffp+0, 1, 1, 1, 1}));

  // Column 4 of the inverse: x[0] = 0 - (-1) - 2^-60 - 1 - 0 in plain sums
  // is 0, where a compensated sum would keep 2^-60 (so would column 3).
  std::vector<double> v = identity(5), inv(25);
  v[1] = -1, v[2] = -0x1p-60, v[3] = 1, v[7] = -1, v[13] = -1, v[19] = -1;
  inversei(v.data(), inv.data(), 5);
  std::vector<double> want = {1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(inv, want);
}

// The inverse solves all columns at once; each entry must come out as
// solving its column alone, with forward elimination and plain back
// substitution, would make it.
std::vector<double> inverse_column_by_column(std::vector<double> a, long n) {
  std::vector<int> ind(n);
  for (long p = 0; p < n; p++) ind[p] = static_cast<int>(p);
  for (long i = 0; i < n; i++) {
    long best = i;
    double mag = 0;
    for (long p = i; p < n; p++)
      if (std::fabs(a[ind[p] * n + i]) > mag) best = p, mag = std::fabs(a[ind[p] * n + i]);
    std::swap(ind[i], ind[best]);
    for (long p = i + 1; p < n; p++) {
      double m = -a[ind[p] * n + i] / a[ind[i] * n + i];
      a[ind[p] * n + i] = m;
      for (long k = i + 1; k < n; k++) a[ind[p] * n + k] += m * a[ind[i] * n + k];
    }
  }
  std::vector<double> inv(n * n), y(n), xs(n);
  for (long f = 0; f < n; f++) {
    for (long r = 0; r < n; r++) y[r] = r == f;
    for (long i = 0; i < n - 1; i++)
      for (long p = i + 1; p < n; p++) y[ind[p]] += a[ind[p] * n + i] * y[ind[i]];
    for (long p = n - 1; p >= 0; p--) {
      double s = y[ind[p]];
      for (long k = p + 1; k < n; k++) s -= a[ind[p] * n + k] * xs[k];
      xs[p] = s / a[ind[p] * n + p];
    }
    for (long p = 0; p < n; p++) inv[p * n + f] = xs[p];
  }
  return inv;
}

TEST(Inverse, MatchesTheColumnByColumnReference) {
  for (long n : {1L, 2L, 3L, 7L, 40L}) {
    std::vector<double> a = random_matrix(n, static_cast<unsigned>(n + 17), false), work = a, inv(n * n);
    inversei(work.data(), inv.data(), static_cast<int>(n));
    EXPECT_EQ(inv, inverse_column_by_column(a, n)) << n;
  }
}

// ---- residuals, normalised by n eps (and the norms that enter) -------------------

constexpr double EPS = 2.220446049250313e-16;

// The infinity norm (largest row sum) of an n x m row-major array.
double norm_inf(const std::vector<double>& a, long n, long m) {
  double worst = 0;
  for (long i = 0; i < n; i++) {
    double s = 0;
    for (long j = 0; j < m; j++) s += std::fabs(a[i * m + j]);
    worst = std::max(worst, s);
  }
  return worst;
}
// a b - c for n x n arrays, formed in long double.
std::vector<double> product_minus(const std::vector<double>& a, const std::vector<double>& b,
                                  const std::vector<double>& c, long n) {
  std::vector<double> r(n * n);
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) {
      long double s = 0;
      for (long k = 0; k < n; k++) s += static_cast<long double>(a[i * n + k]) * b[k * n + j];
      r[i * n + j] = static_cast<double>(s - c[i * n + j]);
    }
  return r;
}

struct TestMatrix {
  std::string what;
  std::vector<double> a;
  long n;
};

// Random, diagonal and tridiagonal matrices (symmetric when asked) on both
// sides of the stack and working-storage boundary.
std::vector<TestMatrix> test_matrices(bool symmetric) {
  std::vector<TestMatrix> out;
  for (long n : {1L, 2L, 3L, 4L, 5L, 70L, 71L, 300L}) {
    out.push_back({"random " + std::to_string(n), random_matrix(n, static_cast<unsigned>(n * 3 + symmetric), symmetric), n});
  }
  for (long n : {5L, 71L}) {
    std::vector<double> d(n * n, 0.0), t(n * n, 0.0);
    for (long i = 0; i < n; i++) {
      d[i * n + i] = std::pow(-1.5, static_cast<double>(i % 9));
      t[i * n + i] = 2 + std::sin(i + 1.0);
      if (i + 1 < n) t[i * n + i + 1] = t[(i + 1) * n + i] = symmetric ? -1 : -1 - 0.5 * std::cos(i + 1.0);
    }
    out.push_back({"diagonal " + std::to_string(n), d, n});
    out.push_back({"tridiagonal " + std::to_string(n), t, n});
  }
  return out;
}

TEST(LinearAlgebra, NormalisedResiduals) {
  for (const TestMatrix& m : test_matrices(false)) {
    long n = m.n;
    double na = norm_inf(m.a, n, n);
    std::vector<double> inv = matrix_values(matrix_inverse(packed(m.a, n)), n);
    EXPECT_FALSE(WSHeld());
    double ninv = norm_inf(inv, n, n);
    double r = norm_inf(product_minus(m.a, inv, identity(n), n), n, n) / (n * EPS * na * ninv);
    EXPECT_LT(r, 30) << "inverse, " << m.what;

    std::vector<double> b(n);
    for (long i = 0; i < n; i++) b[i] = std::cos(0.7 * i);
    std::vector<double> x = values(GaussElim(packed(m.a, n), NewLISTNUM(b.data(), n)));
    EXPECT_FALSE(WSHeld());
    std::vector<double> ax(n * n, 0.0), xcol(n * n, 0.0), bcol(n * n, 0.0);
    for (long i = 0; i < n; i++) xcol[i * n] = x[i], bcol[i * n] = b[i];
    double res = norm_inf(product_minus(m.a, xcol, bcol, n), n, n);
    double nx = norm_inf(xcol, n, n);
    EXPECT_LT(res / (n * EPS * na * nx), 30) << "GaussElim, " << m.what;
  }
}

// Pivoting is observable in the factors that inversei leaves in a.
TEST(Inverse, PivotChoiceKeepsTheFirstOfEqualsAndSkipsNaN) {
  std::vector<double> a = {1, 1, 1, 2}, inv(4);
  inversei(a.data(), inv.data(), 2);
  EXPECT_EQ(a, (std::vector<double>{1, 1, -1, 1}));  // row 0 stayed the pivot row
  EXPECT_EQ(inv, (std::vector<double>{2, -1, -1, 1}));
  std::vector<double> b = {std::numeric_limits<double>::quiet_NaN(), 1, 2, 3};
  inversei(b.data(), inv.data(), 2);
  EXPECT_EQ(b[2], 2);  // row 1 became the pivot row and kept its values
  EXPECT_EQ(b[3], 3);
  EXPECT_TRUE(std::isnan(b[0]));
}

// Wilkinson's matrix doubles its last column at each step of partial
// pivoting, so at n = 60 the residual is far beyond rounding.
ALGEB wilkinson(long n) {
  std::vector<double> a(static_cast<size_t>(n * n), 0.0);
  for (long i = 0; i < n; i++) {
    for (long j = 0; j < i; j++) a[i * n + j] = -1;
    a[i * n + i] = 1;
    a[i * n + n - 1] = 1;
  }
  return packed(a, n);
}

TEST(LinearAlgebra, Errors) {
  ALGEB x = naminstall("x");
  ALGEB ok = mat({{2, 1}, {1, 3}});
  ALGEB wide = many_rows(2001, vec({1}));
  std::vector<double> rhs60(60);
  for (int i = 0; i < 60; i++) rhs60[i] = std::sin(i + 1.0);
  // Elimination leaves a pivot of about 2e-316: the solution and the inverse
  // overflow, and a NaN residual ratio would pass the residual test.
  ALGEB tiny = mat({{1e-300, 1e-300}, {1e-300, 1.0000000000000002e-300}});
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"singular", [] { GaussElim(mat({{1, 2}, {2, 4}}), vec({1, 2})); }, "GaussElim: matrix is singular"},
      {"long rhs", [&] { GaussElim(ok, vec({1, 2, 3})); }, "GaussElim: incorrect dimensions"},
      {"matrix rhs", [&] { GaussElim(ok, mat({{1}, {2}})); }, "GaussElim: invalid rhs"},
      {"name rhs", [&] { GaussElim(ok, x); }, "GaussElim: invalid rhs"},
      {"empty", [] { GaussElim(list_of({}), list_of({})); }, "unable to convert to an array"},
      {"ragged", [] { GaussElim(mat({{1, 2}, {3}}), vec({1, 2})); }, "unable to convert to an array"},
      {"symbol", [&] { GaussElim(list_of({list_of({MakeImm(1), x}), vec({2, 3})}), vec({1, 2})); },
       "unable to convert to an array"},
      {"not square", [] { GaussElim(mat({{1, 2}, {3, 4}, {5, 6}}), vec({1, 2, 3})); },
       "unable to convert to an array"},
      {"name matrix", [&] { GaussElim(x, vec({1}), "g"); }, "wrong type of parameters in call to function g"},
      {"number matrix", [] { GaussElim(MakeImm(1), vec({1})); },
       "wrong type of parameters in call to function GaussElim"},
      {"2001 rows", [&] { GaussElim(wide, vec({1})); }, "dimension too large for GaussElim"},
      {"overflow", [] { GaussElim(mat({{1e-308, 0}, {0, 1}}), vec({1e308, 1})); }, "unable to represent result"},
      {"nearly singular", [&] { GaussElim(tiny, vec({1, 2})); }, "unable to represent result"},
      {"inverse nearly singular", [&] { matrix_inverse(tiny); }, "unable to represent result"},
      {"inverse number", [] { matrix_inverse(MakeImm(2), "mi"); }, "wrong type of parameters in call to function mi"},
      {"ill-conditioned", [&] { GaussElim(wilkinson(60), NewLISTNUM(rhs60.data(), 60)); },
       "GaussElim: matrix too ill-conditioned"},
      {"solver n 0", [] { gausselimi(nullptr, nullptr, nullptr, 0); }, "dimension too large for GaussElim"},
      {"inverse empty", [] { matrix_inverse(list_of({})); }, "dimension too large for matrix inverse"},
      {"inverse 2001", [&] { matrix_inverse(wide); }, "dimension too large for matrix inverse"},
      {"inverse singular", [] { matrix_inverse(mat({{1, 2}, {2, 4}})); }, "matrix_inverse: matrix is singular"},
      {"inverse not square", [] { matrix_inverse(mat({{1, 2}})); }, "unable to convert to an array"},
      {"inverse vector", [] { matrix_inverse(NewLISTNUM(std::vector<double>{1}.data(), 1)); },
       "unable to convert to an array"},
      {"eigen no args", [] { Eigenvalues(seq_of({})); }, "invalid arguments"},
      {"eigen number name", [&] { Eigenvalues(seq_of({ok, MakeImm(3)})); }, "invalid arguments"},
      {"eigen three args", [&] { Eigenvalues(seq_of({ok, x, x})); }, "invalid arguments"},
      {"eigen vector", [] { Eigenvalues(seq_of({vec({1, 2})})); }, "invalid arguments"},
      {"eigen symbol", [&] { Eigenvalues(seq_of({list_of({list_of({MakeImm(1), x}), vec({2, 3})})})); },
       "invalid arguments"},
      {"eigen ragged", [] { Eigenvalues(seq_of({mat({{1, 2}, {3}})})); }, "invalid arguments"},
      {"eigen number", [] { Eigenvalues(seq_of({MakeImm(1)})); }, "invalid arguments"},
      {"eigen not square", [] { Eigenvalues(seq_of({mat({{1, 2}})})); }, "unable to convert to an array"},
      {"eigen asymmetric", [] { Eigenvalues(seq_of({mat({{1, 1}, {1 + 1e-12, 1}})})); },
       "input matrix must be symmetric"},
      {"eigen 2001", [&] { Eigenvalues(seq_of({wide})); }, "matrix too large to be solved"},
      {"eigen overflow", [] { Eigenvalues(seq_of({mat({{1.5e308, 1.5e308}, {1.5e308, 1.5e308}})})); },
       "unable to represent result"},
      {"eigen overflow inside", [] { Eigenvalues(seq_of({mat({{1e308, 1e308}, {1e308, -1e308}})})); },
       "unable to represent result"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.call), c.message) << c.what;
    EXPECT_FALSE(WSHeld()) << c.what;
  }
}

TEST(LinearAlgebra, LargeSingularMatrixReturnsWorkingStorage) {
  std::vector<double> a = random_matrix(80, 3, false);
  for (long j = 0; j < 80; j++) a[79 * 80 + j] = a[j];  // last row repeats the first
  EXPECT_EQ(error_of([&] { matrix_inverse(packed(a, 80)); }), "matrix_inverse: matrix is singular");
  EXPECT_FALSE(WSHeld());
}

TEST(Eigenvalues, TwoByTwoWithVectors) {
  ALGEB v = naminstall("eigenvectors_2x2");
  std::vector<double> lambda = values(Eigenvalues(seq_of({mat({{2, 1}, {1, 2}}), v})));
  ASSERT_EQ(lambda.size(), 2u);
  EXPECT_NEAR(lambda[0], 1, 1e-15);
  EXPECT_NEAR(lambda[1], 3, 1e-15);
  std::vector<double> u = matrix_values(NAMEVALUE(v), 2);
  const double h = std::sqrt(0.5);
  EXPECT_NEAR(std::fabs(u[0]), h, 1e-15);  // column 0: (1, -1)/sqrt 2 up to sign
  EXPECT_NEAR(u[2], -u[0], 1e-15);
  EXPECT_NEAR(std::fabs(u[1]), h, 1e-15);  // column 1: (1, 1)/sqrt 2 up to sign
  EXPECT_NEAR(u[3], u[1], 1e-15);
}

TEST(Eigenvalues, EmptyMatrix) {
  ALGEB v = naminstall("eigenvectors_empty");
  ALGEB r = Eigenvalues(seq_of({list_of({}), v}));
  EXPECT_TRUE(IDLENGTH(r, LISTNUM, 1));
  ASSERT_EQ(ID(NAMEVALUE(v)), LIST);
  EXPECT_TRUE(ISNULL(S(NAMEVALUE(v), 1)));
}

// Rows with no off-diagonal entries are permuted out by the balancing, so
// the eigenvectors come back only through the back-transformation.
TEST(Eigenvalues, IsolatedRowsAndRandomSymmetricMatrices) {
  std::vector<double> small = {2, 0, 1, 0, 5, 0, 1, 0, 2};
  std::vector<double> isolated = random_matrix(40, 7, true);
  for (long r : {0L, 13L, 39L})
    for (long j = 0; j < 40; j++)
      if (j != r) isolated[r * 40 + j] = isolated[j * 40 + r] = 0;
  struct Case {
    std::vector<double> a;
    long n;
  } cases[] = {{small, 3}, {isolated, 40}};
  for (const Case& c : cases) {
    ALGEB v = naminstall("eigenvectors");
    std::vector<double> lambda = values(Eigenvalues(seq_of({packed(c.a, c.n), v})));
    EXPECT_FALSE(WSHeld());
    expect_eigen_decomposition(c.a, lambda, matrix_values(NAMEVALUE(v), c.n), c.n, 1e-12 * c.n);
  }
  std::vector<double> lambda = values(Eigenvalues(seq_of({packed(small, 3)})));
  EXPECT_NEAR(lambda[0], 1, 1e-15);
  EXPECT_NEAR(lambda[1], 3, 1e-15);
  EXPECT_NEAR(lambda[2], 5, 1e-15);
}

// ||A V - V diag(lambda)|| / (n eps ||A||) and ||V^T V - I|| / (n eps).
TEST(Eigenvalues, NormalisedResiduals) {
  for (const TestMatrix& m : test_matrices(true)) {
    long n = m.n;
    ALGEB v = naminstall("eigenvectors");
    std::vector<double> lambda = values(Eigenvalues(seq_of({packed(m.a, n), v})));
    EXPECT_FALSE(WSHeld());
    std::vector<double> u = matrix_values(NAMEVALUE(v), n), ul(u), ut(n * n);
    for (long i = 0; i < n; i++)
      for (long j = 0; j < n; j++) ul[i * n + j] *= lambda[j], ut[j * n + i] = u[i * n + j];
    for (long i = 1; i < n; i++) EXPECT_LE(lambda[i - 1], lambda[i]) << m.what;
    double na = std::max(norm_inf(m.a, n, n), 1e-300);
    EXPECT_LT(norm_inf(product_minus(m.a, u, ul, n), n, n) / (n * EPS * na), 30) << m.what;
    EXPECT_LT(norm_inf(product_minus(ut, u, identity(n), n), n, n) / (n * EPS), 30) << m.what;
  }
}

// The name is assigned through the ordinary assignment: what it refuses
// leaves the name as it was.
ALGEB assigned_name, assigned_value;
void refuse_name(ALGEB name, ALGEB) { userror2(name, "can only be assigned a database"); }
void record_assignment(ALGEB name, ALGEB value) { assigned_name = name, assigned_value = value; }

TEST(Eigenvalues, AssignsThroughTheAssignmentHook) {
  ALGEB db = naminstall("DBlike");
  NAMEVALUE(db) = MakeImm(7);
  AssignNameHook = refuse_name;
  EXPECT_EQ(error_of([&] { Eigenvalues(seq_of({mat({{2, 1}, {1, 2}}), db})); }), "can only be assigned a database");
  EXPECT_EQ(NAMEVALUE(db), MakeImm(7));
  AssignNameHook = record_assignment;
  Eigenvalues(seq_of({mat({{2, 0}, {0, 3}}), db}));
  AssignNameHook = nullptr;
  EXPECT_EQ(assigned_name, db);
  EXPECT_EQ(matrix_values(assigned_value, 2), (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(NAMEVALUE(db), MakeImm(7));
}

TEST(Eigenvalues, AsymmetryIsReportedAtPrintlevelTwo) {
  ALGEB saved = TopLevelStack[ENVprintlevel];
  TopLevelStack[ENVprintlevel] = A(2);
  testing::internal::CaptureStdout();
  std::string err = error_of([] { Eigenvalues(seq_of({mat({{1, 1, 0}, {1, 1, 0.5}, {0, 0.25, 1}})})); });
  std::string out = testing::internal::GetCapturedStdout();
  TopLevelStack[ENVprintlevel] = saved;
  EXPECT_EQ(err, "input matrix must be symmetric");
  EXPECT_EQ(out, "[2,3]=0.5, [3,2]=0.25, dif=0.25\n");
}

// The core routines on a general matrix: the balanced matrix is D^-1 A D
// for D the recorded powers of ten.
TEST(Balance, ScalesByPowersOfTen) {
  const int n = 3;
  std::vector<double> a = {1, 1e4, 1, 1e-4, 2, 1e-4, 1, 1e4, 3}, b = a, d(n + 1);
  int low = 0, hi = 0;
  evalf_EigensR_balance(n, b.data(), &low, &hi, d.data());
  EXPECT_EQ(low, 1);
  EXPECT_EQ(hi, 3);
  bool scaled = false;
  for (int i = 1; i <= n; i++) {
    double e = std::log10(d[i]);
    EXPECT_NEAR(e, std::round(e), 1e-12) << d[i];
    scaled = scaled || d[i] != 1;
  }
  EXPECT_TRUE(scaled);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) EXPECT_NEAR(b[i * n + j], a[i * n + j] * d[j + 1] / d[i + 1], 1e-12 * std::fabs(b[i * n + j]));
}

// Rows and columns that isolate eigenvalues are permuted out of low..hi;
// balback applied to I gives the T with A T = T B for the balanced B.
TEST(Balance, PermutationsAreUndoneByTheBackTransformation) {
  const int n = 6;
  // A permuted upper-triangular matrix around a full 2 x 2 block with a
  // badly scaled coupling.
  const int perm[n] = {3, 0, 5, 1, 4, 2};
  double u[n][n] = {{1, 2, 3, 4, 5, 6}, {0, 2, 7, 8, 9, 1}, {0, 0, 3, 1e3, 2, 3},
                    {0, 0, 1e-3, 4, 5, 6}, {0, 0, 0, 0, 5, 7}, {0, 0, 0, 0, 0, 6}};
  std::vector<double> a(n * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[perm[i] * n + perm[j]] = u[i][j];
  std::vector<double> b = a, d(n + 1), t = identity(n);
  int low = 0, hi = 0;
  evalf_EigensR_balance(n, b.data(), &low, &hi, d.data());
  EXPECT_GT(low, 1);
  EXPECT_LT(hi, n);
  evalf_EigensR_balback(n, low, hi, d.data(), t.data());
  std::vector<double> tb(n * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int k = 0; k < n; k++) tb[i * n + j] += t[i * n + k] * b[k * n + j];
  EXPECT_LT(product_error(a, t, tb, n), 1e-9);
}

TEST(Balance, EndsOnInfiniteEntries) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> a = {1, inf, 2, inf, 1, 3, 2, 3, 1}, d(4);
  int low = 0, hi = 0;
  evalf_EigensR_balance(3, a.data(), &low, &hi, d.data());
  EXPECT_EQ(low, 1);
  EXPECT_EQ(hi, 3);
}

}  // namespace
