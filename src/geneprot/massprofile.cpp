// Built-in 191: reading the query into digestion records, the window scan of
// every database entry, and the kept list of the best entries.
#include "massprofile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "geneprot/cleavage.h"
#include "geneprot/massvalues.h"
#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/printer.h"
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

long field_count(ALGEB f) { return LENGTH(f) - 2; }
ALGEB field(ALGEB f, long i) { return S(f, i + 1); }

// ---- reading the query -------------------------------------------------------

struct Query {
  Digestion digs[MAXDIGESTIONS];
  int ndig = 0;
  double approx_mass = DEFAULT_APPROX_MASS;
};

// An item "letter = mass": the residue it sets, or -1 when it is no such.
int residue_of_equation(ALGEB eq) {
  ALGEB lhs = S(eq, 1), rhs = S(eq, 2);
  if (!numeric(rhs) || !(is_kind(lhs, NAME) || is_kind(lhs, TEXT))) return -1;
  if (interp::charlen(lhs) != 1) return -1;
  return seq::ChartoPos[static_cast<unsigned char>(interp::toCharptr(lhs)[0])];
}

void refuse_equation(ALGEB name, ALGEB eq) {
  char line[600];
  std::snprintf(line, sizeof line, "In the digestion for %.*s, found: ", static_cast<int>(interp::charlen(name)),
                interp::toCharptr(name));
  kernel::SayOnStdout("%s", line);
  lineprint(eq, 0);
  mendline();
  userror("to modify AA weights, use e.g. C=208.29,\n");
}

void read_item(Digestion* d, ALGEB item) {
  if (numeric(item)) {
    AddWeight(d, DBL(item));
  } else if (is_kind(item, EQUATION)) {
    int residue = residue_of_equation(item);
    if (residue < 0) refuse_equation(d->DigName, item);
    SetResidueMass(d, residue, DBL(S(item, 2)));
  } else if (interp::matches_keyword(item, "Deuterated")) {
    Deuterate(d);
  } else {
    userror("non-numeric weight");
  }
}

void read_digestion(Query* q, ALGEB s, bool mono) {
  if (q->ndig == MAXDIGESTIONS) userror("too many digestion weights for a single protein");
  ALGEB name = field_count(s) >= 1 ? field(s, 1) : nullptr;
  if (!is_kind(name, NAME) && !is_kind(name, TEXT)) userror("incorrect digestor name");
  int rule = RuleNumber(interp::toCharptr(name), interp::charlen(name));
  if (rule < 0) userror("unrecognized digestor name, check exact spelling");
  Digestion* d = &q->digs[q->ndig];
  Begin(d, rule, mono, name);
  if (field_count(s) - 1 > MAXWEIGHTS) userror("too many weights");
  for (long i = 2; i <= field_count(s); i++) read_item(d, field(s, i));
  Finish(d);
  q->ndig++;
}

void read_approx_mass(Query* q, ALGEB s) {
  if (field_count(s) != 1 || !numeric(field(s, 1))) userror("invalid format for ApproxMass argument");
  double mass = DBL(field(s, 1));
  if (!(mass >= MIN_APPROX_MASS)) userror("ApproxMass (in Daltons) is too small");
  q->approx_mass = mass;
}

void read_query(Query* q, ALGEB p) {
  if (!has_head(p, "Protein")) userror("first argument must be a Protein structure");
  for (long i = 1; i <= field_count(p); i++) {
    ALGEB f = field(p, i);
    if (has_head(f, "ApproxMass")) read_approx_mass(q, f);
    else if (has_head(f, "DigestionWeights")) read_digestion(q, f, false);
    else if (has_head(f, "DigestionMono")) read_digestion(q, f, true);
    else userror2(f, "is an invalid argument in a Protein data structure");
  }
}

// ---- the result ----------------------------------------------------------------

// The observed masses of a digestion's targets, each positive when the
// entry's best window matched it and negative otherwise, ascending. A target
// without a report (the digestion never scored) counts as not matched.
ALGEB signed_masses(const Digestion& d) {
  ALGEB list = Newl1(static_cast<unsigned long>(d.lw) + 1, LISTNUM);
  double* v = LISTNUMdata(list);
  for (int i = 0; i < d.lw; i++) {
    int r = d.matched[i];
    v[i] = r > 0 ? d.weight[r - 1] : r < 0 ? -d.weight[-r - 1] : -d.weight[i];
  }
  ShellSort(v, static_cast<char*>(nullptr), 0, d.lw - 1, [](double x) { return x; });
  return list;
}

// [score, entry, then n, kmin and the signed masses of each digestion].
ALGEB entry_report(double score, long entry, const Query& q) {
  ALGEB e = Newl1(static_cast<unsigned long>(3 + 3 * q.ndig), EXPSEQ);
  S(e, 1) = NewNumber(score);
  S(e, 2) = Newint(entry);
  for (int i = 0; i < q.ndig; i++) {
    S(e, 3 + 3 * i) = Newint(q.digs[i].n);
    S(e, 4 + 3 * i) = Newint(q.digs[i].kmin);
    S(e, 5 + 3 * i) = signed_masses(q.digs[i]);
  }
  return New2(LIST, e);
}

// The number of entries to keep, m rounded to the nearest integer (ties to
// even); asks on standard output when that is many.
long wanted_matches(ALGEB m) {
  long n = intvalue(m);
  if (n > 100) {
    char line[100];
    std::snprintf(line, sizeof line, "Are you sure you want the %ld best matches?\n", n);
    kernel::SayOnStdout("%s", line);
  }
  return n;
}

// The text of an entry of the database: from its first character to the
// first one after it.
struct EntryText {
  const char* start;
  const char* end;
};
EntryText entry_text(const DatabaseRec* db, uint64_t i) {
  return {db->string + seq::EntryOffsetAt(db, i), db->string + seq::EntryOffsetAt(db, i + 1)};
}

// Right after the entry's "<SEQ>".
const char* sequence_start(EntryText e) {
  long at = seq::SearchString("<SEQ>", 5, e.start, e.end - e.start);
  if (at < 0) userror("database format error: entry without a sequence");
  return e.start + at + 5;
}


}  // namespace

long WindowLength(double approx_mass) {
  double k = std::floor(3 * approx_mass / AAWeight[RESIDUE_X] + 10);
  return k >= static_cast<double>(HUGE_REQUEST) ? HUGE_REQUEST : static_cast<long>(k);
}

EntryScanner::EntryScanner(Digestion* digs, int ndig, long k, bool protein, char* forward, char* reverse)
    : digs_(digs), ndig_(ndig), k_(k), protein_(protein), forward_(forward), reverse_(reverse) {}

double EntryScanner::ScoreEntry(const char* seq, const char* end) {
  const char* stop = seq;
  if (protein_) {
    while (stop < end && seq::ChartoPos[static_cast<unsigned char>(*stop)] >= 0) stop++;
    return score_protein(seq, stop - seq);
  }
  while (stop < end && *stop != '<') stop++;
  return score_dna(seq, stop - seq);
}

void EntryScanner::keep_if_best(double score, double* best) {
  if (!(score > *best)) return;
  *best = score;
  for (int i = 0; i < ndig_; i++) {
    Digestion& d = digs_[i];
    d.kmin = d.kmin2;
    d.n = d.n2;
    std::copy(d.matched2, d.matched2 + d.lw, d.matched);
  }
}

double EntryScanner::score_strand(const char* text) {
  double score = 0;
  for (int i = 0; i < ndig_; i++) score += protein_ ? score_prot(&digs_[i], text) : geneprot::score_dna(&digs_[i], text);
  return score;
}

// Windows of k residues, each copied into the window buffer.
double EntryScanner::score_protein(const char* seq, long len) {
  double best = 0;
  ForEachWindow(len, k_, [&](long start, long n) {
    if (n >= PROTEIN_BUFFER_SIZE) userror("Protein too large for MassProfile2");
    std::memcpy(window_.data(), seq + start, static_cast<size_t>(n));
    window_[static_cast<size_t>(n)] = '<';
    keep_if_best(score_strand(window_.data()), &best);
  });
  return best;
}

// Windows of 3k bases, scored on the forward strand (every character other
// than A C G T U X read as X) and then on the reverse strand.
double EntryScanner::score_dna(const char* seq, long len) {
  static const struct Complement {
    char of[256];
    Complement() {
      std::memset(of, 'X', sizeof of);
      of['A'] = 'T', of['C'] = 'G', of['G'] = 'C', of['T'] = 'A', of['U'] = 'A';
    }
  } complement;
  double best = 0;
  ForEachWindow(len, 3 * k_, [&](long start, long n) {
    for (long i = 0; i < n; i++) {
      char c = seq[start + i];
      forward_[i] = seq::BasetoPos[static_cast<unsigned char>(c)] >= 0 ? c : 'X';
    }
    forward_[n] = '<';
    keep_if_best(score_strand(forward_), &best);
    for (long i = 0; i < n; i++) reverse_[i] = complement.of[static_cast<unsigned char>(forward_[n - 1 - i])];
    reverse_[n] = '<';
    keep_if_best(score_strand(reverse_), &best);
  });
  return best;
}

ALGEB MassProfile2(ALGEB p, ALGEB m) {
  if (!numeric(m) || intvalue(m) < 1 || !is_structure(p)) userror("invalid arguments");
  long wanted = wanted_matches(m);
  Query q;
  read_query(&q, p);
  ALGEB dbv = IniValue(ININDB);
  if (!is_kind(dbv, DNAFILE)) userror("a protein database must be loaded with ReadDb");
  const DatabaseRec* db = DB_of(dbv);
  bool protein = spelled(db->type, "Peptide");

  KeptList kept(FUNCTION, "MassProfileResults", wanted, db->TotEntries);
  long k = WindowLength(q.approx_mass);
  // The strands of a DNA window: store texts, so that a window beyond
  // memory gets the store's own error.
  ALGEB forward = nullptr, reverse = nullptr;
  if (!protein) {
    forward = NewText(3 * k + 2);
    reverse = NewText(3 * k + 2);
  }
  EntryScanner scanner(q.digs, q.ndig, k, protein, forward ? TEXTCHARS(forward) : nullptr,
                       reverse ? TEXTCHARS(reverse) : nullptr);
  for (uint64_t i = 0; i < db->TotEntries; i++) {
    PollInterrupt();
    EntryText e = entry_text(db, i);
    double best = scanner.ScoreEntry(sequence_start(e), e.end);
    if (ALGEB* slot = kept.Place(best)) *slot = entry_report(best, static_cast<long>(i) + 1, q);
  }
  if (reverse != nullptr) {
    release(reverse, LENGTH(reverse));
    release(forward, LENGTH(forward));
  }
  return kept.Finish();
}

}  // namespace geneprot
