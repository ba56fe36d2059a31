// The two display lines of an aligned nucleotide-peptide match: nucleotides
// over amino acids column by column, each amino acid under the middle base
// of its codon, "_" opposite a gap, intron bases in lower case, and a frame
// shift drawn with "-" for its missing nucleotides.
#pragma once

#include <string>

#include "geneprot/npalign.h"

namespace geneprot {

struct NPRendering {
  std::string nuc, pep;
};

// Renders the alignment a of the lNuc nucleotides at nuc with the lPep amino
// acids at pep. Lists that are not in order, overlap, reach outside the
// stretches or leave a nucleotide or an amino acid uncovered raise
// "NucGaps, PepGaps and Introns do not describe this match".
NPRendering RenderNucPep(const char* nuc, long lNuc, const char* pep, long lPep, const NPAlignment& a);

// Checks that a describes the lNuc nucleotides and lPep amino acids of its
// match, every one covered once, as RenderNucPep does.
void CheckAlignmentLists(const NPAlignment& a, long lNuc, long lPep);

// Checks only that the lists of a are in order, do not overlap, mark frame
// shifts of one or two nucleotides and lie within maxNuc nucleotides and
// maxPep amino acids; for a match whose sequences are not at hand.
void CheckAlignmentOrder(const NPAlignment& a, long maxNuc, long maxPep);

// The error of lists that do not describe their match.
[[noreturn]] void ListsDoNotDescribeMatch();

}  // namespace geneprot
