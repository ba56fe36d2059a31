// Linear-space alignment of a nucleotide stretch with an amino-acid stretch:
// the peptide is split in the middle, the forward pass runs on the upper half
// and the backwards pass on the lower, the column where an alignment
// reaching the expected score crosses between them is found in a band that
// widens until one does, and both sides are solved the same way. One amino
// acid, or nucleotides alone, are solved directly.
//
// The alignment is recorded left to right as nucleotide gaps and frame
// shifts, peptide gaps and introns, positions counting from 1 at the first
// nucleotide and amino acid of the whole stretches.
#pragma once

#include <vector>

#include "geneprot/npdynprog.h"
#include "geneprot/npimage.h"

namespace geneprot {

// A range from..to of the alignment lists. In the nucleotide gaps, to below
// 1 marks a frame shift of to + 3 nucleotides starting at from.
struct NPRange {
  long from, to;
};
struct NPIntron {
  double score;  // in Dayhoff units
  long from, to;
};
struct NPAlignment {
  std::vector<NPRange> nucGaps, pepGaps;
  std::vector<NPIntron> introns;
};

// The score a piece was expected to reach could not be reached.
[[noreturn]] void AlignmentShortOfExpected();

class NPAligner {
 public:
  // The stretches stay the caller's; coding is asked before every pass which
  // coding to run.
  NPAligner(const NPIntMatrix& im, const char* nuc, long lNuc, const char* pep, long lPep, NPCoding (*coding)());

  // Aligns the whole stretches expecting at least expected (within 2); the
  // score reached. Raises "AlignNucPepMatch assertion failed" when no
  // alignment comes within 2 of what a piece expects.
  NPScore Align(NPScore expected);
  const NPAlignment& alignment() const { return out_; }

  // Exposed for the tests: one amino acid (its Sim row) against a piece, the
  // 0-based nucleotides of its codon's bases in pos (all -1 when deleted);
  // and the best score of a piece of nucleotides aligned to no amino acid,
  // recorded when encode is set.
  NPScore NP1PepDP(const char* nuc, long nucOfs, long lNuc, const int* similRow, long pos[3]);
  NPScore NPnGap(long nucOfs, long lNuc, bool encode);

 private:
  void NPAlignRecurse(const char* nuc, long nucOfs, long lNuc, const char* pep, long lPep, NPScore& expected);
  void align_one_amino_acid(const char* nuc, long nucOfs, long lNuc, const char* pep, NPScore& expected);
  void split(const char* nuc, long nucOfs, long lNuc, const char* pep, long lPep, NPScore& expected);
  NPScore codon_for_codon(const char* nuc, const char* pep, long lPep) const;
  void record_gaps_and_introns(long nucOfs, const std::vector<NPScore>& M, const std::vector<long>& gapStart,
                               const std::vector<long>& intronStart);
  void AddNucGap(long from, long to);
  void AddPepGap(long from, long to);
  long nuc_position(const char* x) const { return x - nuc_ + 1; }
  long pep_position(const char* y) const { return y - pep_ + 1; }

  const NPIntMatrix& im_;
  const char* nuc_;
  const char* pep_;
  long lNuc_, lPep_;
  NPCoding (*coding_)();
  NPRows forward_, backwards_;  // one set serves every level, read right after its passes
  NPAlignment out_;
};

// Accepting the score s of a piece: within 2 of what it was expected to
// reach, it becomes the expected score.
void NPCheckExpected(NPScore s, NPScore& expected);

}  // namespace geneprot
