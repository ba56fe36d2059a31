// The fragment-against-protein matrix, its trace back, and built-ins 192
// and 193.
#include "massdyn.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "geneprot/massvalues.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "seq/alphabet.h"
#include "seq/records.h"
#include "seq/textsearch.h"

namespace geneprot {

using namespace kernel;

namespace {

constexpr double REPORTED_SCORE = 200;  // entries above it are reported as the search goes

bool is_candidate_position(const ProbList& pl) { return pl.mass == 0; }

// Cell (i, j) of a candidate position below row 0: the candidate's score
// plus the cell of the position before, right before the candidate's
// residues (LOWSCORE when they reach before the protein's start).
void candidate_cell(DynProgrMatch* dpm, const ProbList& pl, DayMatrixRec* dm, const char* seq, long i, long j) {
  Path* cell = &dpm->at(i, j);
  CalcScore(cell, pl, dm, seq, j);
  cell->score += j - cell->len >= 0 ? dpm->at(i - 1, j - cell->len).score : LOWSCORE;
}

void fill_row(DynProgrMatch* dpm, const Fragment& frag, const char* seq, long n, const MassScoring& ms, long i) {
  const ProbList& pl = frag.PL[i];
  for (long j = 1; j < n; j++) {
    if (is_candidate_position(pl)) candidate_cell(dpm, pl, ms.dm, seq, i, j);
    else MassScore(&dpm->at(i, j), dpm->row(i - 1), pl, ms, seq, i, j);
  }
}

// The sequence's residues from j back, count of them (never before the
// first), into both texts: lower case on the fragment's side.
void trace_residues(MassMatch* mm, const char* seq, long j, long count) {
  for (long k = 0; k < count && j - k >= 0; k++) {
    char c = seq[j - k];
    mm->Align1 += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    mm->Align2 += c;
  }
}

// A candidate's letters, last first, against the sequence's residues.
void trace_candidate(MassMatch* mm, const ProbList& pl, const Path& cell, const char* seq, long j) {
  if (pl.len == 0) {
    mm->Align1 += '_';
    mm->Align2 += seq[j];
    return;
  }
  const ProbMass& c = pl.PM[cell.which];
  for (int k = 0; k < c.len && j - k >= 0; k++) {
    mm->Align1 += seq::OneA[c.AA[c.len - 1 - k]][0];
    mm->Align2 += seq[j - k];
  }
}

// Residues a computed cell takes from j back, never before the first.
long residues_taken(const Path& cell, long j) { return std::min(static_cast<long>(std::max(cell.len, 0)), j + 1); }

// ---- built-in adapters ---------------------------------------------------------------

// The call's tables, matrix and deviation; the tables live as long as the
// scoring does.
struct CallSetup {
  std::unique_ptr<AllBucketsType> buckets = std::make_unique<AllBucketsType>();
  MassScoring ms{};

  explicit CallSetup(double stddev) {
    GetAllBuckets(buckets.get());
    ms.buckets = buckets.get();
    ms.STDDEV = stddev;
    ms.MAXRELERROR = 3 * stddev;
    ms.dm = GetDM();
  }
};

ALGEB text_of(const std::string& s) { return NewTextOf(s.data(), static_cast<long>(s.size())); }

ALGEB match_value(const MassMatch& mm) {
  ALGEB r = Newl2(11, FUNCTION, naminstall("MassMatch"));
  ALGEB values[9] = {NewNumber(mm.Sim),     text_of(mm.Align1),     text_of(mm.Align2),
                     Newint(mm.Offset1),    Newint(mm.Offset2),     Newint(mm.Length1),
                     Newint(mm.Length2),    NewNumber(mm.MatchSimil), NewNumber(mm.MassSimil)};
  for (long k = 0; k < 9; k++) S(r, k + 2) = values[k];
  return r;
}

const char* string_arg(interp::BuiltinArgs& b, long i) {
  if (!is_kind(b.a(i), TEXT) && !is_kind(b.a(i), NAME)) interp::wrong_type(b);
  return interp::toCharptr(b.a(i));
}

// The protein of an entry: the residue letters after its "<SEQ>", at most
// MAXSEQSIZE of them, copied into buf (reversed on request) and ended by a
// NUL; their count.
long entry_protein(const DatabaseRec* db, uint64_t i, bool reversed, char* buf) {
  const char* start = db->string + seq::EntryOffsetAt(db, i);
  const char* end = db->string + seq::EntryOffsetAt(db, i + 1);
  long at = seq::SearchString("<SEQ>", 5, start, end - start);
  if (at < 0) userror("database format error: entry without a sequence");
  const char* s = start + at + 5;
  long n = 0;
  while (n < MAXSEQSIZE && s + n < end && seq::ChartoPos[static_cast<unsigned char>(s[n])] >= 0) n++;
  if (reversed) std::reverse_copy(s, s + n, buf);
  else std::copy(s, s + n, buf);
  buf[n] = '\0';
  return n;
}

}  // namespace

void MassDynScore(const Fragment& frag, const char* seq, long n, DynProgrMatch* dpm, const MassScoring& ms) {
  long m = frag.len;
  dpm->computed = false;
  dpm->Sim = LOWSCORE;
  if (n < frag.minlen || n == 0) return;
  for (long i = 0; i < m; i++) std::fill_n(&dpm->at(i, 0), n, Path{LOWSCORE, -1, NOTCOMPUTED, -1});
  const ProbList& first = frag.PL[0];
  for (long j = 0; j < n; j++) {
    if (is_candidate_position(first)) CalcScore(&dpm->at(0, j), first, ms.dm, seq, j);
    else MassScore(&dpm->at(0, j), nullptr, first, ms, seq, 0, j);
  }
  for (long i = 1; i < m; i++) {
    PollInterrupt();
    fill_row(dpm, frag, seq, n, ms, i);
  }
  long last = m - 1, best = n - 1;
  for (long j = std::min(m, n) - 1; j < n; j++)
    if (dpm->at(last, j).score > dpm->at(last, best).score) best = j;
  dpm->Sim = dpm->at(last, best).score;
  dpm->starti = last;
  dpm->startj = best;
  dpm->computed = true;
}

MassMatch BackTrack(const DynProgrMatch& dpm, const Fragment& frag, const char* seq) {
  MassMatch mm;
  mm.Sim = mm.MassSimil = dpm.Sim;
  if (!dpm.computed) return mm;
  long i = dpm.starti, j = dpm.startj;
  const Path& end = dpm.at(i, j);
  if (end.from != FROMDIAG) {
    mm.Align1 += '_';
    mm.Align2 += seq[j];
    j -= 1;
  } else if (is_candidate_position(frag.PL[i])) {
    trace_candidate(&mm, frag.PL[i], end, seq, j);
    j -= frag.PL[i].len == 0 ? 1 : residues_taken(end, j);
  } else {
    long taken = residues_taken(end, j);
    trace_residues(&mm, seq, j, taken);
    j -= taken;
  }
  i -= 1;
  if (i >= 0) {
    mm.MatchSimil = j >= 0 ? dpm.at(i, j).score : LOWSCORE;
    mm.MassSimil = mm.Sim - mm.MatchSimil;
  }
  while (j >= 0 && i >= 0) {
    const Path& cell = dpm.at(i, j);
    const ProbList& pl = frag.PL[i];
    if (cell.from != FROMDIAG) {
      mm.Align1 += '_';
      mm.Align2 += seq[j];
      j -= 1;
      continue;
    }
    long taken = residues_taken(cell, j);
    if (is_candidate_position(pl)) {
      trace_candidate(&mm, pl, cell, seq, j);
      if (pl.len == 0) taken = 1;
    } else {
      trace_residues(&mm, seq, j, taken);
    }
    j -= taken;
    i -= 1;
  }
  mm.Length1 = dpm.starti - i;
  mm.Length2 = dpm.startj - j;
  mm.Offset1 = i + 2;
  mm.Offset2 = j + 2;
  return mm;
}

ALGEB DynProgMass(interp::BuiltinArgs& b) {
  double stddev = DBL(b.a(3));
  (void)DBL(b.a(4));  // the debugging level: read, and of no effect
  CallSetup call(stddev);
  const char* chars = string_arg(b, 2);
  long n = interp::charlen(b.a(2));
  if (n > MAXSEQSIZE) userror("protein longer than 10000 residues for DynProgMass");
  std::string protein(chars, static_cast<size_t>(n));
  auto frag = std::make_unique<Fragment>();
  if (is_kind(b.a(1), FUNCTION)) GetFragment(b.a(1), frag.get());
  else GetWeight(b.a(1), frag.get(), call.ms.dm);
  DynProgrMatch dpm(frag->len);
  MassDynScore(*frag, protein.c_str(), n, &dpm, call.ms);
  return match_value(BackTrack(dpm, *frag, protein.c_str()));
}

ALGEB DynProgMassDb(interp::BuiltinArgs& b) {
  double stddev = DBL(b.a(5));
  (void)DBL(b.a(6));  // the debugging level: read, and of no effect
  if (!is_kind(b.a(4), DNAFILE)) userror("a protein database must be loaded with ReadDb");
  const DatabaseRec* db = DB_of(b.a(4));
  CallSetup call(stddev);
  long m = GetM(b.a(2));
  auto frags = std::make_unique<FragList>();
  GetFragmentList(b.a(1), frags.get(), call.ms.dm);
  const char* option = string_arg(b, 3);
  bool reversed = interp::charlen(b.a(3)) > 0 && option[0] == 'C';
  KeptList kept(EXPSEQ, "MassMatchResults", m, db->TotEntries);
  int rows = 1;
  for (int f = 0; f < frags->len; f++) rows = std::max(rows, frags->Frags[f].len);
  DynProgrMatch dpm(rows);
  std::vector<char> protein(MAXSEQSIZE + 1);
  for (uint64_t k = 0; k < db->TotEntries; k++) {
    PollInterrupt();
    long n = entry_protein(db, k, reversed, protein.data());
    double score = 0;
    for (int f = 0; f < frags->len; f++) {
      MassDynScore(frags->Frags[f], protein.data(), n, &dpm, call.ms);
      score += dpm.Sim;
    }
    long entry = static_cast<long>(k) + 1;
    if (score > REPORTED_SCORE) {
      char line[100];
      std::snprintf(line, sizeof line, "Entry %ld: %3.2f \n", entry, score);
      kernel::SayOnStdout("%s", line);
    }
    if (ALGEB* slot = kept.Place(score)) *slot = New2(LIST, New3(EXPSEQ, NewNumber(score), Newint(entry)));
  }
  return kept.Finish();
}

}  // namespace geneprot
