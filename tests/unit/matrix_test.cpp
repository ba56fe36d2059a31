// Vectors and matrices: conversions, transpose, Cholesky, products, the
// matrix exponential and logarithm, and the evaluator's array arithmetic.
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel/hashtab.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/workstore.h"
#include "kernel_env.h"
#include "math/matrix.h"

using namespace kernel;
using namespace math;
using testenv::error_of;

namespace {

using Rows = std::vector<std::vector<double>>;

ALGEB list_of(const std::vector<ALGEB>& xs) {
  ALGEB t = Newl1(xs.size() + 1, EXPSEQ);
  for (size_t i = 0; i < xs.size(); i++) S(t, static_cast<long>(i) + 1) = xs[i];
  return New2(LIST, t);
}
ALGEB vec(const std::vector<double>& v) {
  std::vector<ALGEB> xs;
  for (double d : v) xs.push_back(NewNumber(d));
  return list_of(xs);
}
ALGEB packed(const std::vector<double>& v) { return NewLISTNUM(v.data(), static_cast<long>(v.size())); }
// A matrix of LIST rows.
ALGEB mat(const Rows& rows) {
  std::vector<ALGEB> xs;
  for (const auto& r : rows) xs.push_back(vec(r));
  return list_of(xs);
}
ALGEB sym(const char* s) { return naminstall(s); }

long count(ALGEB list) { return LENGTH(S(list, 1)) - 1; }
ALGEB elem(ALGEB list, long i) { return S(S(list, 1), i + 1); }

std::vector<double> values(ALGEB listnum) {
  EXPECT_EQ(ID(listnum), LISTNUM);
  if (ID(listnum) != LISTNUM) return {};
  return {LISTNUMdata(listnum), LISTNUMdata(listnum) + LISTNUMLEN(listnum)};
}
// The rows of a canonical matrix.
Rows rows_of(ALGEB m) {
  EXPECT_EQ(ID(m), LIST);
  Rows r;
  for (long i = 0; i < count(m); i++) r.push_back(values(elem(m, i)));
  return r;
}
std::vector<double> array_of(ALGEB m, long n) {
  std::vector<double> a(static_cast<size_t>(n * n));
  ListToArray(m, a.data(), n, n);
  return a;
}

// Random entries of mixed sign and magnitude, so that summation order shows.
std::vector<double> random_array(long count, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> e(-40, 40);
  std::vector<double> a(static_cast<size_t>(count));
  for (auto& x : a) x = std::ldexp(u(gen), e(gen));
  return a;
}

// The scalar reference of a compensated product: entry by entry, k ascending
// or descending.
std::vector<double> reference_product(const std::vector<double>& a, const std::vector<double>& b, long n,
                                      bool descending) {
  std::vector<double> c(static_cast<size_t>(n * n));
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) {
      CompensatedSum s;
      for (long q = 0; q < n; q++) {
        long k = descending ? n - 1 - q : q;
        s.add(a[i * n + k] * b[k * n + j]);
      }
      c[i * n + j] = s.value();
    }
  return c;
}

// Five terms whose compensated sum is 1 from the first term on, 1 - 2^-53
// from the last term back, and 2^-53 or 0 as plain sums.
const std::vector<double> kOrderTerms = {0x1.4p+56, -0x1p-53, 1, -0x1.4p+56, 0x1p-53};
constexpr double kForward = 0x1p+0, kBackward = 0x1.fffffffffffffp-1;

TEST(Matrix, Conversions) {
  EXPECT_TRUE(IDLENGTH(LISTtoLISTNUM(list_of({})), LISTNUM, 1));
  EXPECT_EQ(values(LISTtoLISTNUM(vec({1, 2.5}))), (std::vector<double>{1, 2.5}));
  ALGEB symbolic = list_of({MakeImm(1), sym("x")});
  EXPECT_EQ(LISTtoLISTNUM(symbolic), symbolic);
  ALGEB mixed = list_of({vec({1, 2}), list_of({sym("x"), MakeImm(3)})});
  ALGEB m = LISTtoLISTNUM(mixed);
  ASSERT_EQ(ID(m), LIST);
  EXPECT_NE(m, mixed);
  EXPECT_EQ(values(elem(m, 0)), (std::vector<double>{1, 2}));
  EXPECT_EQ(elem(m, 1), elem(mixed, 1));
  // A converted value converts to itself: mapping a built-in over a deep
  // value converts it again at every level, which must copy nothing.
  EXPECT_EQ(LISTtoLISTNUM(m), m);
  ALGEB deep = MakeImm(0);
  for (int level = 0; level < 1000; level++) deep = list_of({deep});
  ALGEB converted = LISTtoLISTNUM(deep);
  EXPECT_NE(converted, deep);
  double before = cused;
  EXPECT_EQ(LISTtoLISTNUM(converted), converted);
  EXPECT_EQ(cused, before);
  ALGEB canonical = NewMatrix(std::vector<double>{1, 2, 3, 4, 5, 6}.data(), 2, 3);
  EXPECT_EQ(LISTtoLISTNUM(canonical), canonical);
  EXPECT_EQ(rows_of(canonical), (Rows{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(array_of(mat({{1, 2}, {3, 4}}), 2), (std::vector<double>{1, 2, 3, 4}));

  EXPECT_EQ(LISTcolumns(mat({{1, 2, 3}, {4}})), 3);
  EXPECT_EQ(LISTcolumns(canonical), 3);
  EXPECT_EQ(LISTcolumns(vec({1, 2})), 0);
  EXPECT_EQ(LISTcolumns(list_of({})), 0);
  EXPECT_EQ(LISTcolumns(MakeImm(4)), 0);

  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"short row", [] { array_of(mat({{1, 2}, {3}}), 2); }, "unable to convert to an array"},
      {"symbol", [] { array_of(list_of({vec({1, 2}), list_of({sym("x"), MakeImm(1)})}), 2); },
       "unable to convert to an array"},
      {"row count", [] { array_of(mat({{1, 2}}), 2); }, "unable to convert to an array"},
      {"number row", [] { array_of(list_of({vec({1, 2}), MakeImm(3)}), 2); }, "unable to convert to an array"},
      {"infinite matrix", [=] { NewMatrix(std::vector<double>{1, inf}.data(), 1, 2); }, UnableToRepresent},
      {"NaN vector", [] { packed({std::nan("")}); }, UnableToRepresent},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.call), c.message) << c.what;
}

TEST(Matrix, Transpose) {
  ALGEB empty = list_of({});
  EXPECT_EQ(transpose(empty), empty);
  EXPECT_EQ(rows_of(transpose(mat({{1, 2, 3}}))), (Rows{{1}, {2}, {3}}));
  EXPECT_EQ(rows_of(transpose(list_of({packed({1, 2}), vec({3, 4})}))), (Rows{{1, 3}, {2, 4}}));
  EXPECT_EQ(count(transpose(list_of({list_of({}), list_of({})}))), 0);

  // A general matrix keeps LIST rows; packed entries become numbers.
  ALGEB x = sym("x");
  ALGEB t = transpose(list_of({list_of({MakeImm(1), x}), packed({2, 3})}));
  ASSERT_EQ(count(t), 2);
  EXPECT_EQ(ID(elem(t, 0)), LIST);
  EXPECT_EQ(elem(elem(t, 0), 0), MakeImm(1));
  EXPECT_EQ(elem(elem(t, 0), 1), MakeImm(2));
  EXPECT_EQ(elem(elem(t, 1), 0), x);
  EXPECT_EQ(elem(elem(t, 1), 1), MakeImm(3));
  // Vector entries of different lengths: transposed as a general matrix.
  ALGEB a = vec({1}), b = vec({1, 2});
  t = transpose(list_of({list_of({a, b})}));
  EXPECT_EQ(elem(elem(t, 0), 0), a);
  EXPECT_EQ(elem(elem(t, 1), 0), b);

  struct Case {
    const char* what;
    ALGEB arg;
    const char* message;
  } cases[] = {
      {"not a list", MakeImm(5), "invalid arguments to transpose"},
      {"vector", vec({1, 2}), "invalid arguments to transpose"},
      {"short later row", mat({{1, 2}, {3}}), "invalid arguments to transpose"},
      {"long later row", mat({{1, 2}, {3, 4, 5}}), "invalid arguments to transpose"},
      {"number row", list_of({vec({1, 2}), MakeImm(3)}), "invalid arguments to transpose"},
      {"higher order", list_of({list_of({vec({1}), vec({2})}), list_of({vec({3}), vec({4})})}),
       "transposition of higher-order matrices not implemented"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of([&] { transpose(c.arg); }), c.message) << c.what;
}

TEST(Matrix, Cholesky) {
  Rows r = rows_of(Cholesky(mat({{4, 2}, {2, 3}})));
  EXPECT_EQ(r, (Rows{{2, 0}, {1, std::sqrt(2.0)}}));
  // R R^T = A for a larger positive definite A = B B^T + n I.
  const long n = 80;
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> b(n * n), a(n * n, 0.0);
  for (auto& x : b) x = u(gen);
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) {
      for (long k = 0; k < n; k++) a[i * n + j] += b[i * n + k] * b[j * n + k];
      if (i == j) a[i * n + j] += n;
    }
  for (long i = 0; i < n; i++)
    for (long j = 0; j < i; j++) a[i * n + j] = a[j * n + i];
  std::vector<double> R = array_of(Cholesky(NewMatrix(a.data(), n, n)), n);
  EXPECT_FALSE(WSHeld());
  double worst = 0;
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) {
      if (j > i) {
        EXPECT_EQ(R[i * n + j], 0);
      }
      double s = 0;
      for (long k = 0; k < n; k++) s += R[i * n + k] * R[j * n + k];
      worst = std::max(worst, std::fabs(s - a[i * n + j]));
    }
  EXPECT_LT(worst, 1e-12 * n);

  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"1-ulp asymmetry", [] { Cholesky(mat({{4, 2}, {std::nextafter(2.0, 3.0), 3}})); }, "matrix is not symmetric"},
      {"zero pivot", [] { Cholesky(mat({{0}})); }, "matrix is not positive definite"},
      {"indefinite", [] { Cholesky(mat({{1, 2}, {2, 1}})); }, "matrix is not positive definite"},
      {"not square", [] { Cholesky(mat({{1, 2}})); }, "matrix must be square"},
      {"vector", [] { Cholesky(vec({1})); }, "matrix must be square"},
      {"ragged", [] { Cholesky(mat({{1, 2}, {3}})); }, "unable to convert to an array"},
      {"empty", [] { Cholesky(list_of({})); }, "invalid arguments"},
      {"number", [] { Cholesky(MakeImm(5), "c"); }, "wrong type of parameters in call to function c"},
      {"packed", [] { Cholesky(packed({1})); }, "wrong type of parameters in call to function Cholesky"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.call), c.message) << c.what;
    EXPECT_FALSE(WSHeld()) << c.what;
  }
}

// Compensated sums where the contract says so, each in its order, on terms
// whose compensated sum depends on the order.
TEST(Matrix, CompensatedSumOrders) {
  for (long n : {30L, 31L}) {
    std::vector<double> a(n * n, 0.0), b(n * n, 1.0), c(n * n);
    std::copy(kOrderTerms.begin(), kOrderTerms.end(), a.begin());
    mmul(a.data(), b.data(), c.data(), static_cast<int>(n));
    for (long j = 0; j < n; j++) EXPECT_EQ(c[j], n == 30 ? kForward : kBackward) << "mmul n=" << n << " j=" << j;
  }
  std::vector<double> ones(5, 1.0);
  // Vector x numeric matrix (rows from the last up) and numeric matrix x
  // vector (terms from the last back).
  ALGEB column = list_of({packed({1, 1, 1, 1, 1, 1}), packed({1, 1, 1, 1, 1, 1}), packed({1, 1, 1, 1, 1, 1}),
                          packed({1, 1, 1, 1, 1, 1}), packed({1, 1, 1, 1, 1, 1})});
  EXPECT_EQ(values(mamul_vv(packed(kOrderTerms), column)), std::vector<double>(6, kBackward));
  EXPECT_EQ(values(mamul_vv(list_of({packed(kOrderTerms)}), packed(ones))), std::vector<double>{kBackward});
  // The inner product of two vectors, from the first term on.
  ALGEB r = mamul_vv(vec(kOrderTerms), packed(ones));
  EXPECT_EQ(DBL(r), kForward);
  EXPECT_EQ(values(mamul_vv(list_of({packed({1e16, 1, -1e16})}), packed({1, 1, 1}))), std::vector<double>{1});
}

// The vector kernels against the scalar reference, bit for bit, on both
// sides of the switch to the descending product and across vector tails.
TEST(Matrix, ProductsMatchTheScalarReference) {
  for (long n : {1L, 2L, 5L, 30L, 31L, 33L, 70L}) {
    std::vector<double> a = random_array(n * n, static_cast<unsigned>(n)), b = random_array(n * n, 99), c(n * n);
    mmul(a.data(), b.data(), c.data(), static_cast<int>(n));
    EXPECT_EQ(c, reference_product(a, b, n, n >= 31)) << n;
    mmul_inorder(a.data(), b.data(), c.data(), static_cast<int>(n));
    EXPECT_EQ(c, reference_product(a, b, n, true)) << n;
  }
  const double big = 1e200;
  std::vector<double> a = {big, 0, 0, big}, c(4);
  EXPECT_EQ(error_of([&] { mmul(a.data(), a.data(), c.data(), 2); }), UnableToRepresent);
}

TEST(Matrix, Exponential) {
  EXPECT_EQ(rows_of(maexp(mat({{0}}))), (Rows{{1}}));
  // The plain Taylor sums lose 2^-60 of the (0, 4) entry of A^2 / 2, which
  // the compensated squaring partly restores: the exact entry is 2^-61.
  std::vector<double> a(25, 0.0);
  a[1] = 1, a[2] = 0x1p-30, a[3] = -1, a[9] = 1, a[14] = 0x1p-30, a[19] = 1;
  std::vector<double> r = array_of(maexp(NewMatrix(a.data(), 5, 5)), 5);
  std::vector<double> want = {1, 1, 0x1p-30, -1, 0x1.fep-62, 0, 1, 0, 0, 1, 0, 0, 1,
                              0, 0x1p-30, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(r, want);
  EXPECT_FALSE(WSHeld());

  // A 40 x 40 diagonal matrix takes the sparse path.
  const long n = 40;
  std::vector<double> d(n * n, 0.0);
  for (long i = 0; i < n; i++) d[i * n + i] = (i - 20) / 4.0;
  std::vector<double> e = array_of(maexp(NewMatrix(d.data(), n, n)), n);
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) {
      double want = i == j ? std::exp((i - 20) / 4.0) : 0;
      EXPECT_NEAR(e[i * n + j], want, 1e-14 * want) << i << "," << j;
    }
  // exp(A) exp(-A) = I on a dense random matrix.
  std::vector<double> m = random_array(36, 5), neg(36), t(36), c(36), p(36), q(36), pq(36);
  for (auto& x : m) x = std::fmod(x, 1.0);
  for (int i = 0; i < 36; i++) neg[i] = -m[i];
  mexp(m.data(), t.data(), c.data(), p.data(), 6);
  mexp(neg.data(), t.data(), c.data(), q.data(), 6);
  mmul(p.data(), q.data(), pq.data(), 6);
  for (int i = 0; i < 36; i++) EXPECT_NEAR(pq[i], i % 7 == 0 ? 1 : 0, 1e-13) << i;

  std::vector<double> nan = {std::nan(""), 0, 0, 1};
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"1e308", [] { maexp(mat({{1e308, 0}, {0, 1}})); }, "cannot compute exp of a matrix"},
      {"not square", [] { maexp(mat({{1, 2}})); }, "unable to convert to an array"},
      {"ragged", [] { maexp(mat({{1, 2}, {3}})); }, "unable to convert to an array"},
      {"empty", [] { maexp(list_of({})); }, "unable to convert to an array"},
      {"symbol", [] { maexp(list_of({list_of({sym("x")})})); }, "unable to convert to an array"},
      {"overflow", [] { maexp(mat({{710}})); }, UnableToRepresent},
      {"number", [] { maexp(MakeImm(1), "e"); }, "wrong type of parameters in call to function e"},
      {"NaN", [&] { mexp(nan.data(), t.data(), c.data(), p.data(), 2); }, "matrix too ill-conditioned"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(error_of(k.call), k.message) << k.what;
    EXPECT_FALSE(WSHeld()) << k.what;
  }
}

TEST(Matrix, Logarithm) {
  EXPECT_EQ(rows_of(mlog(mat({{1}}))), (Rows{{0}}));
  // ln(exp(B)) = B: every Gershgorin disc of exp(B) lies right of 0.
  std::vector<double> b = {0.5, 0.25, 0, 0.25, -0.5, 0.125, 0, 0.125, 0.3}, t(9), c(9), e(9);
  std::vector<double> scaled = b;
  mexp(scaled.data(), t.data(), c.data(), e.data(), 3);
  std::vector<double> l = array_of(mlog(NewMatrix(e.data(), 3, 3)), 3);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(l[i], b[i], 1e-13) << i;
  // exp(ln(A)) = A for a disc reaching past 0 (scaled by the diagonal).
  std::vector<double> a = {1, 0.5, 0.6, 0.5, 1, 0, 0.6, 0, 1};
  l = array_of(mlog(NewMatrix(a.data(), 3, 3)), 3);
  mexp(l.data(), t.data(), c.data(), e.data(), 3);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(e[i], a[i], 1e-12) << i;
  struct Case {
    const char* what;
    ALGEB arg;
    const char* message;
  } cases[] = {
      {"negative", mat({{-1}}), "Cannot compute log of matrix"},
      {"singular", mat({{1, 1}, {1, 1}}), "Cannot compute log of matrix"},
      {"zero diagonal", mat({{0, 1}, {1, 0}}), "Cannot compute log of matrix"},
      {"vector", vec({1}), "unable to convert to an array"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { mlog(c.arg); }), c.message) << c.what;
    EXPECT_FALSE(WSHeld()) << c.what;
  }
}

// An interrupt ends a long series with the interrupt exit and no working
// storage held; the flag is left for the top level to clear.
TEST(Matrix, LogarithmStopsOnInterrupt) {
  InterruptNow = 1;
  int code = 0;
  try {
    mlog(mat({{1, 1}, {1, 1}}));
  } catch (const NonLocalExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, Main);
  EXPECT_EQ(InterruptNow, 1);
  EXPECT_FALSE(WSHeld());
  InterruptNow = 0;
}

// A polymorphic layer for the tests: a NAME times anything is the NAME (so
// products of symbols are symbols), a NAME plus a number is a new NAME
// spelled after both, and the evaluator's sum records its batch sizes.
std::vector<long> sum_batches;
ALGEB fake_polymorphic(ALGEB fn, ALGEB a, ALGEB b) {
  if (fn == tyname[ININtimes] && ID(a) == NAME) return a;
  if (fn == tyname[ININtimes] && ID(b) == NAME) return b;
  if (fn == tyname[ININplus] && ID(a) == NAME && numeric(b)) return naminstall((std::string(NAMECHARS(a)) + "+n").c_str());
  if (fn == tyname[ININplus] && ID(b) == NAME) return b;
  return nullptr;
}
double fake_sum(double*, long lt) {
  sum_batches.push_back(lt - 1);
  return MakeNaN(naminstall(("sum" + std::to_string(lt - 1)).c_str()));
}
struct FakeEvaluator {
  FakeEvaluator(bool with_sum) {
    BinaryPolymorphicHook = fake_polymorphic;
    if (with_sum) evaldSUMHook = fake_sum;
    sum_batches.clear();
  }
  ~FakeEvaluator() {
    BinaryPolymorphicHook = nullptr;
    evaldSUMHook = nullptr;
  }
};

TEST(Matrix, ArraySums) {
  EXPECT_EQ(values(AddArrays(vec({1, 2}), packed({3, 4}))), (std::vector<double>{4, 6}));
  ALGEB nested = AddArrays(mat({{1, 2}, {3, 4}}), list_of({packed({1, 1}), vec({1, 1})}));
  EXPECT_EQ(rows_of(nested), (Rows{{2, 3}, {4, 5}}));
  {
    // The LIST's element comes first, whichever side it is on.
    FakeEvaluator fake(false);
    ALGEB x = sym("x");
    ALGEB s = AddArrays(packed({5}), list_of({x}));
    EXPECT_STREQ(NAMECHARS(elem(s, 0)), "x+n");
  }
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"lengths", [] { AddArrays(vec({1, 2}), vec({3, 4, 5})); }, "different length arrays in sum"},
      {"lengths, symbolic", [] { AddArrays(vec({1, 2}), list_of({sym("x"), MakeImm(1), MakeImm(2)})); },
       "different length arrays in sum"},
      {"no plus", [] { AddArrays(list_of({sym("x")}), vec({1})); }, "invalid terms in array sum"},
      {"overflow", [] { AddArrays(vec({1e308}), vec({1e308})); }, UnableToRepresent},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.call), c.message) << c.what;
}

TEST(Matrix, ScalarProducts) {
  EXPECT_EQ(values(mamul_sv(2, vec({1, 2}))), (std::vector<double>{2, 4}));
  EXPECT_EQ(rows_of(mamul_sv(0.5, mat({{2, 4}, {6, 8}}))), (Rows{{1, 2}, {3, 4}}));
  {
    FakeEvaluator fake(false);
    ALGEB x = sym("x");
    // A boxed object spreads over a packed vector; a number over a symbol.
    ALGEB r = mamul_sv(MakeNaN(x), packed({1, 2}));
    EXPECT_EQ(elem(r, 0), x);
    EXPECT_EQ(elem(r, 1), x);
    r = mamul_sv(3, list_of({MakeImm(1), x}));
    EXPECT_EQ(elem(r, 0), MakeImm(3));
    EXPECT_EQ(elem(r, 1), x);
  }
  const double inf = std::numeric_limits<double>::infinity();
  // 1e308 * 10 * 0 is x86's default NaN, sign bit set: no box.
  volatile double big = 1e308;
  double undefined = big * 10 * 0;
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"undefined scalar", [=] { mamul_sv(undefined, vec({1, 2})); }, UnableToRepresent},
      {"quiet NaN, zero payload", [] { mamul_sv(std::nan(""), vec({1, 2})); }, UnableToRepresent},
      {"NaNerror", [] { mamul_sv(NaNerror, vec({1, 2})); }, UnableToRepresent},
      {"infinite", [=] { mamul_sv(inf, vec({1, 2})); }, UnableToRepresent},
      {"immediate", [] { mamul_sv(2, MakeImm(3)); }, "invalid term in scalar-vector product"},
      {"symbol", [] { mamul_sv(2, list_of({sym("x")})); }, "mixed matrix entries in product"},
      {"object", [] { mamul_sv(MakeNaN(sym("x")), vec({1})); }, "invalid term in scalar-vector product"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.call), c.message) << c.what;
}

TEST(Matrix, VectorAndMatrixProducts) {
  ALGEB m = LISTtoLISTNUM(mat({{1, 2}, {3, 4}}));
  EXPECT_EQ(values(mamul_vv(packed({1, 2}), m)), (std::vector<double>{7, 10}));
  EXPECT_EQ(values(mamul_vv(m, packed({1, 1}))), (std::vector<double>{3, 7}));
  EXPECT_EQ(rows_of(mamul_vv(m, m)), (Rows{{7, 10}, {15, 22}}));
  EXPECT_EQ(mamul_vv(packed({1, 2}), packed({3, 4})), MakeImm(11));
  EXPECT_EQ(mamul_vv(packed({}), packed({})), MakeImm(0));
  EXPECT_EQ(values(mamul_vv(list_of({packed({})}), packed({}))), std::vector<double>{0});
  {
    // A vector times a general matrix is the transposed matrix times the
    // vector; a general vector times a matrix adds the scaled rows.
    FakeEvaluator fake(false);
    ALGEB x = sym("x");
    ALGEB g = list_of({list_of({MakeImm(1), x}), packed({2, 3})});
    ALGEB r = mamul_vv(packed({1, 1}), g);
    ALGEB rt = mamul_vv(transpose(g), packed({1, 1}));
    ASSERT_EQ(count(r), 2);
    EXPECT_EQ(elem(r, 0), MakeImm(3));
    EXPECT_EQ(elem(rt, 0), MakeImm(3));
    EXPECT_STREQ(NAMECHARS(elem(r, 1)), "x+n");
    EXPECT_EQ(elem(r, 1), elem(rt, 1));
    EXPECT_EQ(values(mamul_vv(list_of({MakeImm(1), MakeImm(2)}), m)), (std::vector<double>{7, 10}));
    ALGEB s = mamul_vv(list_of({x, MakeImm(1)}), m);
    EXPECT_STREQ(NAMECHARS(elem(s, 0)), "x+n");
  }
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"mixed rows, row 3", [] { mamul_vv(list_of({vec({1, 2}), MakeImm(3)}), packed({1, 2})); },
       "matrix of mixed rows"},
      {"mixed rows, case 1", [] { mamul_vv(packed({1, 2}), list_of({packed({1}), list_of({sym("x")})})); },
       "matrix of mixed rows"},
      {"mixed widths", [] { mamul_vv(packed({1, 2}), list_of({packed({1, 2}), packed({3})})); },
       "matrix of mixed widths"},
      {"rows vs length", [=] { mamul_vv(packed({1, 2, 3}), m); }, "unequal length vectors for inner product"},
      {"short row", [] { mamul_vv(list_of({packed({1, 2}), packed({3})}), packed({1, 1})); },
       "unequal length vectors for inner product"},
      {"ragged general", [] { mamul_vv(packed({1, 2}), list_of({list_of({sym("x"), MakeImm(1)}), vec({3})})); },
       "unequal length vectors for inner product"},
      {"ragged general vector",
       [=] { mamul_vv(list_of({sym("x"), MakeImm(1)}), list_of({packed({1, 2}), packed({3})})); },
       "unequal length vectors for inner product"},
      {"inner lengths", [] { mamul_vv(packed({1, 2}), packed({1})); }, "unequal length vectors for inner product"},
      {"extraneous", [] { mamul_vv(list_of({sym("x")}), packed({1})); }, "vector product contains extraneous terms"},
      {"overflow", [] { mamul_vv(packed({1e308, 1e308}), packed({1, 1})); }, UnableToRepresent},
      {"overflow, case 1", [=] { mamul_vv(packed({1e308, 1e308}), m); }, UnableToRepresent},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.call), c.message) << c.what;
}

// Products set aside by an inner product go to the evaluator's sum 24 at a
// time, a partial sum taking the first place; a non-zero numeric part comes
// last.
TEST(Matrix, InnerProductCollapsesSymbolicTerms) {
  std::vector<ALGEB> xs;
  for (int i = 0; i < 30; i++) xs.push_back(sym(("y" + std::to_string(i)).c_str()));
  xs.push_back(MakeImm(2));
  FakeEvaluator fake(true);
  ALGEB r = mamul_vv(list_of(xs), packed(std::vector<double>(31, 1.0)));
  EXPECT_EQ(sum_batches, (std::vector<long>{25, 7}));
  EXPECT_STREQ(NAMECHARS(r), "sum7");
  // Without the evaluator the stand-in adds numbers and objects in order.
  evaldSUMHook = nullptr;
  r = mamul_vv(list_of({MakeImm(3), sym("z")}), packed({1, 1}));
  EXPECT_STREQ(NAMECHARS(r), "z+n");
}

TEST(Matrix, SelfContainingListsHitTheStackGuard) {
  ALGEB loop = list_of({MakeImm(0)});
  S(S(loop, 1), 1) = loop;
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"LISTtoLISTNUM", [=] { LISTtoLISTNUM(loop); }},
      {"AddArrays", [=] { AddArrays(loop, loop); }},
      {"mamul_sv", [=] { mamul_sv(2, loop); }},
      {"mamul_vv", [=] { mamul_vv(loop, packed({1})); }},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.call), STACK_OVERFLOW_MSG) << c.what;
}

}  // namespace
