// The naive full-matrix Gotoh the alignment tests compare every pass and
// kernel with, the test matrices of tests/lang/fixtures, and random
// sequences.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "interp_env.h"
#include "kernel/hashtab.h"
#include "kernel/records.h"
#include "seq/alphabet.h"
#include "seq/dayhoff.h"
#include "seq/dynprog.h"

namespace testenv {

using kernel::ALGEB;
using kernel::DayMatrixRec;
using kernel::DM_of;
using seq::MapSymbol;
using seq::CFE;
using seq::Global;
using seq::Local;
using seq::MAXDOUBLE;
using seq::MINUSINF;
using seq::Shake;

struct Cell {
  double score;
  int i, j;
};

// Full H, E (column deletions) and F (row deletions) matrices of Gotoh's
// recurrence, and the best cell of a mode found by scanning them in the order
// in which the passes accept cells.
class Reference {
 public:
  Reference(ALGEB dmx, const char* s1, int n1, const char* s2, int n2, int mode, bool noself)
      : n1_(n1), n2_(n2), H_((n1 + 1) * (n2 + 1)) {
    const DayMatrixRec* dm = DM_of(dmx);
    double F = dm->FixedDel, I = dm->IncDel;
    bool zero_border = mode == Local || mode == CFE;
    std::vector<double> E((n1 + 1) * (n2 + 1), MINUSINF), R((n1 + 1) * (n2 + 1), MINUSINF);
    for (int j = 1; j <= n2; j++) h(0, j) = zero_border ? 0 : F + (j - 1) * I;
    for (int i = 1; i <= n1; i++) h(i, 0) = zero_border ? 0 : F + (i - 1) * I;
    for (int i = 1; i <= n1; i++) {
      for (int j = 1; j <= n2; j++) {
        int k = i * (n2 + 1) + j;
        E[k] = std::max(E[k - (n2 + 1)] + I, h(i - 1, j) + F);
        R[k] = std::max(R[k - 1] + I, h(i, j - 1) + F);
        double sim = DM_of(dmx)->Simi()[MapSymbol(s1[i - 1], dmx) * dm->dim + MapSymbol(s2[j - 1], dmx)];
        double m = noself && s1 + i - 1 == s2 + j - 1 ? MINUSINF : h(i - 1, j - 1) + sim;
        double t = std::max(m, std::max(E[k], R[k]));
        h(i, j) = mode == Local ? std::max(t, 0.0) : t;
      }
    }
    mode_ = mode;
  }

  double& h(int i, int j) { return H_[i * (n2_ + 1) + j]; }

  // The best cell in the passes' order; with a goal, the first accepted cell
  // that reaches it.
  Cell best(double goal = MAXDOUBLE) {
    Cell c{MINUSINF, 0, 0};
    auto offer = [&](int i, int j) {
      if (h(i, j) > c.score) c = Cell{h(i, j), i, j};
      return c.score >= goal;
    };
    switch (mode_) {
      case Global: return Cell{h(n1_, n2_), n1_, n2_};
      case Local:
      case Shake:
        for (int i = 1; i <= n1_; i++)
          for (int j = 1; j <= n2_; j++)
            if (offer(i, j)) return c;
        return c;
      default:  // CFE, CFEright: the last column row by row, then the last row
        for (int i = 1; i <= n1_; i++)
          if (offer(i, n2_)) return c;
        for (int j = 1; j <= n2_; j++)
          if (h(n1_, j) > c.score) c = Cell{h(n1_, j), n1_, j};
        return c;
    }
  }

  // Shake's best with a minimum end position.
  Cell best_from(int minlen) {
    Cell c{MINUSINF, 0, 0};
    for (int i = 1; i <= n1_; i++)
      for (int j = 1; j <= n2_; j++)
        if (h(i, j) > c.score && i >= minlen && j >= minlen) c = Cell{h(i, j), i, j};
    return c;
  }

  // The first cell in column order holding score.
  Cell first_in_column_order(double score) {
    for (int j = 1; j <= n2_; j++)
      for (int i = 1; i <= n1_; i++)
        if (h(i, j) == score) return Cell{score, i, j};
    return Cell{score, 0, 0};
  }

 private:
  int n1_, n2_, mode_ = Local;
  std::vector<double> H_;
};

// Reads the library's built-ins and the alignment matrices (IntDM, PamDM,
// EpamDM of align_matrices.pel) and makes CheapOpenDM, whose gaps cost less
// to open than to extend: a deletion may follow a deletion as a new gap.
inline void LoadAlignMatrices() {
  seq::InitializeAP();
  run("printlevel := 0:");
  run("readfile := proc(f) option builtin; 194 end:");
  run("readfile('" PELMAR_SOURCE_DIR "/lib/builtins'):");
  for (const char* f : {"dayhoff_counts.pel", "dayhoff_real.pel", "align_matrices.pel"})
    run(std::string("ReadProgram('" PELMAR_SOURCE_DIR "/tests/lang/fixtures/") + f + "'):");
  run("CheapOpenDM := copy(IntDM): CheapOpenDM[FixedDel] := -2: CheapOpenDM[IncDel] := -6:");
}

// A sequence of minlen..maxlen letters drawn from letters.
inline std::string random_sequence(std::mt19937& rng, const std::string& letters, int minlen, int maxlen) {
  int n = std::uniform_int_distribution<int>(minlen, maxlen)(rng);
  std::string s;
  for (int k = 0; k < n; k++) s += letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
  return s;
}

// A sequence of 0..maxlen letters drawn from letters.
inline std::string random_sequence(std::mt19937& rng, const std::string& letters, int maxlen) {
  return random_sequence(rng, letters, 0, maxlen);
}

inline const std::string kAmino = "ARNDCQEGHILKMFPSTWYV";
inline const std::string kFew = "AWC";  // three letters: many ties and long gaps

}  // namespace testenv
