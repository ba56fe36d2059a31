// The chemistry of peptide mass fingerprinting: the residue alphabet and its
// mass tables, the genetic code that translates DNA entries, and the
// digestion record that carries one digestion's observed masses in the form
// the fragment scoring reads (sorted logarithms, each with a tolerance cell
// around it), its residue and water masses, and the report that scoring
// leaves for the database scan.
//
// A record is prepared in four steps: Begin, then one of AddWeight,
// SetResidueMass or Deuterate per item of the query, then Finish. After
// Finish only its report fields change.
#pragma once

#include <array>

#include "kernel/object.h"

namespace geneprot {

constexpr int NRESIDUE = 21;     // A R N D C Q E G H I L K M F P S T W Y V, then X
constexpr int RESIDUE_C = 4;
constexpr int RESIDUE_X = 20;
constexpr int MAXDIGESTIONS = 4;
constexpr int MAXWEIGHTS = 100;  // targets of one record
constexpr double SYSERR = 0.0002;  // relative tolerance around the cell borders
constexpr double MINERR = 0.0001;  // floor of the match error
constexpr double WATER = 18.0;
constexpr double DEUTERATED_WATER = 20.0158;
constexpr double DEUTERIUM_GAIN = 1.0079;

// Residue masses in alphabet order: average, monoisotopic, and the
// exchangeable hydrogens of each residue (for deuterated samples).
extern const double AAWeight[NRESIDUE];
extern const double AAMono[NRESIDUE];
extern const double DeuIncr[NRESIDUE];

// The standard genetic code over the base codes A 0, C 1, G 2, T 3, U 4,
// X 5, at 36 b1 + 6 b2 + b3: the residue letter, "O" for a stop; X where an
// undetermined base leaves the residue open.
extern const std::array<char, 216> MPGeneticCode;

// Cleavage rules by number (the Part of the rules holds their names).
enum DigestionRule {
  Armillaria, ArmillariaMellea, BNPS_NCS, Chymotrypsin, Clostripain, CNBr_Cys, CNBr, AspN, LysC,
  Hydroxylamine, MildAcidHydrolysis, NBS_long, NBS_short, NTCB, PancreaticElastase, PapayaProteinaseIV,
  PostProline, Thermolysin, TrypsinArgBlocked, TrypsinCysModified, TrypsinLysBlocked, Trypsin,
  V8AmmoniumAcetate, V8PhosphateBuffer, CNBrTrypsin, CNBrAspN, CNBrLysC, CNBrV8AmmoniumAcetate,
  CNBrV8PhosphateBuffer,
  NRULES
};
// The names a query gives the rules, by number.
extern const char* const RuleNames[NRULES];
// The number of the rule spelled exactly name (n characters), or -1.
int RuleNumber(const char* name, long n);
// Cyanogen bromide cuts after M and leaves homoserine forms: such rules keep
// two targets per observed weight.
bool IsCyanogenBromide(int rule);

struct Digestion {
  int lw;                        // targets held
  double weight[MAXWEIGHTS];     // the observed mass each target comes from
  double logw[MAXWEIGHTS];       // the targets: ascending logarithms once finished
  double uplim[MAXWEIGHTS];      // upper log border of each target's cell
  double lolim[MAXWEIGHTS];      // lower log border
  int DigNum;                    // the cleavage rule
  int kmin, n;                   // report of the entry's best window
  int kmin2, n2;                 // report of the latest scored text
  kernel::ALGEB DigName;         // the rule's name as the query gave it
  bool mono;                     // observed masses are monoisotopic
  double wmin, wmax;             // a fragment counts strictly between them
  double IntLen;                 // half the log width of the range
  double syserr;                 // SYSERR in units of IntLen
  double WaterWeight;            // added once to every fragment
  double AAWeight[NRESIDUE];     // residue masses of this digestion
  int matched[MAXWEIGHTS];       // signed target references, entry's best window
  int matched2[MAXWEIGHTS];      // the same, latest scored text
};

// Starts a record for the rule: residue masses from the monoisotopic or the
// average table, no targets, water 18, an empty report.
void Begin(Digestion* d, int rule, bool mono, kernel::ALGEB name);
// One observed mass. Refuses a mass that is not positive ("digestion weights
// must be positive") and a 101st ("too many weights").
void AddWeight(Digestion* d, double w);
// The mass of one residue (0..20, X included) in this digestion.
void SetResidueMass(Digestion* d, int residue, double mass);
// A deuterated sample: heavier water and residues (from the average table,
// X unchanged).
void Deuterate(Digestion* d);
// Turns the observed masses into sorted targets with their cells. Prints the
// warnings on close or repeated weights on standard output; raises "too many
// weights" and "weights cannot be repeated".
void Finish(Digestion* d);

// The Shell sort every sort of the mass code uses: r[lo..up] ascending by
// key(r[i]), w moved along (when given). Elements move only past strictly
// smaller keys, so equal keys never pass each other within one gap.
template <typename T, typename Key>
void ShellSort(double* r, T* w, long lo, long up, Key key) {
  for (long f = up - lo + 1; f > 1;) {
    f = f <= 4 ? 1 : (5 * f - 1) / 11;
    for (long i = up - f; i >= lo; i--) {
      double tr = r[i];
      T tw = w != nullptr ? w[i] : T{};
      double k = key(tr);
      long j = i + f;
      for (; j <= up && k > key(r[j]); j += f) {
        r[j - f] = r[j];
        if (w != nullptr) w[j - f] = w[j];
      }
      r[j - f] = tr;
      if (w != nullptr) w[j - f] = tw;
    }
  }
}

// r[lo..up] ascending, w moved along.
void sort_double_weight(double* r, double* w, long lo, long up);

}  // namespace geneprot
