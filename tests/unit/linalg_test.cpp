// Gaussian elimination, inverse and symmetric eigen-decomposition: the numeric
// cores on arrays and the built-ins on language matrices.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "interp/linalg.h"
#include "interp/matrix.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "kernel/workstore.h"
#include "kernel_env.h"

using namespace kernel;
using namespace interp;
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

TEST(Matrix, PackedForms) {
  EXPECT_TRUE(IDLENGTH(LISTtoLISTNUM(list_of({})), LISTNUM, 1));
  EXPECT_EQ(values(LISTtoLISTNUM(vec({1, 2.5}))), (std::vector<double>{1, 2.5}));
  ALGEB x = naminstall("x");
  ALGEB symbolic = list_of({MakeImm(1), x});
  EXPECT_EQ(LISTtoLISTNUM(symbolic), symbolic);
  ALGEB mixed = list_of({vec({1, 2}), list_of({x, MakeImm(3)})});
  ALGEB m = LISTtoLISTNUM(mixed);
  ASSERT_EQ(ID(m), LIST);
  EXPECT_NE(m, mixed);
  EXPECT_EQ(values(S(S(m, 1), 1)), (std::vector<double>{1, 2}));
  EXPECT_EQ(S(S(m, 1), 2), S(S(mixed, 1), 2));
  ALGEB canonical = NewMatrix(std::vector<double>{1, 2, 3, 4, 5, 6}.data(), 2, 3);
  EXPECT_EQ(LISTtoLISTNUM(canonical), canonical);
  EXPECT_EQ(values(S(S(canonical, 1), 2)), (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(matrix_values(mat({{1, 2}, {3, 4}}), 2), (std::vector<double>{1, 2, 3, 4}));
}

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
  // Back substitution keeps the 1 that a plain sum of 1 - 1e16 + 1e16 loses.
  std::vector<double> u = {1, 1, 1, 0, 1, 0, 0, 0, 1}, b = {1, 1e16, -1e16}, y(3);
  gausselimi(u.data(), b.data(), y.data(), 3);
  EXPECT_EQ(y, (std::vector<double>{1, 1e16, -1e16}));
}

TEST(GaussElim, RandomSystems) {
  for (long n : {50L, 100L}) {
    std::vector<double> a = random_matrix(n, static_cast<unsigned>(n), false);
    std::vector<double> want(static_cast<size_t>(n)), b(static_cast<size_t>(n), 0.0);
    for (long i = 0; i < n; i++) want[i] = static_cast<double>(i % 7) - 3;
    for (long i = 0; i < n; i++)
      for (long j = 0; j < n; j++) b[i] += a[i * n + j] * want[j];
    std::vector<double> x = values(GaussElim(packed(a, n), NewLISTNUM(b.data(), n)));
    for (long i = 0; i < n; i++) EXPECT_NEAR(x[i], want[i], 1e-9) << n << " " << i;
    EXPECT_FALSE(WSHeld());
  }
}

TEST(Inverse, KnownAndRandomMatrices) {
  std::vector<double> inv = matrix_values(matrix_inverse(mat({{4, 7}, {2, 6}})), 2);
  std::vector<double> want = {0.6, -0.7, -0.2, 0.4};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(inv[i], want[i], 1e-15);
  for (long n : {50L, 100L}) {
    std::vector<double> a = random_matrix(n, static_cast<unsigned>(n + 1), false);
    ALGEB r = matrix_inverse(packed(a, n));
    EXPECT_FALSE(WSHeld());
    EXPECT_LT(product_error(a, matrix_values(r, n), identity(n), n), 1e-10) << n;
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
      {"name matrix", [&] { GaussElim(x, vec({1})); }, "unable to convert to an array"},
      {"2001 rows", [&] { GaussElim(wide, vec({1})); }, "dimension too large for GaussElim"},
      {"overflow", [] { GaussElim(mat({{1e-308, 0}, {0, 1}}), vec({1e308, 1})); }, "unable to represent result"},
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
  } cases[] = {{small, 3}, {isolated, 40}, {random_matrix(50, 5, true), 50}, {random_matrix(100, 6, true), 100}};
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
