// Viterbi re-estimation of a sparse automaton (built-in 273,
// SparsePFA_FixedPoint): decode every example string, count the transitions
// of the best paths, rebuild the automaton from the counts (a listed
// transition scores the log of its count, a state loses the log of its total
// plus the default pseudo-count of every transition it does not list), and
// repeat until the counts reproduce themselves.
//
// Counts are kept in open-addressing tables keyed by
// key(i, k, j) = i * (L * m) + k * m + j (from-state i, symbol k, to-state j,
// all 0-based) and handled by CouHash.
#pragma once

#include <cstdint>
#include <vector>

#include "interp/host.h"
#include "seq/sparsepfa.h"

namespace seq {

constexpr long HASHTRANS = 301403;  // slots of the count tables

// The count tables of one re-estimation. While the key range L * m^2 stays
// below HASHTRANS a key is its own slot; beyond, slots are found by
// multiplicative probing.
class TransitionCounts {
 public:
  // Tables for keys 0 .. keys - 1: min(keys, HASHTRANS) empty slots.
  explicit TransitionCounts(long keys);
  // CouHash: the slot of key h, which is inserted into an empty slot when
  // absent. After 100 probes without either, the probes are listed on the
  // output unit and the call fails with "too many entries in transition hash
  // table, OCCUPIED/301403, h=H".
  long slot(long h);
  long limit() const { return limit_; }

  std::vector<int32_t> Couh;  // the key a slot holds, -1 when empty
  std::vector<int64_t> Cou1;  // counts of the current pass
  std::vector<int64_t> Cou2;  // counts the current automaton was built from

 private:
  long limit_;
};

// The passes a re-estimation runs at most before it fails with
// "SparsePFA_FixedPoint: no fixed point after N passes" (tests lower it).
extern long PfaPassLimit;

// The result of a re-estimation: the log-likelihood of the examples under
// the last pass and the automaton re-estimated from its counts.
struct FixedPoint {
  double loglik = 0;
  long passes = 0;
};

// Re-estimates a (gathered with its transitions ordered by to-state) from
// the example strings until the counts of a pass equal those a was built
// from; a is left holding the fixed point. progress prints a line per pass
// from the second on. Errors besides CouHash's: "backtracking failed: did not
// re-find maximum5", "SparsePFA_FixedPoint: best path does not start in state
// 1", "SparsePFA_FixedPoint: log-likelihood fell", "too many transitions",
// the pass bound.
FixedPoint SparsePFAFixedPoint(SparseAutomaton& a, const std::vector<std::vector<int>>& inputs, bool progress);

// Binds 273.
void BindPfaReestimateBuiltins(interp::BindFn bind);

}  // namespace seq
