// Shared data of the nucleotide-peptide unit tests: an integer image built
// from the integer PAM 250 table without the store, random stretches and
// random intron scores.
#pragma once

#include <random>
#include <string>

#include "geneprot/npimage.h"
#include "seq/alphabet.h"

namespace nptest {

// The integer PAM 250 log-odds table over ARNDCQEGHILKMFPSTWYV.
inline const int kPam250[20][20] = {
    {2, -2, 0, 0, -2, 0, 0, 1, -1, -1, -2, -1, -1, -3, 1, 1, 1, -6, -3, 0},
    {-2, 6, 0, -1, -4, 1, -1, -3, 2, -2, -3, 3, 0, -4, 0, 0, -1, 2, -4, -2},
    {0, 0, 2, 2, -4, 1, 1, 0, 2, -2, -3, 1, -2, -3, 0, 1, 0, -4, -2, -2},
    {0, -1, 2, 4, -5, 2, 3, 1, 1, -2, -4, 0, -3, -6, -1, 0, 0, -7, -4, -2},
    {-2, -4, -4, -5, 12, -5, -5, -3, -3, -2, -6, -5, -5, -4, -3, 0, -2, -8, 0, -2},
    {0, 1, 1, 2, -5, 4, 2, -1, 3, -2, -2, 1, -1, -5, 0, -1, -1, -5, -4, -2},
    {0, -1, 1, 3, -5, 2, 4, 0, 1, -2, -3, 0, -2, -5, -1, 0, 0, -7, -4, -2},
    {1, -3, 0, 1, -3, -1, 0, 5, -2, -3, -4, -2, -3, -5, 0, 1, 0, -7, -5, -1},
    {-1, 2, 2, 1, -3, 3, 1, -2, 6, -2, -2, 0, -2, -2, 0, -1, -1, -3, 0, -2},
    {-1, -2, -2, -2, -2, -2, -2, -3, -2, 5, 2, -2, 2, 1, -2, -1, 0, -5, -1, 4},
    {-2, -3, -3, -4, -6, -2, -3, -4, -2, 2, 6, -3, 4, 2, -3, -3, -2, -2, -1, 2},
    {-1, 3, 1, 0, -5, 1, 0, -2, 0, -2, -3, 5, 0, -5, -1, 0, 0, -3, -4, -2},
    {-1, 0, -2, -3, -5, -1, -2, -3, -2, 2, 4, 0, 6, 0, -2, -2, -1, -4, -2, 2},
    {-3, -4, -3, -6, -4, -5, -5, -5, -2, 1, 2, -5, 0, 9, -5, -3, -3, 0, 7, -1},
    {1, 0, 0, -1, -3, 0, -1, 0, 0, -2, -3, -1, -2, -5, 6, 1, 0, -6, -5, -1},
    {1, 0, 1, 0, 0, -1, 0, 1, -1, -1, -3, 0, -2, -3, 1, 2, 1, -2, -3, -1},
    {1, -1, 0, 0, -2, -1, 0, 0, -1, 0, -2, 0, -1, -3, 0, 1, 3, -5, -3, 0},
    {-6, 2, -4, -7, -8, -5, -7, -7, -3, -5, -2, -3, -4, 0, -6, -2, -5, 17, 0, -6},
    {-3, -4, -2, -4, 0, -4, -4, -5, 0, -1, -1, -4, -2, 7, -5, -3, -3, 0, 10, -2},
    {0, -2, -2, -2, -2, -2, -2, -1, -2, 4, 2, -2, 2, -1, -1, -1, 0, -6, -2, 4}};

// The image of kPam250 at scale 1000, gaps -11 - (k - 1), stops -20.
inline geneprot::NPIntMatrix Pam250Image() {
  int sim[21][21] = {};
  for (int i = 0; i < 20; i++)
    for (int j = 0; j < 20; j++) sim[i][j] = 1000 * kPam250[i][j];
  return geneprot::MakeIntMatrix(1000, -11000, -1000, sim, geneprot::NPMatrixCosts{250, -11, -1, -20});
}

inline std::string RandomNuc(std::mt19937& rng, long n, bool with_x = true) {
  const char* bases = with_x ? "ACGTUX" : "ACGT";
  std::uniform_int_distribution<int> pick(0, with_x ? 5 : 3);
  std::string s(static_cast<size_t>(n), 'A');
  for (auto& c : s) c = bases[pick(rng)];
  return s;
}

inline std::string RandomPep(std::mt19937& rng, long n) {
  std::uniform_int_distribution<int> pick(0, 20);
  std::string s(static_cast<size_t>(n), 'A');
  for (auto& c : s) c = seq::OneA[pick(rng)][0];
  return s;
}

// The protein a stretch encodes, read in frame from its start (stops as W).
inline std::string Translate(const std::string& nuc) {
  std::string p;
  for (size_t k = 0; k + 2 < nuc.size(); k += 3) {
    int aa = seq::CodonToInt(nuc[k], nuc[k + 1], nuc[k + 2]);
    p += aa == seq::STOP_AA ? 'W' : seq::OneA[aa][0];
  }
  return p;
}

// Random intron scores over n nucleotides, in integers of the image's scale.
inline void AddRandomIntrons(geneprot::NPIntMatrix& im, std::mt19937& rng, long n) {
  std::uniform_int_distribution<int> ends(-40000, 8000), inside(-300, 60), len(1, 6);
  im.lalpha = len(rng);
  im.lomega = len(rng);
  im.alpha.resize(n);
  im.delta.resize(n);
  im.omega.resize(n);
  for (long k = 0; k < n; k++) {
    im.alpha[k] = ends(rng);
    im.delta[k] = inside(rng);
    im.omega[k] = ends(rng);
  }
}

}  // namespace nptest
