// Dense Viterbi decoding in double precision, in single precision, and in
// single precision four states per SSE2 operation; the built-ins 270-272.
#include "viterbi.h"

#include <emmintrin.h>

#include <cmath>

#include "kernel/errors.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "math/matrix.h"
#include "seq/automaton_args.h"
#include "seq/scratch.h"
#include "seq/sparsepfa.h"

namespace seq {

using namespace kernel;

namespace {

// ---- recovery ------------------------------------------------------------------------

// The path ending in state last at step n - 1, recovered backwards over the
// rows y_t (row t at rows + t * stride). T(i, k, j) and Sv(i) give the table
// and the per-state values as the recurrence used them, in double. A
// predecessor qualifies when its step re-adds to y_t[j] exactly, or within
// tol * (|S[i]| + |y_t[j]|).
template <class Real, class Table, class StateValue>
std::vector<int> recover_path(int m, const int* x, long n, const Real* rows, long stride, Table T, StateValue Sv,
                              double tol, char digit, int last) {
  std::vector<int> path = Scratch<int>(static_cast<size_t>(n));
  path[static_cast<size_t>(n - 1)] = last;
  for (long t = n - 1; t >= 1; t--) {
    PollInterrupt();
    int j = path[static_cast<size_t>(t)];
    double y = rows[t * stride + j];
    const Real* prev = rows + (t - 1) * stride;
    int found = -1;
    for (int i = 0; i < m && found < 0; i++) {
      double s = Sv(i);
      double diff = T(i, x[t], j) + static_cast<double>(prev[i]) - s - y;
      if (diff == 0 || std::fabs(diff) < tol * (std::fabs(s) + std::fabs(y))) found = i;
    }
    if (found < 0) userrorf("backtracking failed: did not re-find maximum%c", digit);
    path[static_cast<size_t>(t - 1)] = found;
  }
  return path;
}

// The lowest state of the m values of y holding their maximum.
template <class Real>
int best_state(const Real* y, int m) {
  int best = 0;
  for (int j = 1; j < m; j++)
    if (y[j] > y[best]) best = j;
  return best;
}

// ---- double precision ------------------------------------------------------------------

// y[j] = max(y[j], z + e[j]) for j < m, the new value winning only when
// strictly greater (which is what maxpd(new, old) computes).
void relax_double(double z, const double* e, double* y, int m) {
  __m128d zv = _mm_set1_pd(z);
  int j = 0;
  for (; j + 4 <= m; j += 4) {
    __m128d c0 = _mm_add_pd(zv, _mm_loadu_pd(e + j)), c1 = _mm_add_pd(zv, _mm_loadu_pd(e + j + 2));
    _mm_storeu_pd(y + j, _mm_max_pd(c0, _mm_loadu_pd(y + j)));
    _mm_storeu_pd(y + j + 2, _mm_max_pd(c1, _mm_loadu_pd(y + j + 2)));
  }
  for (; j < m; j++) {
    double c = z + e[j];
    y[j] = c > y[j] ? c : y[j];
  }
}

}  // namespace

Decoding ViterbiDouble(const DenseAutomaton& a, const int* x, long n, bool want_path) {
  const int m = a.m;
  std::vector<double> rows = Scratch<double>(static_cast<size_t>((want_path ? n : 2) * m));
  auto row = [&](long t) { return rows.data() + (want_path ? t : t & 1) * m; };
  double* y = row(0);
  const double* e0 = a.entry(0, x[0]);
  for (int j = 0; j < m; j++) y[j] = e0[j] - a.state_value(0);
  for (long t = 1; t < n; t++) {
    PollInterrupt();
    const double* prev = row(t - 1);
    y = row(t);
    double z = prev[0] - a.state_value(0);
    const double* e = a.entry(0, x[t]);
    for (int j = 0; j < m; j++) y[j] = z + e[j];
    for (int i = 1; i < m; i++) relax_double(prev[i] - a.state_value(i), a.entry(i, x[t]), y, m);
  }
  Decoding d;
  int last = best_state(y, m);
  d.score = y[last];
  if (want_path) {
    auto T = [&](int i, int k, int j) { return a.entry(i, k)[j]; };
    auto Sv = [&](int i) { return a.state_value(i); };
    d.path = recover_path(m, x, n, rows.data(), m, T, Sv, 1e-6, '1', last);
  }
  return d;
}

double RescorePath(const DenseAutomaton& a, const int* x, const std::vector<int>& path) {
  double score = 0;
  int from = 0;
  for (size_t t = 0; t < path.size(); t++) {
    score += a.entry(from, x[t])[path[t]] - a.state_value(from);
    from = path[t];
  }
  return score;
}

// ---- single precision ------------------------------------------------------------------

namespace {

struct alignas(16) Quad {
  float v[4];
};

// The table in single precision, entry (i, k) at (i * L + k) * width, each
// entry's states beyond m (up to width) padded with the entry's minimum less
// 10 so that they never win; and the per-state values.
void copy_single(const DenseAutomaton& a, long width, float* table, std::vector<float>& Sf) {
  for (int i = 0; i < a.m; i++)
    for (int k = 0; k < a.L; k++) {
      const double* e = a.entry(i, k);
      float* to = table + (static_cast<long>(i) * a.L + k) * width;
      float low = static_cast<float>(e[0]);
      for (int j = 0; j < a.m; j++) {
        to[j] = static_cast<float>(e[j]);
        if (to[j] < low) low = to[j];
      }
      for (long j = a.m; j < width; j++) to[j] = low - 10;
    }
  ScratchAssign(Sf, static_cast<size_t>(a.m));
  for (int i = 0; i < a.m; i++) Sf[static_cast<size_t>(i)] = static_cast<float>(a.state_value(i));
}

// Merges the step of one state into a row: y[j] = max(y[j], z + e[j]) for
// j < width.
using RelaxFloat = void (*)(float z, const float* e, float* y, long width);

// The later state wins only when strictly greater.
void relax_strict(float z, const float* e, float* y, long width) {
  for (long j = 0; j < width; j++) {
    float c = z + e[j];
    y[j] = c > y[j] ? c : y[j];
  }
}

// Four states an operation (width a multiple of 4, rows and entries 16-byte
// aligned): sixteen states a round, then four at a time.
void relax_sse(float z, const float* e, float* y, long width) {
  __m128 zv = _mm_set1_ps(z);
  long j = 0;
  for (; j + 16 <= width; j += 16) {
    __m128 c0 = _mm_add_ps(zv, _mm_load_ps(e + j)), c1 = _mm_add_ps(zv, _mm_load_ps(e + j + 4));
    __m128 c2 = _mm_add_ps(zv, _mm_load_ps(e + j + 8)), c3 = _mm_add_ps(zv, _mm_load_ps(e + j + 12));
    _mm_store_ps(y + j, _mm_max_ps(_mm_load_ps(y + j), c0));
    _mm_store_ps(y + j + 4, _mm_max_ps(_mm_load_ps(y + j + 4), c1));
    _mm_store_ps(y + j + 8, _mm_max_ps(_mm_load_ps(y + j + 8), c2));
    _mm_store_ps(y + j + 12, _mm_max_ps(_mm_load_ps(y + j + 12), c3));
  }
  for (; j < width; j += 4) _mm_store_ps(y + j, _mm_max_ps(_mm_load_ps(y + j), _mm_add_ps(zv, _mm_load_ps(e + j))));
}

// The scalar stand-in of relax_sse: maxps(a, b) is a > b ? a : b.
void relax_scalar(float z, const float* e, float* y, long width) {
  for (long j = 0; j < width; j++) {
    float c = z + e[j];
    y[j] = y[j] > c ? y[j] : c;
  }
}

// The single-precision decoding over the table of the given width, rows of
// that width (all n kept for a path, else two), and its result: the path
// rescored in double, or without a path the single-precision maximum.
Decoding decode_single(const DenseAutomaton& a, const int* x, long n, bool want_path, const float* table,
                       const std::vector<float>& Sf, long width, RelaxFloat relax, double tol, char digit) {
  std::vector<Quad> rowq = Scratch<Quad>(static_cast<size_t>((want_path ? n : 2) * width + 3) / 4);
  float* rows = reinterpret_cast<float*>(rowq.data());
  auto row = [&](long t) { return rows + (want_path ? t : t & 1) * width; };
  auto entry = [&](int i, int k) { return table + (i * static_cast<long>(a.L) + k) * width; };
  float* y = row(0);
  for (long j = 0; j < width; j++) y[j] = entry(0, x[0])[j] - Sf[0];
  for (long t = 1; t < n; t++) {
    PollInterrupt();
    const float* prev = row(t - 1);
    y = row(t);
    float z = prev[0] - Sf[0];
    const float* e = entry(0, x[t]);
    for (long j = 0; j < width; j++) y[j] = z + e[j];
    for (int i = 1; i < a.m; i++) relax(prev[i] - Sf[static_cast<size_t>(i)], entry(i, x[t]), y, width);
  }
  int last = best_state(y, a.m);
  Decoding d;
  if (!want_path) {
    d.score = y[last];
    return d;
  }
  auto T = [&](int i, int k, int j) { return static_cast<double>(entry(i, k)[j]); };
  auto Sv = [&](int i) { return static_cast<double>(Sf[static_cast<size_t>(i)]); };
  d.path = recover_path(a.m, x, n, rows, width, T, Sv, tol, digit, last);
  d.score = RescorePath(a, x, d.path);
  return d;
}

}  // namespace

Decoding ViterbiSingle(const DenseAutomaton& a, const int* x, long n, bool want_path) {
  std::vector<float> table = Scratch<float>(static_cast<size_t>(a.m) * a.L * a.m), Sf;
  copy_single(a, a.m, table.data(), Sf);
  return decode_single(a, x, n, want_path, table.data(), Sf, a.m, relax_strict, 1e-6, '2');
}

Decoding ViterbiVector(const DenseAutomaton& a, const int* x, long n, bool want_path, VectorKernel kernel) {
  const long npad = ((a.m - 1) / 4 + 1) * 4;
  std::vector<Quad> table = Scratch<Quad>(static_cast<size_t>(a.m * a.L * npad / 4));
  std::vector<float> Sf;
  float* tab = reinterpret_cast<float*>(table.data());
  copy_single(a, npad, tab, Sf);
  return decode_single(a, x, n, want_path, tab, Sf, npad, kernel == VectorKernel::Sse2 ? relax_sse : relax_scalar,
                       1.2e-7, '3');
}

// ---- the built-ins -----------------------------------------------------------------------

namespace {

using interp::BuiltinArgs;

// The rows of the table (a LIST of m >= 1 rows): every row a LIST of as many
// entries as the first, every entry m numbers. A LIST entry is replaced in
// its row by its LISTNUM, so later calls find it converted.
void read_dense_table(ALGEB table, DenseAutomaton& a) {
  ALGEB rows = S(table, 1);
  const long m = LENGTH(rows) - 1;
  long L = 0;
  for (long i = 1; i <= m; i++) {
    ALGEB row = S(rows, i);
    if (!is_kind(row, LIST)) userror("invalid arguments");
    long len = LENGTH(S(row, 1)) - 1;
    if (i == 1) L = len;
    else if (len != L) userror("different lengths in 2nd argument");
  }
  a.m = static_cast<int>(m);
  a.L = static_cast<int>(L);
  ScratchAssign(a.entries, static_cast<size_t>(m * L));
  for (long i = 1; i <= m; i++) {
    ALGEB entries = S(S(rows, i), 1);
    for (long k = 1; k <= L; k++) {
      ALGEB e = S(entries, k);
      if (is_kind(e, LIST) && LENGTH(S(e, 1)) - 1 == m) {
        e = math::LISTtoLISTNUM(e);
        if (!is_kind(e, LISTNUM)) userror("invalid second argument");
        S(entries, k) = e;
      } else if (!is_kind(e, LISTNUM)) {
        userror("invalid second argument");
      }
      if (LISTNUMLEN(e) != m) userror("invalid lengths in second argument");
      a.entries[static_cast<size_t>((i - 1) * L + k - 1)] = LISTNUMdata(e);
    }
  }
}

enum class Arithmetic { Double, Single, Vector };

ALGEB decode_dense(BuiltinArgs& b, Arithmetic arith) {
  if (b.n < 2 || b.n > 3) userror("invalid number of arguments");
  ALGEB input = b.a(1), table = b.a(2);
  if (b.n == 2 && is_kind(table, FUNCTION)) return ViterbiS(input, table);
  if (!is_vector(input) || !is_kind(table, LIST)) userror("invalid argument");
  ALGEB values = b.n == 3 ? b.a(3) : nullptr;
  if (values != nullptr && !is_vector(values)) userror("invalid optional 3rd argument");
  const long n = list_count(input);
  if (n == 0) return DecodingResult({}, 0);
  if (n > MAXINPUT) userror("input string too long");
  const long m = LENGTH(S(table, 1)) - 1;
  if (m > MAXSTATES) userror("too many states");
  // Without states the recurrence has no final state.
  if (m == 0) userror("invalid argument");
  DenseAutomaton a;
  read_dense_table(table, a);
  const bool want_path = BacktrackingWanted();
  if (want_path && n * m > MAXAREAC) userror("not enough internal memory");
  std::vector<int> x;
  ReadSymbols(input, a.L, SymbolErrors::Decoding, x);
  std::vector<double> S;
  if (values != nullptr) {
    S = ReadStateValues(values, m, "invalid length of 3rd argument");
    a.S = S.data();
  }
  Decoding d = arith == Arithmetic::Double   ? ViterbiDouble(a, x.data(), n, want_path)
               : arith == Arithmetic::Single ? ViterbiSingle(a, x.data(), n, want_path)
                                             : ViterbiVector(a, x.data(), n, want_path);
  return DecodingResult(d.path, d.score);
}

ALGEB bi_Viterbi(BuiltinArgs& b) { return decode_dense(b, Arithmetic::Double); }
ALGEB bi_ViterbiFast(BuiltinArgs& b) { return decode_dense(b, Arithmetic::Single); }
ALGEB bi_ViterbiFast1(BuiltinArgs& b) { return decode_dense(b, Arithmetic::Vector); }

}  // namespace

void BindViterbiBuiltins(interp::BindFn bind) {
  bind(270, bi_Viterbi, nullptr);
  bind(271, bi_ViterbiFast, nullptr);
  bind(272, bi_ViterbiFast1, nullptr);
}

}  // namespace seq
