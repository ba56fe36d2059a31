// Dayhoff matrices: building scoring matrices at one PAM distance or a range
// of them from mutation counts (or from a 1-PAM rate matrix), rounding every
// score to the matrix's binary grid, the fields a user reads and tunes, the
// mapping of sequence characters to rows, gap costs of any length, the search
// for the matrix nearest a PAM distance, and the integer image of a peptide
// matrix that the gene-identification code scores with.
//
// Every score stored in a matrix and every gap cost handed out is a multiple
// of 2^-bits of its matrix, so alignment passes can compare sums of scores
// for exact equality.
#pragma once

#include "kernel/object.h"
#include "kernel/records.h"

namespace seq {

constexpr int MAXMUTDIM = 130;          // the largest mutation matrix
constexpr int DELCOSTARRAYSIZE = 1000;  // gap costs kept with a DelCost matrix

// x rounded to the nearest multiple of 2^-bits (ties to even).
double RoundDM(double x, int bits);
inline double RoundDM(double x, const kernel::DayMatrixRec* dm) { return RoundDM(x, dm->bits); }
// The bits of a matrix whose largest score is maxsim: as many as keep a sum
// of 100010 such scores exact in a double.
int DayMatrixBits(double maxsim);

// Built-ins 152 (AaCounts given) and 165 (AaCounts 0): one matrix for a PAM
// distance, or a list of matrices for a range 1..p. A build with frequencies
// stores the 1-PAM rate matrix into the variable logPAM1 and reuses it when
// rebuilt from the same, unchanged counts.
kernel::ALGEB CreateOrigDayMatrix(kernel::ALGEB Mutations, kernel::ALGEB AaCounts, kernel::ALGEB PamNum);
// A new matrix of dimension d2 at distance pam from the d1 frequencies f and
// the d1 x d1 probability matrix P (row-major); logpam becomes its logPAM1.
kernel::ALGEB AssembleDayMatrix(const double* f, const double* P, int d1, int d2, kernel::ALGEB logpam,
                                double pam);

// dm[field], dm[Sim, a, b] and their assignments (val 0 for a read), for the
// index sequence t from position i.
kernel::ALGEB DayMatrixSel(kernel::ALGEB dm, kernel::ALGEB t, long i, kernel::ALGEB val);
// The matrix scores gaps through a DelCost procedure.
inline bool HasDelCost(const kernel::DayMatrixRec* dm) { return dm->DelCost != nullptr && !kernel::ISNULL(dm->DelCost); }
// The 0-based row of character c.
int MapSymbol(unsigned char c, kernel::ALGEB dm);
// The rounded cost of a gap of length k.
double DeletionCost(long k, kernel::ALGEB dm);
// The gap costs of lengths 1..l (element k-1 for length k), l <= MAXSEQLEN + 1.
// Valid until the next call.
const double* precompute_scores(kernel::ALGEB dm, long l);

// The position (1-based) in the element sequence dms of matrices sorted by
// PamNumber of the one nearest pam; a tie goes to the lower distance.
long SearchDayMatrix(kernel::ALGEB dms, double pam);

// The integer image of a peptide matrix: scores scaled by ifac so that a sum
// over MAXSEQLEN positions stays within 0.95 of the int range.
struct iDayMatrix_old {
  int ifac;
  int FixedDel, IncDel;
  int DelFixedLog, DelLog;  // left for the gene-identification code
  int Sim[21][21];
  kernel::ALGEB imageof;    // the matrix imaged (not kept alive)
  int LRU;                  // use stamp
};
constexpr int NiDMS = 2;
// The image of dm from a two-slot cache, least recently used replaced. An
// image is rebuilt whenever the scores or gap costs it came from changed.
const iDayMatrix_old* iDayhoff_old(kernel::ALGEB dm);

// Registers the builder's reuse state with the collector (start-up).
void InstallDayhoffState();

}  // namespace seq
