// Residue masses, the translation table and the preparation of a digestion
// record.
#include "digestion.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "geneprot/massvalues.h"
#include "kernel/errors.h"
#include "kernel/output.h"
#include "seq/alphabet.h"

namespace geneprot {

using namespace kernel;

// Begin copies this table or AAMono whole into each record, so a change here reaches only records
// begun afterwards; Deuterate always starts from this average table, whatever the record's mono
// flag.
const double AAWeight[NRESIDUE] = {71.079,  156.188, 114.104, 115.089, 103.144, 128.131, 129.116,
                                   57.052,  137.142, 113.16,  113.16,  128.174, 131.198, 147.177,
                                   97.117,  87.078,  101.105, 186.213, 163.17,  99.113,  118.8855};
const double AAMono[NRESIDUE] = {71.037,  156.101, 114.044, 115.027, 103.009, 128.059, 129.043,
                                 57.021,  137.059, 113.084, 113.08,  128.095, 131.04,  147.069,
                                 97.052,  87.032,  101.047, 186.079, 163.063, 99.068,  118.8855};
// Deuterate reads only entries 0..19 (it stops before RESIDUE_X), adding DEUTERIUM_GAIN times the
// entry to each residue, so X's entry is never used.
const double DeuIncr[NRESIDUE] = {1, 5, 3, 2, 2, 3, 2, 1, 2, 1, 1, 3, 1, 1, 0, 2, 2, 2, 2, 1, 1.7739};

namespace {

constexpr char kResidueLetters[] = "ARNDCQEGHILKMFPSTWYVX";

// The residue of a codon of determined bases (0..3, U read as T), or 'O'.
char codon_letter(int b1, int b2, int b3) {
  // Bases must already be 0..3: the index 16 b1 + 4 b2 + b3 covers 64 codons, and the residue
  // number indexes kResidueLetters.
  int aa = seq::CodonToA[16 * b1 + 4 * b2 + b3];
  return aa == seq::STOP_AA ? 'O' : kResidueLetters[aa];
}

// The table: bases 0..3 as read, U (4) as T, and X (5) settled by the
// completions it could stand for.
std::array<char, 216> make_genetic_code() {
  std::array<char, 216> code{};
  // U and T translate alike; X (5) never reaches codon_letter, because the checks below handle it
  // first.
  auto fold = [](int b) { return b == 4 ? 3 : b; };
  for (int b1 = 0; b1 < 6; b1++)
    for (int b2 = 0; b2 < 6; b2++)
      for (int b3 = 0; b3 < 6; b3++) {
        char c = 'X';
        // An undetermined first or second base leaves the residue open, so c stays X.
        if (b1 != 5 && b2 != 5) {
          if (b3 != 5) {
            c = codon_letter(fold(b1), fold(b2), fold(b3));
          } else {
            // An X third base is settled only when all four completions A, C, G, T give one
            // letter; after a mismatch c is X, which codon_letter never returns, so it stays X.
            c = codon_letter(fold(b1), fold(b2), 0);
            for (int b = 1; b < 4; b++)
              if (codon_letter(fold(b1), fold(b2), b) != c) c = 'X';
            // When all four completions are stops, the codon is still X, so an undetermined base
            // never produces a stop.
            if (c == 'O') c = 'X';
          }
        }
        // This index is the one cut_dna's codon lookup computes from BasetoPos codes.
        code[static_cast<size_t>(36 * b1 + 6 * b2 + b3)] = c;
      }
  return code;
}

constexpr double MET_WEIGHT = 131.198, MET_MONO = 131.04;
constexpr double LACTONE_LOSS = 83.092, LACTONE_LOSS_MONO = 83.037;
constexpr double HOMOSERINE_LOSS = 101.1054, HOMOSERINE_LOSS_MONO = 101.048;
constexpr double CYS_MODIFIED = 146.2133, CYS_NTCB = 129.0123;

// Each observed weight w becomes its homoserine lactone and homoserine
// forms: w plus methionine less the loss of each.
void homoserine_forms(Digestion* d) {
  // Checked before lw doubles: 51 weights would give 102 targets, over MAXWEIGHTS.
  if (d->lw > MAXWEIGHTS / 2) userror("too many weights");
  double met = d->mono ? MET_MONO : MET_WEIGHT;
  double lactone = d->mono ? LACTONE_LOSS_MONO : LACTONE_LOSS;
  double homoserine = d->mono ? HOMOSERINE_LOSS_MONO : HOMOSERINE_LOSS;
  int lw = d->lw;
  for (int j = 0; j < lw; j++) {
    // weight[j] is kept while logw[j] is overwritten, so after this call logw no longer holds
    // log(weight); weight[lw + j] lets each homoserine target report its source mass after the
    // sort.
    double a = d->weight[j] + met;
    d->logw[j] = std::log(a - lactone);
    d->logw[lw + j] = std::log(a - homoserine);
    d->weight[lw + j] = d->weight[j];
    d->matched[j] = d->matched2[j] = d->matched[lw + j] = d->matched2[lw + j] = 0;
  }
  d->lw = 2 * lw;
}

void check_neighbours(const Digestion* d) {
  char line[200];
  for (int j = 1; j < d->lw; j++) {
    // On the sorted targets, neighbours less than 0.001 apart in log, about 0.1% apart in mass,
    // draw a warning; only exact equality is fatal.
    if (d->logw[j] - d->logw[j - 1] >= 0.001) continue;
    if (d->logw[j] == d->logw[j - 1]) {
      std::snprintf(line, sizeof line, "Multiple weight %.2f\n", std::exp(d->logw[j]));
      kernel::SayOnStdout("%s", line);
      userror("weights cannot be repeated");
    }
    std::snprintf(line, sizeof line, "weights %.2f and %.2f are suspiciously close together\n",
                  std::exp(d->logw[j - 1]), std::exp(d->logw[j]));
    kernel::SayOnStdout("%s", line);
  }
}

void set_cells(Digestion* d) {
  int lw = d->lw;
  // Targets 1000 and 2000 give wmin 980, wmax 2040 and IntLen = 0.5 ln(2040/980), about 0.367.
  d->wmin = 0.98 * std::exp(d->logw[0]);
  d->wmax = 1.02 * std::exp(d->logw[lw - 1]);
  d->IntLen = 0.5 * std::log(d->wmax / d->wmin);
  d->lolim[0] = std::log(0.9998 * d->wmin);
  d->uplim[lw - 1] = std::log(1.0002 * d->wmax);
  // Cells meet at the log midpoint and overlap by SYSERR on each side, so a fragment near the
  // midpoint may be matched to both neighbours.
  for (int j = 1; j < lw; j++) {
    double mid = (d->logw[j - 1] + d->logw[j]) / 2;
    d->lolim[j] = mid - SYSERR;
    d->uplim[j - 1] = mid + SYSERR;
  }
  // score_matches divides distances by IntLen, so the tolerance is put on the same scale.
  d->syserr = SYSERR / d->IntLen;
}

}  // namespace

const std::array<char, 216> MPGeneticCode = make_genetic_code();

const char* const RuleNames[NRULES] = {
    "Armillaria",         "ArmillariaMellea",   "BNPS_NCS",          "Chymotrypsin",
    "Clostripain",        "CNBr_Cys",           "CNBr",              "AspN",
    "LysC",               "Hydroxylamine",      "MildAcidHydrolysis", "NBS_long",
    "NBS_short",          "NTCB",               "PancreaticElastase", "PapayaProteinaseIV",
    "PostProline",        "Thermolysin",        "TrypsinArgBlocked",  "TrypsinCysModified",
    "TrypsinLysBlocked",  "Trypsin",            "V8AmmoniumAcetate",  "V8PhosphateBuffer",
    "CNBrTrypsin",        "CNBrAspN",           "CNBrLysC",           "CNBrV8AmmoniumAcetate",
    "CNBrV8PhosphateBuffer"};

int RuleNumber(const char* name, long n) {
  for (int r = 0; r < NRULES; r++)
    if (static_cast<long>(std::strlen(RuleNames[r])) == n && std::memcmp(RuleNames[r], name, n) == 0) return r;
  return -1;
}

// This relies on CNBrTrypsin .. CNBrV8PhosphateBuffer lying contiguously in the enum; CNBr_Cys
// falls outside both tests.
bool IsCyanogenBromide(int rule) { return rule == CNBr || (rule >= CNBrTrypsin && rule <= CNBrV8PhosphateBuffer); }

void Begin(Digestion* d, int rule, bool mono, ALGEB name) {
  d->DigNum = rule;
  d->DigName = name;
  d->mono = mono;
  std::memcpy(d->AAWeight, mono ? AAMono : AAWeight, sizeof d->AAWeight);
  d->lw = 0;
  d->WaterWeight = WATER;
  // matched and matched2 are not cleared here; AddWeight clears each slot as it fills it.
  d->kmin = d->n = d->kmin2 = d->n2 = 0;
}

void AddWeight(Digestion* d, double w) {
  if (!(w > 0)) userror("digestion weights must be positive");
  if (d->lw >= MAXWEIGHTS) userror("too many weights");
  d->weight[d->lw] = w;
  d->logw[d->lw] = std::log(w);
  d->matched[d->lw] = d->matched2[d->lw] = 0;
  d->lw++;
}

void SetResidueMass(Digestion* d, int residue, double mass) { d->AAWeight[residue] = mass; }

void Deuterate(Digestion* d) {
  // Residues 0..19 are overwritten, which discards any SetResidueMass made before this call.
  d->WaterWeight = DEUTERATED_WATER;
  for (int i = 0; i < RESIDUE_X; i++) d->AAWeight[i] = AAWeight[i] + DEUTERIUM_GAIN * DeuIncr[i];
}

void Finish(Digestion* d) {
  bool cnbr = IsCyanogenBromide(d->DigNum);
  // Homoserine forms must be made before the sort, and the cysteine masses set here replace any
  // given for C.
  if (cnbr) homoserine_forms(d);
  if (d->DigNum == TrypsinCysModified) d->AAWeight[RESIDUE_C] = CYS_MODIFIED;
  if (d->DigNum == NTCB) d->AAWeight[RESIDUE_C] = CYS_NTCB;
  sort_double_weight(d->logw, d->weight, 0, d->lw - 1);
  if (!cnbr) check_neighbours(d);
  // set_cells reads logw[0] and logw[lw - 1], so it needs at least one target.
  if (d->lw > 0) set_cells(d);
}

void sort_double_weight(double* r, double* w, long lo, long up) {
  ShellSort(r, w, lo, up, [](double x) { return x; });
}

}  // namespace geneprot
