// Walks along an aligned nucleotide-peptide match: its cut into regions
// (aligned codons, nucleotide gaps, peptide gaps with their frame shifts,
// introns), each scored under a peptide Dayhoff matrix, and its counts
// (gap openings, gap extension, stop codons, amino-acid pairs), from which
// its score under any matrix follows.
#pragma once

#include <vector>

#include "geneprot/npalign.h"

namespace geneprot {

// What a peptide Dayhoff matrix scores a match with, in Dayhoff units.
struct NPDayCosts {
  double FixedDel, IncDel, StopSimil;
  const double* Simi;  // dim x dim, row the codon's amino acid, column the peptide's
  int dim;
};

enum class NPRegionType { ALIGN, NUCGAP, PEPGAP, INTRON };
struct NPRegion {
  NPRegionType type;
  double score;
  long nucs, aas;
};

// The regions of the alignment a of a match of lNuc nucleotides (0 when
// unknown: the walk then ends when the lists are used up) and lPep amino
// acids, in order. Codons are scored against the sequences nuc and pep
// under costs; with no sequences or no costs every computed score is 0 (an
// intron keeps its own). A codon split by a gap or an intron is scored
// where its third base lies; a frame shift takes the peptide gap that
// starts where it does along. Raises "NucGaps, PepGaps and Introns do not
// describe this match" where a codon would lie outside the sequences.
std::vector<NPRegion> NucPepRegions(const NPAlignment& a, long lNuc, long lPep, const char* nuc, const char* pep,
                                    const NPDayCosts* costs);

// The counts of an alignment: gap openings, gap extension in amino acids
// (a nucleotide counting a third), stop codons matched against an amino
// acid, and the pairs of standard amino acids (codon's, peptide's) as
// codon * dim + peptide.
struct NPCounts {
  long countD = 0;
  double countI = 0;
  long countS = 0;
  std::vector<int> inds;
};
// Counts the alignment a of the lNuc nucleotides at nuc with the lPep amino
// acids at pep, whose lists have been checked to describe it.
NPCounts CountNucPepAlignment(const NPAlignment& a, const char* nuc, long lNuc, const char* pep, long lPep, int dim);

// The score of the counts under a matrix, introns left out.
double CountedScore(const NPCounts& counts, const NPDayCosts& costs);

}  // namespace geneprot
