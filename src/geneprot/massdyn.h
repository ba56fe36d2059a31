// Aligning a measured fragment's positions along a protein by dynamic
// programming (one row per position, one column per residue), tracing the
// best alignment back into two texts, and the two built-ins: one fragment
// against one protein (192) and a list of fragments against every protein of
// a database (193).
#pragma once

#include <string>
#include <vector>

#include "geneprot/massfrag.h"
#include "interp/host.h"

namespace geneprot {

constexpr long MAXSEQSIZE = 10000;  // residues of a protein aligned

// The alignment matrix: rows of MAXSEQSIZE cells, as many rows as the
// largest fragment of the call has positions.
struct DynProgrMatch {
  explicit DynProgrMatch(int rows) : Pfad(static_cast<size_t>(rows) * MAXSEQSIZE) {}
  Path& at(long i, long j) { return Pfad[static_cast<size_t>(i * MAXSEQSIZE + j)]; }
  const Path& at(long i, long j) const { return Pfad[static_cast<size_t>(i * MAXSEQSIZE + j)]; }
  const Path* row(long i) const { return &Pfad[static_cast<size_t>(i * MAXSEQSIZE)]; }

  double Sim = LOWSCORE;
  bool computed = false;  // false when the protein was too short for the fragment
  long starti = 0, startj = 0;  // where the best alignment ends
  std::vector<Path> Pfad;
};

// The traced alignment. The texts run from the match's end towards its
// start: Align1 the fragment's side (a mass's residues in lower case, a
// candidate's letters in upper case, "_" where a residue is passed over),
// Align2 the protein's residues.
struct MassMatch {
  double Sim = LOWSCORE, MassSimil = LOWSCORE, MatchSimil = 0;
  std::string Align1, Align2;
  long Offset1 = 0, Offset2 = 0, Length1 = 0, Length2 = 0;
};

// Fills dpm for the fragment and the n residues at seq (n <= MAXSEQSIZE);
// sets Sim, starti and startj. A protein shorter than the fragment's minlen,
// or empty, scores LOWSCORE and computes nothing.
void MassDynScore(const Fragment& frag, const char* seq, long n, DynProgrMatch* dpm, const MassScoring& ms);
// The best alignment of the matrix MassDynScore filled.
MassMatch BackTrack(const DynProgrMatch& dpm, const Fragment& frag, const char* seq);

// Built-ins 192 and 193.
kernel::ALGEB DynProgMass(interp::BuiltinArgs& b);
kernel::ALGEB DynProgMassDb(interp::BuiltinArgs& b);

}  // namespace geneprot
