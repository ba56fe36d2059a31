// Reading fragments, tables and the matrix, and the two cell scores.
#include "massfrag.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geneprot/digestion.h"
#include "geneprot/massvalues.h"
#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/output.h"
#include "kernel/store.h"
#include "seq/alphabet.h"
#include "seq/dayhoff.h"

namespace geneprot {

using namespace kernel;

namespace {

// The window is relative: for a difference w = 100 a residue or pair must weigh within 1 of it,
// and for w = 500 within 5.
constexpr double WEIGHT_TOLERANCE = 0.01;  // a residue weighs a difference within 1 %
constexpr double ION_WATER = 18.0;
// GetFragment clamps the summed minlen to this before converting it to long, so the conversion
// stays defined whatever masses and HEAVIEST_RESIDUE ratios add up to.
constexpr double LARGEST_MINLEN = 1e15;    // minlen is held far below the long range
// least_candidate starts here, so a position that ends with no candidate and no nonzero mass
// demands 100 residues of the protein.
constexpr double EMPTY_POSITION_LENGTH = 100;  // an empty position's share of minlen

// The elements of a LIST (its EXPSEQ) and their count.
ALGEB elements(ALGEB list) { return S(list, 1); }
// The EXPSEQ's first slot is not an element, so elements are indexed 1..count.
long count(ALGEB list) { return LENGTH(elements(list)) - 1; }
ALGEB element(ALGEB list, long i) { return S(elements(list), i); }

// CalcScore indexes the similarities as r * dim + residue with residues below 21, which needs this
// 21 x 21 shape without a mapping.
bool is_peptide_matrix(ALGEB m) {
  return is_kind(m, DAYMATRIX) && DM_of(m)->dim == 21 && DM_of(m)->Mapping == nullptr;
}

const char* const kConvolutionFormat = "The convolutions must be a LIST of [Buckets[], minweight, interval]";

// GetArea divides by interval, so the negated test also refuses zero and NaN.
void read_table(BucketType* table, ALGEB e) {
  ALGEB freq = element(e, 1);
  long n = ID(freq) == LIST ? count(freq) : LISTNUMLEN(freq);
  if (n > MAXBUCKETS) userror("too many buckets in a convolution table");
  for (long b = 0; b < n; b++)
    table->frequency[b] = ID(freq) == LIST ? DBL(element(freq, b + 1)) : LISTNUMdata(freq)[b];
  table->len = static_cast<int>(n);
  table->minweight = DBL(element(e, 2));
  table->interval = DBL(element(e, 3));
  if (!(table->interval > 0)) userror("convolution interval must be positive");
}

// Up to three leading upper-case letters of a candidate string.
void read_candidate(ProbMass* c, double score, ALGEB s) {
  const char* p = interp::toCharptr(s);
  long n = std::min(interp::charlen(s), 3L);
  c->score = score;
  c->len = 0;
  // Reading stops at the first character outside A..Z, so a string starting in lower case gives a
  // candidate of no residues.
  for (long k = 0; k < n && p[k] >= 'A' && p[k] <= 'Z'; k++) {
    int code = seq::ChartoPos[static_cast<unsigned char>(p[k])];
    if (code < 0) userror("invalid amino acid in a Fragment candidate");
    c->AA[c->len++] = code;
  }
}

// One position of a Fragment structure; returns its least residue count.
// The last entry decides the kind: a string makes a candidate position, a
// number a mass position; each kind keeps only its own entries.
double read_position(ProbList* pl, ALGEB pos) {
  if (!is_kind(pos, LIST)) userror("Each parameter of Fragment must be a list");
  long n = count(pos);
  // Checked before the loop, so pl->len can never pass MAXPROBAS while entries are added.
  if (n > MAXPROBAS) userror("too many candidates in a Fragment position");
  pl->len = 0;
  pl->mass = 0;
  double least_candidate = EMPTY_POSITION_LENGTH, least_mass = HUGE_VAL;
  for (long k = 1; k <= n; k++) {
    ALGEB e = element(pos, k);
    if (!is_kind(e, LIST) || count(e) < 2) userror("Each parameter of Fragment must be a list of a list");
    ALGEB score = element(e, 1), x = element(e, 2);
    if (!numeric(score)) userror("Score must be a number");
    if (is_kind(x, TEXT)) {
      ProbMass* c = &pl->PM[pl->len++];
      read_candidate(c, DBL(score), x);
      least_candidate = std::min(least_candidate, static_cast<double>(c->len));
      pl->mass = 0;
    } else if (numeric(x)) {
      pl->mass = DBL(x);
      // The fewest residues that can weigh the mass, for example 372.4 / 186.213 = 2.0; the lowest
      // of the position's masses counts.
      least_mass = std::min(least_mass, pl->mass / HEAVIEST_RESIDUE);
    } else {
      userror("Mass must be a number");
    }
  }
  // A mass position drops the candidates read before its last entry, so is_candidate_position in
  // massdyn sees only one kind.
  if (pl->mass != 0) pl->len = 0;
  return pl->mass != 0 ? least_mass : least_candidate;
}

void check_positions(long n) {
  if (n == 0) userror("Fragment has no positions");
  if (n > MAXFRAGSIZE) userror("too many positions in a Fragment");
}

// The first weight position can add up to 20 singles and 400 pairs, more than MAXPROBAS, so this
// guard is the one that stops overflow there.
void add_candidate(ProbList* pl, double score, int len, int a, int b) {
  if (pl->len == MAXPROBAS) userror("too many candidates in a Fragment position");
  pl->PM[pl->len++] = ProbMass{score, len, {a, b, 0}};
}

// The prior of a candidate weighing off by diff from the difference w.
double weight_prior(double diff, double w) { return 10 * std::log(std::erfc(100 * (diff + 0.0001) / w)); }

// The candidates of one weight difference w: single residues and, for the
// first position, pairs (less the matrix's mean self-similarity avg).
void weight_position(ProbList* pl, double w, bool first, double avg) {
  pl->len = 0;
  double tol = WEIGHT_TOLERANCE * w;
  for (int a = 0; a < RESIDUE_X; a++) {
    double da = std::fabs(AAWeight[a] - w);
    if (da < tol) add_candidate(pl, weight_prior(da, w), 1, a, 0);
    // Pairs are tried only for the first position, and only when w is heavier than residue a plus
    // the lightest residue plus the tolerance, so that some b could still fit.
    if (!first || !(w > LIGHTEST_RESIDUE + AAWeight[a] + tol)) continue;
    for (int b = 0; b < RESIDUE_X; b++) {
      double dab = std::fabs(AAWeight[a] + AAWeight[b] - w);
      if (dab < tol) add_candidate(pl, weight_prior(dab, w) - avg, 2, a, b);
    }
  }
  // A difference that no residue or pair explains becomes a mass position that MassScore must fill
  // with a run of residues.
  pl->mass = pl->len > 0 ? 0 : w;
}

// The chance of buckets a..b (whole numbers held in doubles).
double area_sum(const BucketType& t, double a, double b) {
  double s = 0;
  // Buckets a through b are both included.
  for (long i = static_cast<long>(a); i <= static_cast<long>(b); i++) s += t.frequency[i];
  return s;
}

}  // namespace

void GetAllBuckets(AllBucketsType* all) {
  ALGEB v = SettingValue("AllBuckets");
  if (v == nullptr) userror("No AllBuckets array what contains the convolutions");
  if (!is_kind(v, LIST)) userror(kConvolutionFormat);
  all->len = 0;
  for (long t = 1; t <= count(v); t++) {
    ALGEB e = element(v, t);
    if (!is_kind(e, LIST) || count(e) < 3) userror(kConvolutionFormat);
    // The first element whose frequencies are neither a LIST nor a LISTNUM ends the tables; table
    // t (from 1) lands in Bucket[t - 1].
    if (!is_kind(element(e, 1), LIST) && !is_kind(element(e, 1), LISTNUM)) break;
    if (all->len == MAXAABUCKETS) userror("too many convolution tables");
    read_table(&all->Bucket[all->len], e);
    all->len++;
  }
}

DayMatrixRec* GetDM() {
  ALGEB dm = SettingValue("DM");
  if (!is_kind(dm, DAYMATRIX)) {
    ALGEB dms = SettingValue("DMS");
    dm = nullptr;
    if (is_kind(dms, LIST) && count(dms) >= 1) {
      for (long k = 1; k <= count(dms); k++)
        if (!is_kind(element(dms, k), DAYMATRIX)) userror("No Dayhoff matrix");
      // Every element of DMS must be a matrix before the one nearest PAM 250 is chosen; the
      // peptide check below applies to DM and DMS alike.
      dm = element(dms, seq::SearchDayMatrix(elements(dms), 250));
    }
    if (dm == nullptr) userror("No Dayhoff matrix");
  }
  if (!is_peptide_matrix(dm)) userror("Dayhoff matrix is not for peptides");
  return DM_of(dm);
}

void GetFragment(ALGEB p, Fragment* frag) {
  if (!has_head(p, "Fragment")) userror("first argument must be a Fragment structure");
  long n = LENGTH(p) - 2;
  check_positions(n);
  double minlen = 0;
  // Field i of the structure sits at S(p, i + 2); minlen sums each position's least residue count.
  for (long i = 0; i < n; i++) minlen += read_position(&frag->PL[i], S(p, i + 2));
  frag->len = static_cast<int>(n);
  frag->minlen = static_cast<long>(std::clamp(minlen, -LARGEST_MINLEN, LARGEST_MINLEN));
}

void GetWeight(ALGEB p, Fragment* frag, DayMatrixRec* dm) {
  if (!is_kind(p, LIST)) userror("Argument must be a list of weights");
  long k = count(p);
  check_positions(k);
  double avg = 0;
  // avg is the mean of the matrix diagonal over the first RESIDUE_X residues, taken off each pair
  // candidate's prior.
  for (int a = 0; a < RESIDUE_X; a++) avg += dm->Simi()[a * dm->dim + a];
  avg /= RESIDUE_X;
  for (long i = 0; i < k; i++) {
    // Weights [500, 400, 290] give the positions 100, 110 and 290 - 18 = 272.
    double w = i + 1 < k ? DBL(element(p, i + 1)) - DBL(element(p, i + 2)) : DBL(element(p, i + 1)) - ION_WATER;
    weight_position(&frag->PL[i], w, i == 0, avg);
  }
  frag->len = static_cast<int>(k);
  // A weight fragment sets no least length, so MassDynScore skips only an empty protein for it.
  frag->minlen = 0;
}

void GetFragmentList(ALGEB p, FragList* frags, DayMatrixRec* dm) {
  if (!is_kind(p, LIST)) userror("First argument must be a list of fragments or a list of a list of weights");
  long n = count(p);
  if (n > MAXFRAGMENTS) userror("too many fragments");
  for (long i = 0; i < n; i++) {
    ALGEB f = element(p, i + 1);
    if (is_kind(f, FUNCTION)) GetFragment(f, &frags->Frags[i]);
    else GetWeight(f, &frags->Frags[i], dm);
  }
  frags->len = static_cast<int>(n);
}

long GetM(ALGEB mm) {
  (void)DBL(mm);  // refuses what is no number
  long m = intvalue(mm);
  if (m < 1) userror("Error in GetM: You don't really want less than 1 match, do you!");
  if (m > 1000) {
    char line[100];
    std::snprintf(line, sizeof line, "Warning from GetM: Are you sure you want the %ld best matches?\n", m);
    kernel::SayOnStdout("%s", line);
  }
  return m;
}

double GetMolWeight(char as) {
  int code = seq::ChartoPos[static_cast<unsigned char>(as)];
  if (code < 0) {
    char line[8] = {'\'', as, '\'', ':', '\0'};
    kernel::SayOnStdout("%s", line);
    userror("Invalid code in sequence!");
  }
  return AAWeight[code];
}

double GetArea(const AllBucketsType& all, double w, double relerror, long nraa) {
  // A residue count with no table counts as a near-certain chance, which gives MassScore a
  // strongly negative odds term.
  if (nraa < 1 || nraa > all.len) return 1 - SMALL;
  const BucketType& t = all.Bucket[nraa - 1];
  // For minweight 100, interval 10, w = 200 and relerror 0.05, a = trunc(90 / 10) = 9 and b =
  // trunc(110 / 10) = 11, so buckets 9..11 are summed.
  double a = std::max(0.0, std::trunc((w - relerror * w - t.minweight) / t.interval));
  double b = std::min(static_cast<double>(t.len - 1), std::trunc((w + relerror * w - t.minweight) / t.interval));
  // When the window lies wholly outside the table, the chance is near certain, as for a missing
  // table.
  if (b <= 0 || a >= t.len) return 1 - SMALL;
  if (b < a) return SMALL;
  double area = area_sum(t, a, b);
  return area < SMALL ? SMALL : std::min(area, 1 - SMALL);
}

double GetAllAreas(const AllBucketsType& all, double w, double relerror) {
  // lo and hi bound the residue counts that could weigh w: for w = 1000, lo = trunc(5.37 + 1) = 6
  // and hi = trunc(17.53 - 1) = 16, eleven counts.
  double lo = std::trunc(w / HEAVIEST_RESIDUE + 1), hi = std::trunc(w / LIGHTEST_RESIDUE - 1);
  if (hi < lo) return SMALL;
  // Counts beyond the last table add 1 - SMALL each, counted at once.
  double tabled_hi = std::min(hi, static_cast<double>(all.len));
  double sum = 0;
  if (lo <= tabled_hi)
    for (long t = static_cast<long>(lo); t <= static_cast<long>(tabled_hi); t++) sum += GetArea(all, w, relerror, t);
  // With ten tables and w = 1000, counts 6..10 come from the tables and 16 - 11 + 1 = 6 more
  // counts add 1 - SMALL each.
  double untabled = hi - std::max(lo, tabled_hi + 1) + 1;
  if (untabled > 0) sum += untabled * (1 - SMALL);
  double area = sum / (hi - lo + 1);
  return std::clamp(area, SMALL, 1 - SMALL);
}

void CalcScore(Path* pfad, const ProbList& pl, DayMatrixRec* dm, const char* seq, long j) {
  const double* sim = dm->Simi();
  int dim = dm->dim;
  double best = LOWSCORE;
  int which = -1;
  for (int c = 0; c < pl.len; c++) {
    const ProbMass& cand = pl.PM[c];
    double s = cand.score;
    // The candidate's last letter is scored against seq[j], the one before it against seq[j - 1],
    // and so on, never before the first residue; a residue outside the matrix's 0..RESIDUE_X - 1
    // adds nothing.
    for (int k = 0; k < cand.len && j - k >= 0; k++) {
      int r = seq::ChartoPos[static_cast<unsigned char>(seq[j - k])];
      if (r >= 0 && r < RESIDUE_X) s += sim[r * dim + cand.AA[cand.len - 1 - k]];
    }
    // Only a strictly higher score replaces the best, so on a tie the earlier candidate wins.
    if (s > best) best = s, which = c;
  }
  // With no candidate, or none above LOWSCORE, the cell still gets a length (the first
  // candidate's, else 1) so that the trace back steps past it.
  if (which >= 0) *pfad = Path{best, pl.PM[which].len, FROMDIAG, which};
  else *pfad = Path{LOWSCORE, pl.len > 0 ? pl.PM[0].len : 1, FROMDIAG, 0};
}

void MassScore(Path* pfad, const Path* prev, const ProbList& pl, const MassScoring& ms, const char* seq, long i,
               long j) {
  // A run ending before residue i would leave too few residues for the positions above; such
  // cells, and a missing mass, score LOWSCORE.
  if (j < i || pl.mass <= 0) {
    *pfad = Path{LOWSCORE, 2, FROMDIAG, 0};
    return;
  }
  double m = pl.mass, sum = 0, best = LOWSCORE;
  int bestlen = 2;
  for (long l = 0;; l++) {
    sum += GetMolWeight(seq[j - l]);
    // The error is relative to the mass, plus m * 1e-6 as a floor; the odds term uses the
    // accidental chance, and the erfc term the two-sided normal tail at STDDEV.
    double er = std::fabs(m - sum) / m + m * 1e-6;
    double total = LOWSCORE;
    if (er <= ms.MAXRELERROR) {
      double area = GetAllAreas(*ms.buckets, m, er);
      total = 10 * std::log10((1 - area) / area) +
              10 * std::log10(std::max(SMALL, std::erfc(er / (1.4142 * ms.STDDEV))));
    }
    // The score of row i - 1 ending just before the run is added, so each cell carries the best
    // total of the fragment so far.
    if (i > 0) total += prev[j - l - 1].score;
    if (total > best) best = total, bestlen = static_cast<int>(l + 1);
    // The run grows backwards one residue at a time and stops at the first length whose weight
    // reaches m, or when it would leave fewer than i residues before it.
    if (j - (l + 1) < i || !(sum < m)) break;
  }
  *pfad = Path{best, bestlen, FROMDIAG, 0};
}

}  // namespace geneprot
