// Codon-phase dynamic programming of amino acids (rows) against nucleotides
// (columns), in linear space. Every cell keeps one score per state of the
// codon being read, so nucleotide gaps and introns may interrupt a codon, a
// peptide gap may end by consuming one or two nucleotides (a frame shift),
// and introns are scored per nucleotide. The forward pass runs from the
// starts of both stretches, the backwards pass mirrors it from their ends.
//
// Both passes leave their last row in three rows of entries, column j at
// entry j + 1 (entry 0 is never read): the best score ending at a codon
// boundary, the best ending in a peptide gap, and where that gap began.
#pragma once

#include <cstdint>
#include <vector>

#include "geneprot/npimage.h"

namespace geneprot {

// The codon states of a cell. Forward: the bases of the codon read so far;
// backwards: read from the codon's third base.
enum NPState : int {
  Cost0 = 0,       // at a codon boundary
  Cost1 = 1,       // + b: one base read, it is b (0-3)
  XCost1 = 5,      // one base read, an X
  Cost2 = 6,       // + 4 b1 + b2: two bases read (backwards 4 b3 + b2)
  XCost2 = 22,     // two bases read, forward with an X among them, backwards the second an X
  Cost2EndX = 23,  // + b2: backwards only, third base X and second base b2
  TotCosts = 23,   // states of the forward pass
  TotCosts2 = 27,  // states of the backwards pass
};

// The origin of a backwards peptide gap holds in its top bits the
// nucleotides (0-2) consumed where the gap meets the next codon.
constexpr int NUCINSBIT = 24;
constexpr int32_t NUCINSMASK = (1 << NUCINSBIT) - 1;

// The three rows a pass leaves, for at most capacity nucleotides.
struct NPRows {
  std::vector<NPScore> lastM;      // best score at a codon boundary
  std::vector<NPScore> lastP;      // best score ending in a peptide gap
  std::vector<int32_t> lastPFrom;  // amino acids before that gap (and its frame shift)
  explicit NPRows(long capacity)
      : lastM(static_cast<size_t>(capacity) + 2), lastP(static_cast<size_t>(capacity) + 2),
        lastPFrom(static_cast<size_t>(capacity) + 2) {}
};

// The two codings of the passes compute the same scores, rows, origins and
// lengths: a generic loop over the states (the reference) and an unrolled one.
enum class NPCoding { Generic, Unrolled };

// Where the best cell of a free-end pass lies: nucleotides and amino acids
// used (backwards: counted from the ends).
struct NPEnds {
  long nuc = 0, pep = 0;
};

// The slot of column j in the per-column buffers of a row, which hold the
// last MAXINTRONMINLEN columns: an intron looks back at most 127 columns.
inline long Circular(long j) { return j & (MAXINTRONMINLEN - 1); }

// The intron scores of a column: of an intron starting there (covering the
// lalpha nucleotides up to it, forward), of the nucleotide inside one, and
// of an intron ending there.
struct IntronValues {
  NPScore alpha, delta, omega;
};
// Forward column j (1-based) of a stretch at nucOfs in the intron vectors.
inline IntronValues ForwardIntronValues(const NPIntMatrix& im, long nucOfs, long j) {
  long p = nucOfs + j - 1;
  return {j >= im.lalpha ? im.alpha[p + 1 - im.lalpha] : -kIntronScoreLimit, im.delta[p], im.omega[p]};
}

// Scores of completing a codon in a row whose amino acid has the similarity
// row S, by the base read last (0-3, X 4) and the pair before it (forward:
// the first two bases, 4 b1 + b2; backwards: the third and second).
struct CodonScores {
  NPScore by_base[5][16];
  NPScore endx[4][4];  // backwards: first base b, second base m after a third X
};
CodonScores ForwardCodonScores(const NPIntMatrix& im, const int* S);

// Row 0 (no amino acid) into lastM (entry k + 1 for k nucleotides): the best
// split of the first k nucleotides (backwards: the last k) into nucleotide
// gaps and introns. nucOfs is the offset of the stretch in the intron vectors.
void InitlastM(const NPIntMatrix& im, NPScore* lastM, long nucOfs, long lNuc, bool backwards);

// The forward pass over nuc[0 .. lNuc) and pep[0 .. lPep). nucOfs is the
// offset of nuc in the intron vectors; dNuc > 0 restricts every row to a
// band (a parallelogram about lNuc - dNuc columns wide). With ends null the
// alignment is global and the result is the score of all of both stretches;
// otherwise the ends are free, the result is the best cell (row 0 included,
// only a strictly better cell moves it) and ends receives where it lies.
// The rows receive the last row. Polls for interrupts between rows.
NPScore NPForwardDP(const NPIntMatrix& im, const char* nuc, long nucOfs, long lNuc, const char* pep, long lPep,
                    long dNuc, NPEnds* ends, NPRows& rows, NPCoding coding);
// The backwards pass: the same from the ends of both stretches; columns and
// rows count from the ends.
NPScore NPBackwardsDP(const NPIntMatrix& im, const char* nuc, long nucOfs, long lNuc, const char* pep, long lPep,
                      long dNuc, NPEnds* ends, NPRows& rows, NPCoding coding);

// One pass over the whole stretches (built-ins 305 and 306), global or, with
// ends, with free ends.
NPScore NucPepDynProg(const NPIntMatrix& im, const char* nuc, long lNuc, const char* pep, long lPep, NPEnds* ends,
                      bool backwards, NPCoding coding);

}  // namespace geneprot
