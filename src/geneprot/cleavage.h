// Scoring one text against one finished digestion record: the text is cut
// by the record's cleavage rule into fragments, each fragment is weighed
// with the record's masses, the fragments in range are matched against the
// observed masses, and the closeness of the best matches gives the score,
// -10 log10 of the chance of matching as well at random (0: nothing
// significant). A protein text is read as it stands; a DNA text in its three
// forward reading frames.
//
// Scoring writes the record's latest report (kmin2, n2, matched2) when at
// least three fragments fell in range, and leaves the record untouched
// otherwise.
#pragma once

#include <vector>

#include "geneprot/digestion.h"

namespace geneprot {

// The protein text at t: residue letters up to the first other character.
double score_prot(Digestion* dig, const char* t);
// The DNA text at t: base letters (A C G T U X) up to the first other
// character, read in the frames starting at 0, 1 and 2.
double score_dna(Digestion* dig, const char* t);

// res[i] := i for i in 0..up, then r[lo..up] ascending by absolute value with
// res moved along (the Shell sort of the mass code).
void sort_double_abs_order(double* r, int* res, long lo, long up);

// One fragment as the cutting loops end it: the 0-based position of its last
// character (a protein's last residue, a codon's last base), its reading
// frame (0 for a protein) and its mass (far below any range after a stop).
struct Cut {
  long end;
  int frame;
  double mass;
};
// Every fragment of the text under the record's rule and masses, in the
// order the cutting loop ends them, whatever their mass; the fragments that
// run into a DNA text's end are not ended and so not listed.
std::vector<Cut> ListFragments(const Digestion& dig, const char* t, bool dna);

}  // namespace geneprot
