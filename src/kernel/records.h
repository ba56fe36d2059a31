// The domain records shared by the kernel and the sequence code: a Dayhoff
// matrix (DAYMATRIX), a loaded database (DNAFILE) and an alignment match
// (MATCH). Each is an ordinary store object; these structs overlay its words.
#pragma once

#include <cstdint>

#include "object.h"

namespace kernel {

struct DayMatrixRec {
  WORD id;
  ALGEB type;          // Peptide, Nucleotide, unknown, or a user's name or string
  ALGEB Mapping;       // 0, or a procedure (or its name) mapping a character to a row
  ALGEB logPAM1;       // the 1-PAM rate matrix the matrix was made from
  ALGEB DelCost;       // NULL (affine gaps) or a gap-cost procedure (or its name)
  ALGEB DelCostArray;  // NULL, or a LISTNUM of the first DELCOSTARRAYSIZE gap costs
  int16_t bits;        // every score is a multiple of 2^-bits
  int16_t dim;         // rows and columns of Simi
  int16_t charmap[256];  // cache of Mapping: the 0-based row of each byte, or -1
  double PamNumber, MaxSim, FixedDel, IncDel, StopSimil;
  // dim x dim doubles of similarity follow, row-major.
  double* Simi() { return reinterpret_cast<double*>(this + 1); }
};
static_assert(sizeof(DayMatrixRec) == 76 * sizeof(WORD), "DayMatrix fixed part is 76 words");

struct DatabaseRec {
  WORD id;
  char FileName[160];
  char* string;              // first character of the database text
  unsigned long TotChars;
  unsigned long TotEntries;
  unsigned long TotAA;
  ALGEB type;                // "DNA", "RNA", "Peptide" or "Mixed"
  unsigned long MaxEntries;
  uint32_t* EntryOffset;
  uint64_t* EntryOffset64;
  uint8_t PatSwap;           // 0 native order, 1 swapped, PAT_EMPTY no index
  uint32_t* PatCache;
  uint64_t* PatCache64;
  int32_t CacheFP;
};
static_assert(sizeof(DatabaseRec) == 33 * sizeof(WORD), "database is 33 words");

struct MatchRec {
  WORD id;
  double Sim;
  long Offset1, Offset2;
  float PamNumber, PamVariance;
  int32_t Length1, Length2;
};
static_assert(sizeof(MatchRec) == 6 * sizeof(WORD), "Match is 6 words");

inline DayMatrixRec* DM_of(ALGEB x) { return reinterpret_cast<DayMatrixRec*>(x); }
inline DatabaseRec* DB_of(ALGEB x) { return reinterpret_cast<DatabaseRec*>(x); }
inline MatchRec* Match_of(ALGEB x) { return reinterpret_cast<MatchRec*>(x); }

}  // namespace kernel
