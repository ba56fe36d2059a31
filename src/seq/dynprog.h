// Score dynamic programming: the best score of an alignment of two sequences
// under a Dayhoff matrix with affine gaps, computed one row at a time.
//
// Sequence 1 (length ls1) runs down the rows i = 1..ls1, sequence 2 (length
// ls2) along the columns j = 1..ls2. A gap of k residues costs FixedDel +
// (k-1) IncDel. A gap down a column consumes residues of sequence 1 (a column
// deletion), a gap along a row residues of sequence 2.
//
// Every score and gap cost of a matrix lies on its 2^-bits grid, so the sums
// of a pass are exact and two passes over the same cells agree bit for bit;
// the traceback relies on that equality.
#pragma once

#include <limits>
#include <vector>

#include "kernel/object.h"

namespace seq {

// Alignment modes: where an alignment may start and end.
enum AlignMode : int {
  Local = 1,     // anywhere; every cell clamped at 0
  Global = 2,    // from (0,0) to (ls1,ls2)
  CFE = 3,       // free end gaps: from row 0 or column 0 to the last row or column
  Shake = 4,     // from (0,0) to any cell
  CFEright = 5,  // from (0,0) to the last row or column (the reverse pass of CFE)
};

constexpr double MAXDOUBLE = std::numeric_limits<double>::max();  // "no goal"
// Below every score: a cell that cannot be reached (a forbidden self match,
// an empty gap state) holds it, and no sum grown from it can win.
constexpr double MINUSINF = -std::numeric_limits<double>::infinity();

// A sequence: its characters, or NrDims probabilities per position.
union SeqCont {
  const char* ds;
  const double* ps;
};

// Dynamic-programming cells computed by every pass since start-up (the
// run-time option TotalDPCells reads and sets it).
extern double totcells;

// The state a pass reads, set by the entry points for one alignment at a time.
struct AlignState {
  kernel::ALGEB DM = nullptr;  // the DayMatrix in use
  long NoSelf = 0;             // a residue may not match itself (same address)
  unsigned ProbSeqCnt = 0;     // probabilistic sequences: 0, 1 (always sequence 1) or 2
  int NrDims = 0;              // probabilities per position
  const double* M = nullptr;   // NrDims x NrDims mutation matrix exp(PamNumber logPAM1)
  const double* AF = nullptr;  // NrDims natural frequencies
  long JustScoreByte = 0, JustScoreShort = 0, JustScoreFloat = 0;  // reduced-precision kernels
};

// The one alignment state of the process.
AlignState& Align();

// Sets the alignment state afresh for a call under the matrix dm (flags
// cleared, no probabilistic sequence) and gives the previous state back on
// every way out, so a call nested in a mapping procedure leaves its caller's
// state intact.
class AlignScope {
 public:
  explicit AlignScope(kernel::ALGEB dm);
  ~AlignScope();
  AlignScope(const AlignScope&) = delete;
  AlignScope& operator=(const AlignScope&) = delete;

 private:
  AlignState saved_;
};

// The last row of the latest general pass that ran to its end: S[j] the best
// score of the mode ending at (ls1, j), coldel[j] the best ending there in a
// column deletion. Each holds MAXSEQLEN + 1 elements. (Where a column deletion
// starts is not kept along: it costs a third of a pass, and the traceback
// finds it for the one column it needs with GlobalLastColumn.)
struct DPRows {
  double* S;
  double* coldel;
};
DPRows AlignRows();

// The matrix row of the sequence character c under the alignment's matrix;
// a gap character "_" is refused ("underscores cannot be used in sequence
// alignment"), and MapSymbol raises its own errors.
int ResidueRow(char c);

// The best score of mode; *Max1, *Max2 receive the end cell (1-based), written
// only when a cell is accepted as best. The pass stops as soon as the best
// score reaches goal (MAXDOUBLE: never). Local passes without NoSelf over
// plain sequences go to a reduced-precision kernel when its flag is set
// (byte, then 16-bit, then float: the score only, no end cell), else to the
// two-lane kernel, whose end cell is the first in column order; every other
// pass takes the first best cell in row order.
double DynProgScoreSS(SeqCont s1, long ls1, SeqCont s2, long ls2, int* Max1, int* Max2, int mode, double goal);
// The same for two probabilistic sequences.
double DynProgScoreSS_PrVsPr(const double* s1, long ls1, const double* s2, long ls2, int* Max1, int* Max2,
                             int mode, double goal);
// A Global pass over plain sequences that also leaves in lastcol[i] the
// score S(i, ls2) of the best alignment of s1[0..i) with s2, for every row
// i = 0..ls1.
double GlobalLastColumn(const char* s1, long ls1, const char* s2, long ls2, double* lastcol);
// Shake mode whose end lies at minlen or later in both sequences, on rows of
// its own (the module rows are left alone). minlen above a length is
// "MinLength too large".
double DynProgScoreShake(const char* s1, long ls1, const char* s2, long ls2, int* Max1, int* Max2, long minlen);

// mu: the distribution of a residue after mutation by mut, given the position's
// distribution v weighted by natfreq.
void MuCalc(const double* v, const double* mut, const double* natfreq, int dim, double* mu);
// score[i]: 10 log10 of the likelihood ratio of residue i at the position v.
void ProbScore(const double* v, const double* mut, const double* natfreq, int dim, double* score);

// Built-in 245: one row of a dynamic-programming pass over language vectors,
// written into rj1's vectors. t holds (rj, rj1, iSeq2, sco, C0, C1, minscore).
kernel::ALGEB DynProgRowSpecial(kernel::ALGEB t);

}  // namespace seq
