// Sparse probabilistic automata: the SparsePFA term, its listed transitions
// gathered symbol by symbol, and Viterbi decoding over them (ViterbiS, which
// the built-ins 270-272 hand a sparse automaton to).
//
// A SparsePFA(m, CharMapping, LogCountS, STS, default) lists, for each state
// i and symbol k, the pairs (target, score) of the transitions it knows; every
// other transition scores `default`, and every step leaving state i loses
// LogCountS[i]. Decoding starts in state 1 at 0 and every other state at
// -100. Each step gives every state the best value less its LogCountS plus
// the default, then merges each listed transition of the symbol, in
// gathering order, by (a + b) * 0.5 + |(a - b) * 0.5|.
#pragma once

#include <vector>

#include "kernel/object.h"
#include "seq/viterbi.h"

namespace seq {

// A sparse automaton of m states and L symbols, gathered for decoding.
struct SparseAutomaton {
  int m = 0, L = 0;
  double deflt = 0;               // the score of every transition not listed
  std::vector<double> logcounts;  // LogCountS: taken off every step leaving the state
  std::vector<int> from, to;      // each listed transition's states (0-based), symbol by symbol
  std::vector<double> cost;       // and its score
  std::vector<int> iit;           // symbol k's transitions are iit[k] .. iit[k+1]-1
  std::vector<int> indi3;         // each symbol's transitions ordered by to-state
};

// The fields of a SparsePFA term that passed every structure check.
struct SparseTerm {
  kernel::ALGEB term;
  int m, L;
  kernel::ALGEB charmap, logcounts, sts, deflt;
};

// Checks pfa (a FUNCTION) as a SparsePFA term, in order: the form ("invalid
// SparsePFA structure", also for m < 1 and for a largest CharMapping entry
// outside 1..255), "inconsistent number of states and STS", "too many
// states", "CharMapping has incorrect length", then every row ("invalid
// arguments", "incorrect second dimension of STS") and entry ("invalid STS
// argument", "invalid sparse entry type in STS", "invalid sparse index in
// STS").
SparseTerm ReadSparseTerm(kernel::ALGEB pfa);

// Gathers the listed transitions of s into a (symbol by symbol, then by
// from-state, pairs in order; an odd last element of an entry is ignored),
// with their symbols' index ranges and, when order_by_target, each symbol's
// transitions ordered by to-state in indi3. Error: "too many transitions,
// cannot compute". LogCountS and the default are not read.
void GatherTransitions(const SparseTerm& s, SparseAutomaton& a, bool order_by_target);

// Orders idx[0..n) by key(idx[p]), ascending, with the diminishing-increment
// insertion sort (increments d -> (5d - 1) / 11 while d > 4, then 1). It is
// not stable: the order it leaves equal keys in is part of the results.
template <class Key>
void DiminishingSort(int* idx, long n, Key key) {
  if (n <= 1) return;
  long d = n;
  do {
    d = d > 4 ? (5 * d - 1) / 11 : 1;
    for (long p = n - 1 - d; p >= 0; p--) {
      int lifted = idx[p];
      auto k = key(lifted);
      long q = p;
      for (; q + d < n && key(idx[q + d]) < k; q += d) idx[q] = idx[q + d];
      idx[q] = lifted;
    }
  } while (d > 1);
}

// The sparse recurrence over the n symbols of x: row t (t = 0..n, y_0 the
// start) at rows + t * m when keep_rows, else in two alternating rows of m.
// z is scratch of m doubles. Returns the lowest state holding the best
// value of y_n.
int SparseForward(const SparseAutomaton& a, const int* x, long n, double* rows, bool keep_rows, double* z);

// The state before state j, whose value after the step over symbol sym is
// y, given the row prev before the step: the first transition of sym into j
// in to-state order that re-adds to y exactly or within listed_tol *
// (|LogCountS| + |y|), else the lowest state whose default step re-adds to y
// within 1e-10 * |y|; -1 when none does.
int SparsePredecessor(const SparseAutomaton& a, const double* prev, double y, int sym, int j, double listed_tol);

// Decodes the n >= 1 symbols of x. Error: "backtracking failed: did not
// re-find maximum4".
Decoding ViterbiSparse(const SparseAutomaton& a, const int* x, long n, bool want_path);

// Built-ins 270-272 with a SparsePFA second argument: [path, score].
kernel::ALGEB ViterbiS(kernel::ALGEB input, kernel::ALGEB pfa);

}  // namespace seq
