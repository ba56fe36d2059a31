// Measured peptide fragments and the scores of placing them on a protein.
// A fragment is a row of positions; each position is either a few amino-acid
// candidates with prior scores (read off a spectrum) or a mass that a run of
// consecutive residues must explain. This module reads fragments from the
// language (a Fragment structure or a list of ion weights), the convolution
// tables that give the chance of explaining a mass by accident, and the
// matrix; and scores one cell of the alignment (massdyn): a candidate
// position (CalcScore) or a mass position (MassScore). Scores are in units of
// 10 log10 of probabilities or odds, like Dayhoff similarities.
#pragma once

#include "kernel/object.h"
#include "kernel/records.h"

namespace geneprot {

constexpr int MAXPROBAS = 100;     // candidates of a position
constexpr int MAXFRAGSIZE = 20;    // positions of a fragment
constexpr int MAXFRAGMENTS = 10;   // fragments of a search
constexpr int MAXBUCKETS = 1000;   // buckets of a convolution table
constexpr int MAXAABUCKETS = 40;   // convolution tables (residue counts 1..40)
constexpr double LOWSCORE = -1000.0;  // an impossible cell or candidate
constexpr double SMALL = 1e-7;        // areas lie within SMALL and 1 - SMALL
constexpr double HEAVIEST_RESIDUE = 186.213;  // W
constexpr double LIGHTEST_RESIDUE = 57.052;   // G

// One candidate: its prior score and 1 to 3 residues (0..20).
struct ProbMass {
  double score;
  int len;
  int AA[3];
};

// One position: a mass to explain (mass above 0), or candidates (mass 0).
struct ProbList {
  int len;  // candidates held
  double mass;
  ProbMass PM[MAXPROBAS];
};

struct Fragment {
  int len;      // positions
  long minlen;  // the fewest residues the fragment can cover
  ProbList PL[MAXFRAGSIZE];
};

struct FragList {
  int len;
  Fragment Frags[MAXFRAGMENTS];
};

// One cell of the alignment matrix.
constexpr int FROMDIAG = 1, NOTCOMPUTED = -1;
struct Path {
  double score;
  int len;    // residues taken by this position
  int from;   // FROMDIAG, or NOTCOMPUTED
  int which;  // the chosen candidate; 0 for a mass
};

// Table t (from 1) is the mass distribution of t random residues: bucket b
// holds the chance that they weigh between minweight + b interval and
// minweight + (b + 1) interval.
struct BucketType {
  int len;
  double frequency[MAXBUCKETS];
  double minweight, interval;
};
struct AllBucketsType {
  int len;
  BucketType Bucket[MAXAABUCKETS];
};

// What the scores of one call read: the tables, the peptide matrix (21 x 21,
// no mapping), and the relative standard deviation of a measured mass.
struct MassScoring {
  const AllBucketsType* buckets;
  kernel::DayMatrixRec* dm;
  double STDDEV;
  double MAXRELERROR;  // 3 STDDEV
};

// ---- reading from the language -------------------------------------------------------

// The tables of the variable AllBuckets.
void GetAllBuckets(AllBucketsType* all);
// The matrix of DM, else the one of the list DMS nearest PAM 250.
kernel::DayMatrixRec* GetDM();
// A Fragment structure: its fields are the positions, each a list of
// [score, residues] candidates or [score, mass] entries.
void GetFragment(kernel::ALGEB p, Fragment* frag);
// A list of ion weights, largest first: each difference of neighbours, and
// the last weight less water, becomes a position of the residues (or, for
// the first, residue pairs) that weigh it within 1 %, or else a mass.
void GetWeight(kernel::ALGEB p, Fragment* frag, kernel::DayMatrixRec* dm);
// A list of fragments, each a Fragment structure or a list of weights.
void GetFragmentList(kernel::ALGEB p, FragList* frags, kernel::DayMatrixRec* dm);
// The number of best matches wanted, mm rounded to the nearest integer (ties
// to even; beyond the range of a long, its nearest end): at least 1; a
// warning on standard output above 1000.
long GetM(kernel::ALGEB mm);

// ---- scores ----------------------------------------------------------------------------

// The average mass of a residue letter; a letter that is none prints "'c':"
// on standard output and raises "Invalid code in sequence!".
double GetMolWeight(char as);
// The chance that nraa random residues weigh w within relerror.
double GetArea(const AllBucketsType& all, double w, double relerror, long nraa);
// The chance that some number of random residues weighs w within relerror:
// the mean over every residue count that could weigh w.
double GetAllAreas(const AllBucketsType& all, double w, double relerror);
// The cell of candidate position pl ending at residue j of seq.
void CalcScore(Path* pfad, const ProbList& pl, kernel::DayMatrixRec* dm, const char* seq, long j);
// The cell of mass position pl (row i) ending at residue j of seq; prev is
// row i - 1 of the matrix (unused for row 0), whose cell before the run is
// added.
void MassScore(Path* pfad, const Path* prev, const ProbList& pl, const MassScoring& ms, const char* seq, long i, long j);

}  // namespace geneprot
