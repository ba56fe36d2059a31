// Codon-level alignment of two DNA sequences under a 64 x 64 codon matrix:
// aligned bases are grouped into codon pairs, each pair scored by the
// matrix, while gaps of any number of bases may fall anywhere, also inside
// codons, so frame shifts are allowed.
//
// The dynamic programming runs in 64-bit integers on a scaled copy of the
// matrix and keeps, per cell, one value for each of 273 codon-phase states:
// in phase (whole codon pairs aligned), one pending base pair (16 states) or
// two pending base pairs (256 states). The first sequence runs along the
// columns c = 0..lX, the second down the rows r = 0..lY; cell (c, r) has
// aligned x[0..c) and y[0..r).
//
// Transitions into a cell, for every state s:
// - gaps keep the state: a gap of n bases costs FixedDel + (n-1) IncDel in
//   either sequence, wherever it falls;
// - a diagonal step with bases a (of x) and b (of y) takes the in-phase
//   state to the one-pair state 4b + a, a one-pair state p to the two-pair
//   state 16p + 4b + a, and a two-pair state to the in-phase state, adding
//   the score of the two codons the three pairs make;
// - an X in either base only completes a codon pair, scoring 0;
// - a gap of 3n bases in one sequence that ends together with one or two
//   bases of the other, not scored, costs what a gap of 3n-1 or 3n-2 costs.
//
// Plain C++ over base codes: nothing here touches the store. Scratch memory
// that the system refuses is "ran out of memory"; the passes call poll once
// per row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "seq/suffixsort.h"

namespace seq {

// Base codes: A 0, C 1, G 2, T and U 3, X 4 (no base); NO_BASE for any other
// character.
constexpr uint8_t BASE_X = 4;
constexpr uint8_t NO_BASE = 255;
uint8_t CodonBaseCode(char c);
// The number of base letters (A C G T U X) at s, at most limit.
long CodonBaseRun(const char* s, long limit);
// The codes of the n characters at s (all base letters).
std::vector<uint8_t> CodonBaseCodes(const char* s, long n);

// The states of a cell.
constexpr int MaxBase = 4, MaxPair = 16;
constexpr int Cost0 = 0;                // in phase
constexpr int Cost1 = 1;                // + 4b + a: one pending pair
constexpr int Cost2 = Cost1 + MaxPair;  // + 16 p1 + p2: two pending pairs
constexpr int TotCosts = Cost2 + MaxPair * MaxPair;
constexpr int MAXDNALEN = 25000;  // codon scores the scale leaves room for
// Minus infinity: far below any cost a path can reach, and far enough from
// the bottom of the range that gap costs added to it never overflow.
constexpr int64_t CODON_MIN = INT64_MIN / 4;
// The longest stretch the passes take: with every scaled score below 2^31,
// no sum along a path leaves the 64-bit range.
constexpr long MAXCODONSEQ = 0x3FFFFFFF;

// The scaled matrix: similarity[i][j] = rint(Factor Simi[i][j]) for codon
// i of x and codon j of y (codon 16 b1 + 4 b2 + b3), gap costs likewise.
struct IntMatrix {
  int64_t Factor;
  int64_t FixedDel, IncDel;
  int64_t similarity[64][64];
};

// Scales a 64 x 64 matrix (simi row-major) with its gap costs: Factor =
// floor((2^30 - 0.5) / (M 25000)), M the largest of |FixedDel| and the
// diagonal scores / 3. False for a matrix the passes cannot use: no positive
// M, a Factor below 1, gap costs that are not negative (a gap-cost
// procedure leaves them 0), or a scaled score beyond 32 bits.
bool MakeIntMatrix64(const double* simi, double FixedDel, double IncDel, IntMatrix& im);

// A local match: the cells where it starts and ends (so x[fromx..tox) and
// y[fromy..toy) are aligned) and its scaled score.
struct CodonMatch {
  int64_t cost;
  int32_t fromx, tox, fromy, toy;
};

// The local matches of x against y. goal >= 0: one match for each start
// from which a cell reaches rint(Factor goal), with the best end reached
// from it, in the order the starts first reached it (row by row). goal < 0:
// the best match only. Matches begin and end in phase.
std::vector<CodonMatch> AllMatchesDP(const uint8_t* x, long lX, const uint8_t* y, long lY, const IntMatrix& im,
                                     double goal, PollFn poll);

// The global score (divided by Factor) of x against y: with len[0] >= 0 the
// in-phase value of the cell (len[0], len[1]), the lengths aligned; with
// len[0] < 0 the greatest in-phase value of any cell (at least 0), its cell
// left in len.
double SimpleDP(const uint8_t* x, long lX, const uint8_t* y, long lY, const IntMatrix& im, long len[2], PollFn poll);
// SimpleDP with the shorter sequence along the columns, len in and out in
// the order of the arguments.
double BaseDynProgr(const uint8_t* x, long lX, const uint8_t* y, long lY, const IntMatrix& im, long len[2],
                    PollFn poll);

// ---- reconstruction ------------------------------------------------------------

// How the in-phase value of a cell of the band was reached: a gap from the
// in-phase value of cell a (a plain gap, or a gap of 3n bases ending with one
// or two bases of the other sequence), or a codon pair whose first two base
// pairs end at cells a and b and whose third ends in the cell.
struct SprintLink {
  enum Kind : uint8_t { None, Gap, Codon } kind = None;
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
};

// The links of a band: cells (c, r) with -(lY - lX) - w <= c - r <= w.
class SprintBand {
 public:
  SprintBand(long lX, long lY, long w);
  long lo(long r) const;  // the first and last column of row r
  long hi(long r) const;
  SprintLink& at(long c, long r) { return links_[static_cast<size_t>(r * width_ + (c - lo(r)))]; }
  const SprintLink& at(long c, long r) const { return links_[static_cast<size_t>(r * width_ + (c - lo(r)))]; }
  bool contains(long c, long r) const { return r >= 0 && r <= lY_ && c >= lo(r) && c <= hi(r); }
  long w() const { return w_; }

 private:
  long lX_, lY_, w_, width_;
  std::vector<SprintLink> links_;
};

// The best global cost of x (the shorter, lX <= lY) against y within the
// band of half-width w, the links of the band filled; CODON_MIN when the band
// holds no global alignment.
int64_t DoBaseSprint(const uint8_t* x, long lX, const uint8_t* y, long lY, long w, const IntMatrix& im,
                     SprintBand& band, PollFn poll);

// The aligned strings of the characters sx (lX) and sy (lY) from the links of
// (lX, lY) back to (0, 0): "_" opposite a gap, "-" opposite the unscored part
// of a codon that a long gap cuts. False when a gap inside a codon pair is
// longer than MaxDelLen - 1 (too long to record).
constexpr long MaxDelLen = 65535 - 3;
bool EncodeBaseSprint(const char* sx, long lX, const char* sy, long lY, const SprintBand& band, std::string& s1,
                      std::string& s2);

}  // namespace seq
