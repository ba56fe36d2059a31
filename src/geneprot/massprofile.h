// Peptide mass fingerprinting of the loaded database (built-in 191): a
// query describes a sample protein by the peptide masses of up to four
// digestions; every database entry is scored against all of them, a protein
// entry as it stands and a DNA entry in six frames, in overlapping windows
// about three times the sample's length, and the best entries are returned
// with the masses each one explains.
#pragma once

#include <array>
#include <vector>

#include "geneprot/digestion.h"
#include "kernel/object.h"

namespace geneprot {

constexpr long PROTEIN_BUFFER_SIZE = 5000;  // a protein window holds at most 4999 residues
constexpr double DEFAULT_APPROX_MASS = 100000;
constexpr double MIN_APPROX_MASS = 1000;

// The window length in residues for a sample of that mass: three times its
// residues (at the mass of X), plus 10. Saturates far above any memory.
long WindowLength(double approx_mass);

// Calls f(start, length) for each window of at most width characters over a
// sequence of len: the first at its start, each next one half a window
// further on, the last one reaching its end.
template <typename F>
void ForEachWindow(long len, long width, F f) {
  for (long start = 0;;) {
    long n = len - start < width ? len - start : width;
    f(start, n);
    if (start + n == len) return;
    start += n / 2;
  }
}

// Scores entries against the digestions of one query. The report of each
// digestion (kmin, n, matched) follows the best window of the last entry
// scored; a digestion that did not score there keeps what it held.
class EntryScanner {
 public:
  // For a DNA database, forward and reverse each hold 3k + 1 characters.
  EntryScanner(Digestion* digs, int ndig, long k, bool protein, char* forward, char* reverse);
  // The best window score of the sequence that starts at seq (right after
  // its "<SEQ>"); the entry's text ends before end. Raises "Protein too large
  // for MassProfile2" for a protein window of 5000 residues.
  double ScoreEntry(const char* seq, const char* end);

 private:
  double score_protein(const char* seq, long len);
  double score_dna(const char* seq, long len);
  double score_strand(const char* text);
  void keep_if_best(double score, double* best);

  Digestion* digs_;
  int ndig_;
  long k_;
  bool protein_;
  char* forward_;
  char* reverse_;
  std::array<char, PROTEIN_BUFFER_SIZE> window_;
};

// Built-in 191: MassProfile2(query, m).
kernel::ALGEB MassProfile2(kernel::ALGEB p, kernel::ALGEB m);

}  // namespace geneprot
