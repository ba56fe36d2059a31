// Viterbi decoding of dense probabilistic automata: the most probable path of
// states for a string of input symbols, and its score, in three arithmetics
// (double precision; single precision over a contiguous copy of the table;
// single precision four states per vector operation). The built-ins 270-272
// hand a sparse automaton over to ViterbiS (sparsepfa.h).
//
// The recurrence: y_1[j] = T(0, x_1, j) - S[0] and
// y_t[j] = max over i of (y_(t-1)[i] - S[i]) + T(i, x_t, j), the states taken
// from 0 up, a later one winning only when strictly greater; the score is
// the largest y_n[j], the final state the lowest j attaining it. The path is
// recovered backwards: the state before j at step t is the lowest i whose
// step re-adds to y_t[j] within the variant's tolerance.
#pragma once

#include <vector>

#include "interp/host.h"

namespace seq {

// A dense automaton of m states and L symbols: entry(i, k) points at the m
// scores of moving from state i on symbol k to each state; S holds the m
// per-state values subtracted from every step that leaves the state (null:
// all 0).
struct DenseAutomaton {
  int m = 0, L = 0;
  std::vector<const double*> entries;  // entry (i, k) at i * L + k
  const double* S = nullptr;
  const double* entry(int i, int k) const { return entries[static_cast<size_t>(i) * L + k]; }
  double state_value(int i) const { return S == nullptr ? 0 : S[i]; }
};

// A decoding: the states entered after each symbol (0-based; empty when no
// path was asked for) and the path's score.
struct Decoding {
  std::vector<int> path;
  double score = 0;
};

// The kernels of ViterbiFast1: SSE2 vectors, or the scalar stand-in that
// computes exactly the same values.
enum class VectorKernel { Sse2, Scalar };

// Built-in 270's decoder, in double precision. x holds n >= 1 symbols in
// 0..L-1. Errors: "backtracking failed: did not re-find maximum1".
Decoding ViterbiDouble(const DenseAutomaton& a, const int* x, long n, bool want_path);
// Built-in 271's decoder, in single precision; a path is rescored in double.
// Errors: "backtracking failed: did not re-find maximum2".
Decoding ViterbiSingle(const DenseAutomaton& a, const int* x, long n, bool want_path);
// Built-in 272's decoder, in single precision four states at a time; a path
// is rescored in double. Errors: "backtracking failed: did not re-find
// maximum3", "ran out of memory".
Decoding ViterbiVector(const DenseAutomaton& a, const int* x, long n, bool want_path,
                       VectorKernel kernel = VectorKernel::Sse2);

// The score of path under a in double precision: the sum over the steps of
// T(p(t-1), x_t, p(t)) - S[p(t-1)], with p(0) the first state.
double RescorePath(const DenseAutomaton& a, const int* x, const std::vector<int>& path);

// Binds 270, 271 and 272.
void BindViterbiBuiltins(interp::BindFn bind);

}  // namespace seq
