// Alignment of two probabilistic sequences (profiles: a vector of amino-acid
// probabilities per position) in a band around the diagonal that joins
// their ends (built-in 179, ProbDynProg): a local alignment with affine gap
// costs, its best segment extended to the full length of both profiles, and
// a printable alignment of the most probable residues with match symbols.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interp/host.h"

namespace seq {

// A profile of len positions, each width (20 or 21) probabilities in the
// order ARNDCQEGHILKMFPSTWYV (and X), row-major.
struct Profile {
  long len = 0;
  int width = 0;
  std::vector<double> p;
  const double* row(long i) const { return p.data() + i * width; }  // 0-based
};

// The best score and the three lines of the alignment, of equal length.
struct ProbAlignment {
  double max = 0;
  std::string resA, resM, resB;
};

// Aligns A (along the columns) and B (along the rows) with background
// frequencies f (width entries), band half-width w (|la - lb| < w), and gap
// costs FixedDel (opening) and IncDel (each position). verbose prints the
// lines of the maximum and of the extended start on standard output.
ProbAlignment ProbDynProg(const Profile& A, const Profile& B, const double* f, long w, double FixedDel,
                          double IncDel, bool verbose);

// The letter of p's most probable amino acid among the first 20 (the first
// of equal maxima): upper case above 0.9, lower case above 0.5, else ".".
char MostProbAA(const double* p);

// Binds 179.
void BindProbDynProgBuiltins(interp::BindFn bind);

}  // namespace seq
