// The integer image that every nucleotide-peptide routine scores with: the
// similarities of a peptide Dayhoff matrix scaled to integers (with a column
// for stop codons), the gap costs of amino acids and of nucleotides, the
// genetic code in the orders the two passes read it, and the intron scores
// per nucleotide.
//
// Scores are 64-bit: every term fits in 32 bits, so no sum along any
// alignment of the largest accepted sequences comes near overflow, and an
// impossible state (Min plus whatever it gathers) stays far below every real
// score.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/object.h"
#include "seq/alphabet.h"

namespace geneprot {

using NPScore = int64_t;

// The score of an impossible state.
constexpr NPScore Min = -1073741824;
// Intron scores are clamped to +-2^29 after scaling.
constexpr int kIntronScoreLimit = 536870912;
// An intron's start or end is scored over at most this many nucleotides.
constexpr int MAXINTRONMINLEN = 128;
// Sequence limits of the integer scale.
constexpr long MAXSEQLEN = 100010;   // amino acids
constexpr long MAXDNALEN = 25000;    // nucleotides aligned by AlignNucPepMatch
constexpr long MAXNUCLEN = 3 * MAXSEQLEN;  // nucleotides scored by NucPepDynProg

// Residue codes inside the image.
constexpr int kStopColumn = 21;  // column of Sim for stop codons
constexpr int kBaseX = 4;        // the nucleotide code of X (U counts as T)

struct NPIntMatrix {
  double PamNumber = 0;
  // Rows: the peptide's amino acid (0-19, 20 X); columns: the amino acid a
  // codon encodes (0-20) and the stop column 21.
  int Sim[21][22] = {};
  int Factor = 1;
  int Fp = 0, Ip = 0;  // amino-acid gap: opening, each further amino acid
  int Fn = 0, In = 0;  // nucleotide gap: opening, each further nucleotide
  int endXGenCode[16] = {};  // at 4 b1 + b2: the amino acid of b1 b2 X
  int rGenCode[64] = {};     // at 16 b3 + 4 b2 + b1: the amino acid of b1 b2 b3
  // Intron scoring: empty vectors and lengths 1 when there is none.
  int lalpha = 1, lomega = 1;
  std::vector<int> alpha, delta, omega;

  bool introns() const { return !alpha.empty(); }
};

// The gap costs and stop similarity the image reads from a matrix besides
// its integer image.
struct NPMatrixCosts {
  double PamNumber, FixedDel, IncDel, StopSimil;
};

// The image of a peptide matrix's integer image (ifac, FixedDel, IncDel,
// Sim) and its own costs, without intron scores. Raises "Dayhoff matrix
// similarities too large for nucleotide-peptide scoring" for a scale below 1
// and "Dayhoff matrix contains NaNs" for a cost that does not scale into 32
// bits.
NPIntMatrix MakeIntMatrix(int ifac, int FixedDel, int IncDel, const int (&Sim)[21][21], const NPMatrixCosts& dm);

// Checks that dm (a DAYMATRIX) can be imaged for nucleotide-peptide scoring:
// a plain 21-letter peptide matrix with fixed gap costs.
void CheckNucPepMatrix(kernel::ALGEB dm);
// The image of the peptide matrix dm (checked first), without intron scores.
NPIntMatrix MakeIntMatrix(kernel::ALGEB dm);

// One intron vector scaled by Factor: nearest (ties to even), clamped to
// +-2^29 (a value that is no number counts as the lowest).
std::vector<int> IntVector(const double* v, long n, int Factor);

// The code of a nucleotide character inside a stretch: A 0, C 1, G 2, T and
// U 3, X 4.
inline int NucCode(char c) {
  static constexpr int kFromBasePos[6] = {0, 1, 2, 3, 3, kBaseX};
  return kFromBasePos[seq::BasetoPos[static_cast<unsigned char>(c)]];
}
// The code of an amino-acid character inside a stretch: 0-19, X 20.
inline int PepCode(char c) { return seq::ChartoPos[static_cast<unsigned char>(c)]; }
// Whether c may stand in a nucleotide stretch, or in an amino-acid stretch.
inline bool ValidNuc(char c) { return seq::BasetoPos[static_cast<unsigned char>(c)] >= 0; }
inline bool ValidPep(char c) { return seq::ChartoPos[static_cast<unsigned char>(c)] >= 0; }
// The length of the run of valid characters at s, at most max.
long NucRun(const char* s, long max);
long PepRun(const char* s, long max);

}  // namespace geneprot
