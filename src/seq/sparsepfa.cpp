// SparsePFA terms, their gathered transitions and sparse Viterbi decoding.
#include "sparsepfa.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "seq/automaton_args.h"
#include "seq/scratch.h"

namespace seq {

using namespace kernel;

namespace {

// The elements of a LIST.
inline ALGEB elements(ALGEB list) { return S(list, 1); }
// One less than LENGTH of the elements: the number of entries, which every loop here indexes from
// 1.
inline long count(ALGEB list) { return LENGTH(S(list, 1)) - 1; }

// The number of symbols: the largest CharMapping entry, truncated; 0 when
// it lies outside 1..255 (the offset table holds 256 entries).
int symbol_count(ALGEB charmap) {
  // Starts below any real entry so that any first value replaces it. Example: a largest entry of
  // 20.7 gives 20 symbols, while 0.5 or 300 give 0.
  double largest = -HUGE_VAL;
  for (long c = 0; c < 255; c++) {
    // A CharMapping may come as packed doubles (LISTNUM) or as a LIST of numeric objects; each is
    // read as a double.
    double v = ID(charmap) == LISTNUM ? LISTNUMdata(charmap)[c] : DBL(S(elements(charmap), c + 1));
    largest = std::max(largest, v);
  }
  return largest >= 1 && largest < 256 ? static_cast<int>(largest) : 0;
}

// An entry lists flat (target, score) pairs. Only whole pairs are checked: with 5 elements, q runs
// over 1 and 3 and the fifth is skipped. Targets are 1-based, in 1..m.
void check_sts_entry(ALGEB e, long m) {
  if (!is_kind(e, LIST)) userror("invalid STS argument");
  ALGEB pairs = elements(e);
  for (long q = 1; q + 1 <= count(e); q += 2) {
    ALGEB target = S(pairs, q);
    if (!integer(target) || !numeric(S(pairs, q + 1))) userror("invalid sparse entry type in STS");
    long j = intvalue(target);
    if (j < 1 || j > m) userror("invalid sparse index in STS");
  }
}

}  // namespace

SparseTerm ReadSparseTerm(ALGEB pfa) {
  SparseTerm s{pfa, 0, 0, nullptr, nullptr, nullptr, nullptr};
  bool form = LENGTH(pfa) == 7 && interp::matches_keyword(S(pfa, 1), "SparsePFA") && integer(S(pfa, 2)) &&
              is_vector(S(pfa, 3)) && is_vector(S(pfa, 4)) && is_kind(S(pfa, 5), LIST) && numeric(S(pfa, 6));
  // Without states the decoding has no final state.
  if (!form || intvalue(S(pfa, 2)) < 1) userror2(pfa, "invalid SparsePFA structure");
  long m = intvalue(S(pfa, 2));
  s.charmap = S(pfa, 3);
  s.logcounts = S(pfa, 4);
  s.sts = S(pfa, 5);
  s.deflt = S(pfa, 6);
  // The state count is checked against STS before the MAXSTATES limit and before CharMapping,
  // which fixes which error a malformed term reports.
  if (count(s.sts) != m) userror("inconsistent number of states and STS");
  if (m > MAXSTATES) userror("too many states");
  if (list_count(s.charmap) != 255) userror("CharMapping has incorrect length");
  int L = symbol_count(s.charmap);
  if (L == 0) userror2(pfa, "invalid SparsePFA structure");
  for (long i = 1; i <= m; i++) {
    ALGEB row = S(elements(s.sts), i);
    if (!is_kind(row, LIST)) userror("invalid arguments");
    // Each row needs exactly one entry per symbol, so STS is m by L.
    if (count(row) != L) userror2(row, "incorrect second dimension of STS");
    for (long k = 1; k <= L; k++) check_sts_entry(S(elements(row), k), m);
  }
  s.m = static_cast<int>(m);
  s.L = L;
  return s;
}

void GatherTransitions(const SparseTerm& s, SparseAutomaton& a, bool order_by_target) {
  const int m = s.m, L = s.L;
  // Both indexes are 0-based here and shifted to the 1-based elements.
  auto entry = [&](int i, int k) { return S(elements(S(elements(s.sts), i + 1)), k + 1); };
  // The first pass only counts pairs, so that every array is sized once before the second pass
  // fills it.
  long total = 0;
  for (int k = 0; k < L; k++)
    for (int i = 0; i < m; i++) total += count(entry(i, k)) / 2;
  if (total > MAXTRANSITIONS - 1) userror("too many transitions, cannot compute");
  a.m = m;
  a.L = L;
  ScratchAssign(a.from, static_cast<size_t>(total));
  ScratchAssign(a.to, static_cast<size_t>(total));
  ScratchAssign(a.cost, static_cast<size_t>(total));
  ScratchAssign(a.iit, static_cast<size_t>(L + 1));
  ScratchAssign(a.indi3, static_cast<size_t>(total));
  int t = 0;
  for (int k = 0; k < L; k++) {
    // iit[k] is where symbol k's transitions start. Example: with L = 2, 3 pairs for symbol 0 and
    // 2 for symbol 1, iit becomes {0, 3, 5}.
    a.iit[static_cast<size_t>(k)] = t;
    for (int i = 0; i < m; i++) {
      ALGEB e = entry(i, k);
      for (long q = 1; q + 1 <= count(e); q += 2, t++) {
        a.from[static_cast<size_t>(t)] = i;
        // Targets are converted from 1-based to 0-based states.
        a.to[static_cast<size_t>(t)] = static_cast<int>(intvalue(S(elements(e), q))) - 1;
        a.cost[static_cast<size_t>(t)] = DBL(S(elements(e), q + 1));
      }
    }
  }
  a.iit[static_cast<size_t>(L)] = t;
  // indi3 starts as the identity, so when it is not sorted it follows the gathering order.
  for (int k = 0; k < t; k++) a.indi3[static_cast<size_t>(k)] = k;
  if (!order_by_target) return;
  for (int k = 0; k < L; k++) {
    int lo = a.iit[static_cast<size_t>(k)];
    // Each symbol's range is sorted on its own by to-state. SparsePredecessor's binary search
    // depends on this.
    DiminishingSort(a.indi3.data() + lo, a.iit[static_cast<size_t>(k + 1)] - lo,
                    [&](int tr) { return a.to[static_cast<size_t>(tr)]; });
  }
}

int SparseForward(const SparseAutomaton& a, const int* x, long n, double* rows, bool keep_rows, double* z) {
  const int m = a.m;
  // Without keep_rows, row t reuses slot t & 1, so only the previous row survives each step.
  auto row = [&](long t) { return rows + (keep_rows ? t : t & 1) * m; };
  double* y = row(0);
  y[0] = 0;
  for (int j = 1; j < m; j++) y[j] = -100;
  for (long t = 1; t <= n; t++) {
    PollInterrupt();
    const double* prev = row(t - 1);
    y = row(t);
    double best = -DBL_MAX;
    for (int i = 0; i < m; i++) {
      // z holds each state's value after paying its LogCountS to leave. The best z plus the
      // default seeds every target.
      z[i] = prev[i] - a.logcounts[static_cast<size_t>(i)];
      if (z[i] > best) best = z[i];
    }
    for (int j = 0; j < m; j++) y[j] = best + a.deflt;
    const int sym = x[t - 1];
    for (int tr = a.iit[static_cast<size_t>(sym)]; tr < a.iit[static_cast<size_t>(sym + 1)]; tr++) {
      double u = z[a.from[static_cast<size_t>(tr)]] + a.cost[static_cast<size_t>(tr)];
      double& v = y[a.to[static_cast<size_t>(tr)]];
      // This is the maximum of u and v: with u = -3 and v = -5 it gives -4 + 1 = -3.
      v = (u + v) * 0.5 + std::fabs((u - v) * 0.5);
    }
  }
  int best = 0;
  // The strict comparison leaves ties with the lowest state.
  for (int j = 1; j < m; j++)
    if (y[j] > y[best]) best = j;
  return best;
}

int SparsePredecessor(const SparseAutomaton& a, const double* prev, double y, int sym, int j, double listed_tol) {
  const int* first = a.indi3.data() + a.iit[static_cast<size_t>(sym)];
  const int* last = a.indi3.data() + a.iit[static_cast<size_t>(sym + 1)];
  auto target = [&](int tr) { return a.to[static_cast<size_t>(tr)]; };
  // The two binary searches bound the transitions into j. They need indi3 sorted by to-state,
  // which GatherTransitions does only when order_by_target is set.
  const int* lo = std::partition_point(first, last, [&](int tr) { return target(tr) < j; });
  const int* hi = std::partition_point(lo, last, [&](int tr) { return target(tr) == j; });
  for (const int* p = lo; p < hi; p++) {
    int from = a.from[static_cast<size_t>(*p)];
    double lc = a.logcounts[static_cast<size_t>(from)];
    double diff = a.cost[static_cast<size_t>(*p)] + prev[from] - lc - y;
    if (diff == 0 || std::fabs(diff) < listed_tol * (std::fabs(lc) + std::fabs(y))) return from;
  }
  // The fallback looks for a default step. Only a state whose z equalled the step's best can
  // re-add to y here.
  for (int i = 0; i < a.m; i++) {
    double diff = prev[i] + a.deflt - a.logcounts[static_cast<size_t>(i)] - y;
    if (diff == 0 || std::fabs(diff) < 1e-10 * std::fabs(y)) return i;
  }
  return -1;
}

Decoding ViterbiSparse(const SparseAutomaton& a, const int* x, long n, bool want_path) {
  const int m = a.m;
  // All n + 1 rows are kept only when a path is wanted; otherwise two rows suffice.
  std::vector<double> rows = Scratch<double>(static_cast<size_t>((want_path ? n + 1 : 2) * m));
  std::vector<double> z = Scratch<double>(static_cast<size_t>(m));
  int last = SparseForward(a, x, n, rows.data(), want_path, z.data());
  Decoding d;
  // The final row sits at n, or at slot n & 1. Example: n = 5 without a path reads slot 1, at
  // offset m.
  d.score = rows[static_cast<size_t>((want_path ? n : n & 1) * m + last)];
  if (!want_path) return d;
  d.path = Scratch<int>(static_cast<size_t>(n));
  // path[t-1] is the state after symbol t. The start row is never part of the path.
  d.path[static_cast<size_t>(n - 1)] = last;
  for (long t = n; t >= 2; t--) {
    PollInterrupt();
    int j = d.path[static_cast<size_t>(t - 1)];
    // Row t is at t * m, and y - m is row t - 1, the row before the step over x[t-1].
    const double* y = rows.data() + t * m;
    int from = SparsePredecessor(a, y - m, y[j], x[t - 1], j, 1e-10);
    if (from < 0) userror("backtracking failed: did not re-find maximum4");
    d.path[static_cast<size_t>(t - 2)] = from;
  }
  return d;
}

ALGEB ViterbiS(ALGEB input, ALGEB pfa) {
  if (!is_vector(input) || !is_kind(pfa, FUNCTION)) userror("invalid argument");
  const long n = list_count(input);
  // Empty input returns before pfa is read, so a malformed automaton goes unchecked here.
  if (n == 0) return DecodingResult({}, 0);
  if (n > MAXINPUT) userror("input string too long");
  SparseTerm s = ReadSparseTerm(pfa);
  const bool want_path = BacktrackingWanted();
  // This checks that the kept rows, (n + 1) * m doubles, stay within MAXAREAC.
  if (want_path && (n + 1) * s.m > MAXAREAC) userror("not enough internal memory");
  std::vector<int> x;
  ReadSymbols(input, s.L, SymbolErrors::Decoding, x);
  SparseAutomaton a;
  a.logcounts = ReadStateValues(s.logcounts, s.m, "invalid length of 3rd argument");
  a.deflt = DBL(s.deflt);
  // Ordering by target is needed only for backtracking, so it follows want_path.
  GatherTransitions(s, a, want_path);
  Decoding d = ViterbiSparse(a, x.data(), n, want_path);
  return DecodingResult(d.path, d.score);
}

}  // namespace seq
