// The cleavage rules, the cutting loops over protein and DNA texts, the
// matching of fragments against the targets and the score of the matches.
//
// Each rule has a cutting loop of its own (a template instantiated per rule,
// chosen once per text), which hands every fragment it ends to a sink: the
// scorer's sink matches the fragments in range, the listing sink keeps them
// all.
#include "cleavage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "kernel/errors.h"
#include "seq/alphabet.h"

namespace geneprot {

using namespace kernel;

namespace {

constexpr char kLetters[] = "ARNDCQEGHILKMFPSTWYVX";
constexpr int RESIDUE_P = 14;
constexpr int STOP = -1;
constexpr double AFTER_STOP = -1000000.0;  // a fragment after a stop weighs less than any range

constexpr uint32_t residues(const char* s) {
  uint32_t m = 0;
  for (; *s != '\0'; s++)
    for (int i = 0; i < RESIDUE_X; i++)
      if (kLetters[i] == *s) m |= 1u << i;
  return m;
}

// A rule cuts between c1 and c2 when c1 is in `after`, c2 in `before`, c1 in
// `after_unless_P` and c2 is not P, or c1 in `after_if_P` and c2 is P. X is
// in no set.
struct Rule {
  uint32_t after, before, after_unless_P, after_if_P;
};

constexpr Rule kRules[NRULES] = {
    {0, residues("KC"), 0, 0},             // Armillaria
    {0, residues("K"), 0, 0},              // ArmillariaMellea
    {residues("W"), 0, 0, 0},              // BNPS_NCS
    {0, 0, residues("FLMWY"), 0},          // Chymotrypsin
    {residues("R"), 0, 0, 0},              // Clostripain
    {residues("M"), residues("C"), 0, 0},  // CNBr_Cys
    {residues("M"), 0, 0, 0},              // CNBr
    {0, residues("D"), 0, 0},              // AspN
    {residues("K"), 0, 0, 0},              // LysC
    {0, residues("G"), 0, 0},              // Hydroxylamine
    {0, 0, 0, residues("D")},              // MildAcidHydrolysis
    {residues("HWY"), 0, 0, 0},            // NBS_long
    {residues("WY"), 0, 0, 0},             // NBS_short
    {0, residues("C"), 0, 0},              // NTCB
    {residues("AGSV"), 0, 0, 0},           // PancreaticElastase
    {residues("G"), 0, 0, 0},              // PapayaProteinaseIV
    {0, 0, residues("P"), 0},              // PostProline
    {0, residues("FILMVW"), 0, 0},         // Thermolysin
    {0, 0, residues("K"), 0},              // TrypsinArgBlocked
    {0, 0, residues("CKR"), 0},            // TrypsinCysModified
    {0, 0, residues("R"), 0},              // TrypsinLysBlocked
    {residues("R"), 0, residues("K"), 0},  // Trypsin
    {0, 0, residues("E"), 0},              // V8AmmoniumAcetate
    {0, 0, residues("DE"), 0},             // V8PhosphateBuffer
    {residues("MR"), 0, residues("K"), 0}, // CNBrTrypsin
    {residues("M"), residues("D"), 0, 0},  // CNBrAspN
    {residues("KM"), 0, 0, 0},             // CNBrLysC
    {residues("M"), 0, residues("E"), 0},  // CNBrV8AmmoniumAcetate
    {residues("M"), 0, residues("DE"), 0}, // CNBrV8PhosphateBuffer
};

// Whether rule R cuts between the residues c1 and c2 (0..20).
template <int R>
inline bool cuts(int c1, int c2) {
  constexpr Rule m = kRules[R];
  uint32_t b1 = 1u << c1, b2 = 1u << c2;
  return (m.after & b1) != 0 || (m.before & b2) != 0 || ((m.after_unless_P & b1) != 0 && c2 != RESIDUE_P) ||
         ((m.after_if_P & b1) != 0 && c2 == RESIDUE_P);
}

// The residue (0..20) of each codon of MPGeneticCode, STOP for "O".
struct CodonResidues {
  int8_t r[216];
  CodonResidues() {
    for (int i = 0; i < 216; i++) {
      char c = MPGeneticCode[static_cast<size_t>(i)];
      r[i] = STOP;
      for (int k = 0; k < NRESIDUE; k++)
        if (kLetters[k] == c) r[i] = static_cast<int8_t>(k);
    }
  }
};

const int8_t* codon_residues() {
  static const CodonResidues table;
  return table.r;
}

// Cuts a protein text: every fragment, the last one (ended by the text's
// end) included, weighs the water mass plus its residues.
template <int R, class Sink>
void cut_protein(const Digestion& dig, const unsigned char* t, Sink& sink) {
  const int32_t* code = seq::ChartoPos;
  int c1 = code[t[0]];
  if (c1 < 0) return;
  const double* mass = dig.AAWeight;
  double water = dig.WaterWeight;
  double wei = water + mass[c1];
  for (long i = 1;; i++) {
    int c2 = code[t[i]];
    if (c2 < 0 || cuts<R>(c1, c2)) {
      sink(i - 1, 0, wei);
      if (c2 < 0) return;
      wei = water;
    }
    wei += mass[c2];
    c1 = c2;
  }
}

// Cuts a DNA text in its three frames: the codon at s belongs to frame
// s mod 3. A stop ends the fragment before it and voids the one after it up
// to that frame's next cut; fragments open at the text's end are dropped.
template <int R, class Sink>
void cut_dna(const Digestion& dig, const unsigned char* t, Sink& sink) {
  const int32_t* base = seq::BasetoPos;
  for (int i = 0; i < 6; i++)
    if (base[t[i]] < 0) return;
  const int8_t* residue = codon_residues();
  auto codon = [&](long s) { return static_cast<int>(residue[36 * base[t[s]] + 6 * base[t[s + 1]] + base[t[s + 2]]]); };
  const double* mass = dig.AAWeight;
  double water = dig.WaterWeight;
  double wei[3] = {water, water, water};
  int f = 0;
  for (long s = 0; base[t[s + 5]] >= 0; s++) {
    int c1 = codon(s);
    if (c1 == STOP) {
      wei[f] = AFTER_STOP;
    } else {
      wei[f] += mass[c1];
      int c2 = codon(s + 3);
      if (c2 == STOP || cuts<R>(c1, c2)) {
        sink(s + 2, f, wei[f]);
        wei[f] = water;
      }
    }
    f = f == 2 ? 0 : f + 1;
  }
}

// Runs the cutting loop of dig's rule over t.
template <class Sink, size_t... R>
void cut_by_rule(const Digestion& dig, const char* t, bool dna, Sink& sink, std::index_sequence<R...>) {
  using Loop = void (*)(const Digestion&, const unsigned char*, Sink&);
  static constexpr Loop protein_loops[] = {&cut_protein<static_cast<int>(R), Sink>...};
  static constexpr Loop dna_loops[] = {&cut_dna<static_cast<int>(R), Sink>...};
  if (dig.DigNum < 0 || dig.DigNum >= NRULES) userror("digestion not implemented yet");
  auto text = reinterpret_cast<const unsigned char*>(t);
  (dna ? dna_loops : protein_loops)[dig.DigNum](dig, text, sink);
}

template <class Sink>
void cut(const Digestion& dig, const char* t, bool dna, Sink& sink) {
  cut_by_rule(dig, t, dna, sink, std::make_index_sequence<NRULES>{});
}

// Matches the fragments in range: each target keeps the signed log distance
// to its nearest fragment inside its cell (IntLen while it has none).
struct MatchSink {
  const Digestion& dig;
  double d[MAXWEIGHTS];
  int lv = 0;  // fragments in range

  explicit MatchSink(const Digestion& g) : dig(g) {
    for (int i = 0; i < dig.lw; i++) d[i] = dig.IntLen;
  }
  void operator()(long, int, double m) {
    if (!(dig.wmin < m && m < dig.wmax)) return;
    lv++;
    double v = std::log(m);
    int lo = -1, hi = dig.lw;
    while (hi - lo > 1) {
      int mid = (lo + hi) / 2;
      if (dig.logw[mid] < v) lo = mid;
      else hi = mid;
    }
    if (lo >= 0 && v < dig.uplim[lo] && std::fabs(d[lo]) > v - dig.logw[lo]) d[lo] = dig.logw[lo] - v;
    if (hi < dig.lw && v > dig.lolim[hi] && std::fabs(d[hi]) > dig.logw[hi] - v) d[hi] = dig.logw[hi] - v;
  }
};

// The score of the matches, taking the targets in order of increasing
// distance: at each count k, the chance that k targets would lie as close
// by accident among lv random fragments; the best count wins.
double score_matches(Digestion* dig, MatchSink& s) {
  if (s.lv < 3) return 0;
  int lw = dig->lw;
  for (int i = 0; i < lw; i++) s.d[i] /= dig->IntLen;
  int order[MAXWEIGHTS];
  sort_double_abs_order(s.d, order, 0, lw - 1);
  double lv = s.lv;
  double maxd = s.d[0], mind = s.d[0], minlp = 0;
  for (int k = 1; k <= lw; k++) {
    double x = s.d[k - 1];
    if (x > 0) maxd = x;
    else mind = x;
    double eps = std::max(std::max(MINERR, -mind - dig->syserr), std::max(maxd - dig->syserr, (maxd - mind) / 2));
    double p = 1 - ((lv - 1) / (lv + 1)) * std::pow(1 - eps, lv + 1) - (2 / (lv + 1)) * std::pow(1 - eps / 2, lv + 1);
    double lpk = 10 * k * std::log10(p);
    if (lpk < minlp) {
      minlp = lpk;
      dig->kmin2 = k;
      dig->n2 = s.lv;
      dig->matched2[k - 1] = order[k - 1] + 1;
    } else {
      dig->matched2[k - 1] = -(order[k - 1] + 1);
    }
  }
  return -minlp;
}

double score_text(Digestion* dig, const char* t, bool dna) {
  if (dig->lw == 0) return 0;
  MatchSink sink(*dig);
  cut(*dig, t, dna, sink);
  return score_matches(dig, sink);
}

}  // namespace

double score_prot(Digestion* dig, const char* t) { return score_text(dig, t, false); }

double score_dna(Digestion* dig, const char* t) { return score_text(dig, t, true); }

void sort_double_abs_order(double* r, int* res, long lo, long up) {
  for (long i = 0; i <= up; i++) res[i] = static_cast<int>(i);
  ShellSort(r, res, lo, up, [](double x) { return std::fabs(x); });
}

std::vector<Cut> ListFragments(const Digestion& dig, const char* t, bool dna) {
  std::vector<Cut> cuts;
  auto sink = [&](long end, int frame, double mass) { cuts.push_back(Cut{end, frame, mass}); };
  cut(dig, t, dna, sink);
  return cuts;
}

}  // namespace geneprot
