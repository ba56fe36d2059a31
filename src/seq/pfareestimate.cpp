// Re-estimation of sparse automata to a fixed point, with the transition
// count tables (CouHash); built-in 273.
#include "pfareestimate.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/printer.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "math/matrix.h"
#include "seq/automaton_args.h"
#include "seq/scratch.h"

namespace seq {

using namespace kernel;

long PfaPassLimit = 1000;

namespace {

constexpr int kProbes = 100;
// Probe multipliers, chosen by the first slot.
constexpr long prs301403[11] = {2, 5, 6, 7, 8, 11, 13, 15, 17, 18, 19};

// The first probe of key h and the multiplier of its probe sequence. Slot 0
// would stay 0 under every multiplier, so key 0 (and every multiple of the
// table size) starts elsewhere.
void first_probe(long h, long& probe, long& mult) {
  long r0 = h % HASHTRANS;
  probe = r0 == 0 ? 1619 : r0;
  mult = r0 == 0 ? prs301403[2] : prs301403[r0 % 11];
}

}  // namespace

TransitionCounts::TransitionCounts(long keys) : limit_(keys < HASHTRANS ? keys : HASHTRANS) {
  ScratchAssign(Couh, static_cast<size_t>(limit_), int32_t{-1});
  ScratchAssign(Cou1, static_cast<size_t>(limit_), int64_t{0});
  ScratchAssign(Cou2, static_cast<size_t>(limit_), int64_t{0});
}

long TransitionCounts::slot(long h) {
  if (limit_ < HASHTRANS) {
    Couh[static_cast<size_t>(h)] = static_cast<int32_t>(h);
    return h;
  }
  long probe, mult;
  first_probe(h, probe, mult);
  for (int j = 0; j < kProbes; j++, probe = probe * mult % HASHTRANS) {
    int32_t& held = Couh[static_cast<size_t>(probe)];
    if (held == h) return probe;
    if (held == -1) {
      held = static_cast<int32_t>(h);
      return probe;
    }
  }
  first_probe(h, probe, mult);
  char line[80];
  for (int j = 0; j < kProbes; j++, probe = probe * mult % HASHTRANS) {
    std::snprintf(line, sizeof line, "j=%d, Couh[%ld]=%d\n", j, probe, Couh[static_cast<size_t>(probe)]);
    prpart(line);
  }
  long occupied = 0;
  for (int32_t held : Couh) occupied += held != -1;
  userrorf("too many entries in transition hash table, %ld/%ld, h=%ld", occupied, HASHTRANS, h);
}

namespace {

// A count as given by a listed score: rint(e^c), at most 2^31 - 1.
int64_t count_of_cost(double c) {
  double k = std::rint(std::exp(c));
  return k < 2147483647.0 ? static_cast<int64_t>(k) : 2147483647;
}

// One re-estimation: the automaton, its count tables and the scratch of the
// decoding, for the whole run.
class Reestimation {
 public:
  Reestimation(SparseAutomaton& a, long longest)
      : a_(a),
        lm_(static_cast<long>(a.L) * a.m),
        counts_(lm_ * a.m),
        ed_(std::exp(a.deflt)),
        rows_(Scratch<double>(static_cast<size_t>((longest + 1) * a.m))),
        z_(Scratch<double>(static_cast<size_t>(a.m))) {
    for (int k = 0; k < a.L; k++)
      for (int t = a.iit[static_cast<size_t>(k)]; t < a.iit[static_cast<size_t>(k + 1)]; t++)
        counts_.Cou2[static_cast<size_t>(counts_.slot(key(a.from[static_cast<size_t>(t)], k, a.to[static_cast<size_t>(t)])))] =
            count_of_cost(a.cost[static_cast<size_t>(t)]);
  }

  // Decodes x, counts the transitions of its best path into Cou1 and returns
  // the path's score.
  double count_path(const std::vector<int>& x) {
    const long n = static_cast<long>(x.size());
    const int m = a_.m;
    int j = SparseForward(a_, x.data(), n, rows_.data(), true, z_.data());
    double score = rows_[static_cast<size_t>(n * m + j)];
    for (long t = n; t >= 1; t--) {
      const double* y = rows_.data() + t * m;
      int i = SparsePredecessor(a_, y - m, y[j], x[static_cast<size_t>(t - 1)], j, 1e-12);
      if (i < 0) userror("backtracking failed: did not re-find maximum5");
      counts_.Cou1[static_cast<size_t>(counts_.slot(key(i, x[static_cast<size_t>(t - 1)], j)))]++;
      j = i;
    }
    // The other states start at -100, not at minus infinity: an automaton
    // whose LogCountS outweighs that can start a best path elsewhere.
    if (j != 0) userror("SparsePFA_FixedPoint: best path does not start in state 1");
    return score;
  }

  // The counts of the pass equal those the automaton was built from.
  bool settled() const { return counts_.Cou1 == counts_.Cou2; }

  // Rebuilds the automaton from the counts of the pass, which become the
  // counts it was built from; slots no transition used are freed.
  void reestimate() {
    std::vector<int> used = Scratch<int>(static_cast<size_t>(counts_.limit()));
    long nused = 0;
    for (long s = 0; s < counts_.limit(); s++) {
      size_t k = static_cast<size_t>(s);
      if (counts_.Cou1[k] != 0) used[static_cast<size_t>(nused++)] = static_cast<int>(s);
      else counts_.Couh[k] = -1;
      counts_.Cou2[k] = counts_.Cou1[k];
      counts_.Cou1[k] = 0;
    }
    if (nused > MAXTRANSITIONS - 1) userror("too many transitions");
    // By symbol, then by to-state.
    DiminishingSort(used.data(), nused, [&](int s) { return counts_.Couh[static_cast<size_t>(s)] % lm_; });
    const int m = a_.m, L = a_.L;
    ScratchAssign(a_.from, static_cast<size_t>(nused));
    ScratchAssign(a_.to, static_cast<size_t>(nused));
    ScratchAssign(a_.cost, static_cast<size_t>(nused));
    ScratchAssign(a_.indi3, static_cast<size_t>(nused));
    std::vector<int64_t> listed = Scratch<int64_t>(static_cast<size_t>(m)), total = listed;
    int sym = 0;
    for (long t = 0; t < nused; t++) {
      size_t s = static_cast<size_t>(used[static_cast<size_t>(t)]);
      long h = counts_.Couh[s];
      int k = static_cast<int>(h / m % L);
      for (; sym <= k; sym++) a_.iit[static_cast<size_t>(sym)] = static_cast<int>(t);
      int from = static_cast<int>(h / lm_);
      a_.from[static_cast<size_t>(t)] = from;
      a_.to[static_cast<size_t>(t)] = static_cast<int>(h % m);
      a_.cost[static_cast<size_t>(t)] = std::log(static_cast<double>(counts_.Cou2[s]));
      a_.indi3[static_cast<size_t>(t)] = static_cast<int>(t);
      listed[static_cast<size_t>(from)]++;
      total[static_cast<size_t>(from)] += counts_.Cou2[s];
    }
    for (; sym <= L; sym++) a_.iit[static_cast<size_t>(sym)] = static_cast<int>(nused);
    for (int i = 0; i < m; i++)
      a_.logcounts[static_cast<size_t>(i)] =
          std::log(static_cast<double>(total[static_cast<size_t>(i)]) +
                   static_cast<double>(lm_ - listed[static_cast<size_t>(i)]) * ed_);
  }

 private:
  long key(int from, int sym, int to) const { return from * lm_ + static_cast<long>(sym) * a_.m + to; }

  SparseAutomaton& a_;
  const long lm_;  // L * m
  TransitionCounts counts_;
  const double ed_;  // e^default: the pseudo-count of a transition not listed
  std::vector<double> rows_, z_;
};

void print_progress(double old_loglik, double loglik) {
  char line[200];
  std::snprintf(line, sizeof line, "SparsePFA_FixedPoint: old logLik: %.5f, new: %.5f, improv: %g\n", old_loglik,
                loglik, loglik - old_loglik);
  prpart(line);
}

}  // namespace

FixedPoint SparsePFAFixedPoint(SparseAutomaton& a, const std::vector<std::vector<int>>& inputs, bool progress) {
  long longest = 0;
  for (const auto& x : inputs) longest = std::max(longest, static_cast<long>(x.size()));
  Reestimation r(a, longest);
  double previous = 0;
  for (long pass = 0;; pass++) {
    PollInterrupt();
    double loglik = 0;
    for (const auto& x : inputs) {
      PollInterrupt();
      loglik += r.count_path(x);
    }
    if (previous != 0 && progress) print_progress(previous, loglik);
    if (pass >= 2 && loglik < previous - 100 * DBL_EPSILON * std::fabs(previous))
      userror("SparsePFA_FixedPoint: log-likelihood fell");
    if (pass >= 1 && r.settled()) return FixedPoint{loglik, pass + 1};
    if (pass + 1 >= PfaPassLimit) userrorf("SparsePFA_FixedPoint: no fixed point after %ld passes", PfaPassLimit);
    r.reestimate();
    previous = loglik;
  }
}

// ---- the built-in ------------------------------------------------------------------------

namespace {

using interp::BuiltinArgs;

// The example strings of the list inputs, each checked against L symbols and
// the room its rows need.
std::vector<std::vector<int>> read_inputs(ALGEB inputs, const SparseTerm& s) {
  const long count = list_count(inputs);
  std::vector<std::vector<int>> xs = Scratch<std::vector<int>>(static_cast<size_t>(count));
  for (long k = 0; k < count; k++) {
    ALGEB v = ID(inputs) == LISTNUM ? NewNumber(LISTNUMdata(inputs)[k]) : S(S(inputs, 1), k + 1);
    if (!is_vector(v)) userror2(v, "is an invalid vector in the first argument");
    std::vector<int>& x = xs[static_cast<size_t>(k)];
    ReadSymbols(v, s.L, SymbolErrors::Training, x);
    long n = static_cast<long>(x.size());
    if (n > MAXINPUT) userror("input string too long, break input strings");
    if (s.m * (n + 1) > MAXAREAC) userror("not enough internal memory, break input strings");
  }
  return xs;
}

// The STS of a: m rows of L entries, entry (i, k) listing the to-state and
// score of each transition from i on k, in to-state order.
ALGEB new_sts(const SparseAutomaton& a) {
  const int m = a.m, L = a.L;
  std::vector<long> pairs = Scratch<long>(static_cast<size_t>(m) * L);
  auto sym_of = [&](int k, int t) { return static_cast<size_t>(a.from[static_cast<size_t>(t)]) * L + k; };
  for (int k = 0; k < L; k++)
    for (int t = a.iit[static_cast<size_t>(k)]; t < a.iit[static_cast<size_t>(k + 1)]; t++) pairs[sym_of(k, t)]++;
  ALGEB rows = Newl1(static_cast<unsigned long>(m + 1), EXPSEQ);
  for (int i = 0; i < m; i++) {
    ALGEB entries = Newl1(static_cast<unsigned long>(L + 1), EXPSEQ);
    S(rows, i + 1) = New2(LIST, entries);
    for (int k = 0; k < L; k++)
      S(entries, k + 1) = New2(LIST, Newl1(static_cast<unsigned long>(2 * pairs[static_cast<size_t>(i) * L + k] + 1), EXPSEQ));
  }
  std::vector<long> filled = Scratch<long>(static_cast<size_t>(m) * L);
  for (int k = 0; k < L; k++)
    for (int t = a.iit[static_cast<size_t>(k)]; t < a.iit[static_cast<size_t>(k + 1)]; t++) {
      size_t e = sym_of(k, t);
      ALGEB list = S(S(S(S(rows, a.from[static_cast<size_t>(t)] + 1), 1), k + 1), 1);
      S(list, ++filled[e]) = MakeImm(a.to[static_cast<size_t>(t)] + 1);
      S(list, ++filled[e]) = NewNumber(a.cost[static_cast<size_t>(t)]);
    }
  return New2(LIST, rows);
}

ALGEB bi_SparsePFA_FixedPoint(BuiltinArgs& b) {
  if (b.n != 2) userror("invalid number of arguments");
  ALGEB inputs = b.a(1), pfa = b.a(2);
  if (!is_vector(inputs) || !is_kind(pfa, FUNCTION)) userror("invalid argument");
  SparseTerm s = ReadSparseTerm(pfa);
  if (list_count(inputs) == 0) return pfa;
  std::vector<std::vector<int>> xs = read_inputs(inputs, s);
  SparseAutomaton a;
  a.logcounts = ReadStateValues(s.logcounts, s.m, "invalid length of SparsePFA's 3rd argument");
  a.deflt = DBL(s.deflt);
  GatherTransitions(s, a, true);
  // Listed scores are logs of counts.
  for (double c : a.cost)
    if (c < 0) userror2(pfa, "invalid SparsePFA structure");
  FixedPoint f = SparsePFAFixedPoint(a, xs, frame_printlevel() > 3);
  ALGEB logcounts = math::NewLISTNUM(a.logcounts.data(), a.m);
  ALGEB sts = new_sts(a);
  ALGEB result = New7(FUNCTION, S(pfa, 1), S(pfa, 2), s.charmap, logcounts, sts, s.deflt);
  return New2(LIST, New3(EXPSEQ, NewNumber(f.loglik), result));
}

}  // namespace

void BindPfaReestimateBuiltins(interp::BindFn bind) { bind(273, bi_SparsePFA_FixedPoint, nullptr); }

}  // namespace seq
