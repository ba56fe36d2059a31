// All local matches of a nucleotide region with an amino-acid region: the
// codon-phase recurrence in a local form, where every cell also carries the
// start of the match that reaches it and a codon boundary scoring below 0
// starts afresh. The best match ends of every amino-acid row are kept in a
// small table, from which the matches are drawn best first, each with its
// own start, end and score.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "geneprot/npdynprog.h"
#include "geneprot/npimage.h"

namespace geneprot {

// Where a match starts: the nucleotides and amino acids of the regions
// before it (the column and row of its first cell).
struct MatchStart {
  uint32_t nuc = 0, pep = 0;
  friend bool operator==(MatchStart, MatchStart) = default;
};

// A kept match end: its score, start and end column.
struct Best {
  NPScore c = 0;
  MatchStart m;
  int32_t tox = 0;
};
// The best ends of one amino-acid row, in decreasing score.
constexpr int MaxBest = 4;
using AllBest = std::array<Best, MaxBest>;

// Offers the end (c, m, tox) to a row's kept ends: it takes the first slot it
// beats, and whatever it displaces moves on down the same way; a candidate
// that meets a kept end of its own start or end column is dropped, as is
// one that passes the last slot. A score of 0 never enters.
void FillBest(NPScore c, MatchStart m, long tox, AllBest& best);

// A match end drawn from the table: its row (1-based) and the end.
struct DrawnEnd {
  long row;
  Best end;
};
// Draws the matches from the kept ends of rows 1 .. kept.size(), best first
// (equal scores: the lowest row, then the lowest slot): an end is passed
// over when it shares its start, or its row and end column, with a match
// drawn before it. Stops at a score of 0 or below threshold, and after the
// first match when bestOnly is set.
std::vector<DrawnEnd> DrawMatches(const std::vector<AllBest>& kept, NPScore threshold, bool bestOnly);

// What is wanted: every match scoring at least threshold, or the best one.
struct NPMatchGoal {
  NPScore threshold;
  bool bestOnly;
};
// A goal in Dayhoff units: at least 0 asks for every match reaching it
// (rounded on the image's scale), below 0 for the best match only.
NPMatchGoal MatchGoal(const NPIntMatrix& im, double goal);

// A local match: its score and where it starts and ends (nucleotides and
// amino acids of the regions before its first and after its last cell).
struct NPLocalMatch {
  NPScore score;
  long fromNuc, fromPep, toNuc, toPep;
};

// The matches of the lNuc nucleotides at nuc with the lPep amino acids at
// pep, best first, under the image im and its intron scores. Both codings
// give the same list. Polls for interrupts between rows.
std::vector<NPLocalMatch> AllNucPepMatches(const NPIntMatrix& im, const char* nuc, long lNuc, const char* pep,
                                           long lPep, NPMatchGoal goal, NPCoding coding);

}  // namespace geneprot
