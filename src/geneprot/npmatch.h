// A nucleotide-peptide match: the structure NucPepMatch(...) that says a
// stretch of an entry of the nucleotide database (the variable NucDB)
// encodes a stretch of an entry of the peptide database (PepDB), possibly
// across frame shifts and introns; its record, read and checked; and the
// optional intron-scoring function a match carries.
//
// The structure has a short form NucPepMatch(ofsNuc, ofsPep) and a long form
// NucPepMatch(Sim, ofsNuc, ofsPep, lNuc, lPep, PamNumber, PamVariance,
// IntronScoring, NucGaps, PepGaps, Introns) whose trailing arguments may be
// left out. Positions in the three alignment lists count from 1 at the
// match's first nucleotide or amino acid.
#pragma once

#include <cstdint>

#include "geneprot/npalign.h"
#include "geneprot/npimage.h"
#include "kernel/object.h"

namespace geneprot {

using kernel::ALGEB;

// One match, read from its structure. It owns nothing: the sequence
// pointers reach into the database texts, the lists into the structure.
struct NucPepMatch {
  double Sim = 0, PamNumber = 0, PamVariance = 0;
  ALGEB IntronScoring = nullptr;  // the call f(args), or null for none
  const char* nuc = nullptr;      // the first nucleotide, null when not resolved
  const char* pep = nullptr;      // the first amino acid, likewise
  int64_t ofsNuc = 0, ofsPep = 0, lNuc = 0, lPep = 0;
  ALGEB nucGaps = nullptr, pepGaps = nullptr, introns = nullptr;  // EXPSEQs of the lists, or null
};

// The integer nearest a number argument (ties to even, saturated to the
// 64-bit range); anything else is "cannot be converted to a number".
long RoundedInteger(ALGEB x);

// The database a setting holds when it is a database of the kind asked for:
// NucDB any but a peptide database, PepDB only a peptide database; else null.
ALGEB NucDatabase();
ALGEB PepDatabase();

// Reads the structure npm into m. With withSeq both databases must be set and
// the offsets lie in their texts; the sequences are resolved and a length of
// 0 becomes the run of valid characters from the offset (a longer length is
// cut to the run, a negative one is 0). Without withSeq a missing database
// leaves the sequences unresolved and an IntronScoring name or string counts
// as none. Raises the errors of a malformed match.
void GetNPMatch(ALGEB npm, NucPepMatch* m, bool withSeq);

// Whether r is an intron-scoring result for len nucleotides: a list
// [alpha, delta, omega, lalpha, lomega] of three vectors of len numbers and
// two integers of at least 1. Lists of numbers among the vectors are
// replaced inside r by packed vectors.
bool ValidScores(ALGEB r, long len);

// Calls the match's intron-scoring function f(args) as f(s, pam, args) with s
// the match's nucleotides; null when there is none or it returns NULL.
// Raises "intron scoring function %s is not defined" and "invalid result of
// intron scoring function %s".
ALGEB GetIntronScoring(const NucPepMatch& m, double pam);

// Scales the validated intron scores into im (Factor set). Raises "intron
// scoring lengths too large" for lengths of 128 or more.
void AddIntronScores(NPIntMatrix& im, ALGEB IntronScores);

// The score in Dayhoff units of an intron over the 1-based nucleotides
// start .. end under validated intron scores (0 under none). Raises "Intron
// length assertion failed" for an intron too short, or outside the vectors.
double IntronCost(ALGEB IntronScores, long start, long end);

// The alignment lists of a match read: NucGaps and PepGaps ranges of
// integers, Introns [score, from..to]; a list the match lacks is empty.
// Anything else raises "NucGaps, PepGaps and Introns do not describe this
// match"; CheckAlignmentLists (nprender.h) checks that they describe it.
NPAlignment AlignmentLists(const NucPepMatch& m);

}  // namespace geneprot
