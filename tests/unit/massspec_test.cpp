// The mass-spectrometry code: digestion records, the cleavage rules and the
// fragment score, the window scan and the kept list of the fingerprinting,
// the chance areas and cell scores of the fragment alignment, and both
// database searches over a database whose side files come from the other
// byte order.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture_unit.h"
#include "geneprot/cleavage.h"
#include "geneprot/digestion.h"
#include "geneprot/keepbest.h"
#include "geneprot/massfrag.h"
#include "geneprot/massprofile.h"
#include "geneprot/massvalues.h"
#include "interp_env.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "program_env.h"
#include "seq/dbfiles.h"
#include "seq/records.h"

using namespace kernel;
using namespace geneprot;
using testenv::error_of;
using testenv::run;

namespace {

// A finished record of the rule with the given observed average masses.
Digestion digestion(int rule, std::vector<double> weights, bool mono = false) {
  // Begins the record, adds each weight, then finishes it.
  Digestion d{};
  Begin(&d, rule, mono, nullptr);
  for (double w : weights) AddWeight(&d, w);
  Finish(&d);
  return d;
}

// The fragments of a protein text as strings, in order.
std::vector<std::string> pieces(int rule, const std::string& text) {
  // The weight 1000 only completes the record. The cuts depend on the rule and the text.
  Digestion d = digestion(rule, {1000});
  std::vector<std::string> out;
  long from = 0;
  for (const Cut& c : ListFragments(d, (text + "<").c_str(), false)) {
    // Each fragment runs from the residue after the previous cut up to c.end inclusive.
    out.push_back(text.substr(static_cast<size_t>(from), static_cast<size_t>(c.end - from + 1)));
    from = c.end + 1;
  }
  return out;
}

double fragment_mass(const std::string& residues) {
  double m = WATER;
  // Index 20 of the letter string is X.
  for (char c : residues) m += AAWeight[std::string("ARNDCQEGHILKMFPSTWYVX").find(c)];
  return m;
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

}  // namespace

// ---- digestion records ----------------------------------------------------------------

TEST(Digestion, RangeAndCellsOfOneWeight) {
  Digestion d = digestion(Trypsin, {1000});
  // One weight of 1000 gives a range of 1000 ± 2%, and its cell bounds are the logs of those
  // limits widened by 0.9998 and 1.0002.
  EXPECT_NEAR(d.wmin, 980, 1e-9);
  EXPECT_NEAR(d.wmax, 1020, 1e-9);
  EXPECT_NEAR(d.IntLen, 0.0200027, 5e-8);
  EXPECT_NEAR(d.syserr, 0.0099987, 5e-8);
  EXPECT_NEAR(d.lolim[0], std::log(0.9998 * 980), 1e-12);
  EXPECT_NEAR(d.uplim[0], std::log(1.0002 * 1020), 1e-12);
  EXPECT_EQ(d.kmin, 0);
  EXPECT_EQ(d.n2, 0);
}

TEST(Digestion, CellsMeetHalfWayWithOverlap) {
  // The weights are given unsorted and must come back in ascending order.
  Digestion d = digestion(Trypsin, {2000, 1000, 1500});
  EXPECT_EQ(d.lw, 3);
  EXPECT_EQ(d.weight[0], 1000);
  EXPECT_EQ(d.weight[2], 2000);
  // Neighbouring cells meet at the midpoint of the log weights, each widened by SYSERR, so they
  // overlap by 2·SYSERR.
  double mid = (std::log(1000) + std::log(1500)) / 2;
  EXPECT_DOUBLE_EQ(d.uplim[0], mid + SYSERR);
  EXPECT_DOUBLE_EQ(d.lolim[1], mid - SYSERR);
}

TEST(Digestion, CyanogenBromideKeepsHomoserineForms) {
  Digestion avg = digestion(CNBr, {1000});
  // Each CNBr weight becomes two targets, both keeping the observed weight but with different log
  // masses.
  ASSERT_EQ(avg.lw, 2);
  EXPECT_NEAR(std::exp(avg.logw[0]), 1030.0926, 1e-9);
  EXPECT_NEAR(std::exp(avg.logw[1]), 1048.106, 1e-9);
  EXPECT_EQ(avg.weight[0], 1000);
  EXPECT_EQ(avg.weight[1], 1000);
  Digestion mono = digestion(CNBr, {1000}, true);
  EXPECT_NEAR(std::exp(mono.logw[0]), 1029.992, 1e-9);
  EXPECT_NEAR(std::exp(mono.logw[1]), 1048.003, 1e-9);
  // Repeats are no error here: four targets.
  EXPECT_EQ(digestion(CNBr, {1000, 1000}).lw, 4);
  std::vector<double> fifty;
  for (int i = 0; i < 50; i++) fifty.push_back(1000 + 10 * i);
  // 50 weights make 100 targets, the most accepted, and a 51st is refused.
  EXPECT_EQ(digestion(CNBrTrypsin, fifty).lw, 100);
  fifty.push_back(3000);
  EXPECT_EQ(error_of([&] { digestion(CNBrTrypsin, fifty); }), "too many weights");
}

TEST(Digestion, ResidueMassesInItemOrder) {
  // Runs the given steps between the weight and Finish, so their order can be tested.
  auto c_mass = [](auto items, int rule = Trypsin, bool mono = false) {
    Digestion d{};
    Begin(&d, rule, mono, nullptr);
    AddWeight(&d, 1000);
    items(&d);
    Finish(&d);
    return d;
  };
  // A mass set after Deuterate is kept as given, and one set before it is changed by the
  // deuteration.
  EXPECT_EQ(c_mass([](Digestion* d) { Deuterate(d), SetResidueMass(d, RESIDUE_C, 160); }).AAWeight[RESIDUE_C], 160);
  EXPECT_NEAR(c_mass([](Digestion* d) { SetResidueMass(d, RESIDUE_C, 160), Deuterate(d); }).AAWeight[RESIDUE_C],
              105.1598, 1e-12);
  Digestion mono = c_mass([](Digestion* d) { Deuterate(d); }, Trypsin, true);
  EXPECT_NEAR(mono.AAWeight[0], 72.0869, 1e-12);
  EXPECT_EQ(mono.WaterWeight, 20.0158);
  EXPECT_EQ(c_mass([](Digestion* d) { SetResidueMass(d, RESIDUE_C, 200); }, TrypsinCysModified).AAWeight[RESIDUE_C],
            146.2133);
  EXPECT_EQ(c_mass([](Digestion*) {}, NTCB).AAWeight[RESIDUE_C], 129.0123);
  Digestion x = c_mass([](Digestion* d) { SetResidueMass(d, RESIDUE_X, 120), Deuterate(d); });
  EXPECT_EQ(x.AAWeight[RESIDUE_X], 120);
  // Deuteration adds 5 × 1.0079 to residue 1, while the X mass set before it stays at 120.
  EXPECT_EQ(x.AAWeight[1], AAWeight[1] + 5 * 1.0079);
  EXPECT_EQ(c_mass([](Digestion*) {}, Trypsin, true).AAWeight[10], 113.08);
}

TEST(Digestion, CloseAndRepeatedWeights) {
  // Warnings go to stdout. 1000 and 1002 are far enough apart to pass silently.
  testing::internal::CaptureStdout();
  digestion(Trypsin, {1000.5, 1001.0});
  digestion(Trypsin, {1000, 1002});
  // The repeat prints a line before the error is raised.
  std::string err = error_of([] { digestion(Trypsin, {1200, 1000, 1200}); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "weights 1000.50 and 1001.00 are suspiciously close together\nMultiple weight 1200.00\n");
  EXPECT_EQ(err, "weights cannot be repeated");
  EXPECT_EQ(error_of([] { digestion(Trypsin, {1000, 0}); }), "digestion weights must be positive");
  EXPECT_EQ(error_of([] { digestion(Trypsin, {-5}); }), "digestion weights must be positive");
}

TEST(Digestion, GeneticCodeWithUndeterminedBases) {
  auto code = [](const char* codon) {
    int b[3];
    for (int i = 0; i < 3; i++) b[i] = static_cast<int>(std::string("ACGTUX").find(codon[i]));
    // Same codon index as in the EMBOSS test: 36a + 6b + c over "ACGTUX".
    return MPGeneticCode[static_cast<size_t>(36 * b[0] + 6 * b[1] + b[2])];
  };
  EXPECT_EQ(code("ATG"), 'M');
  EXPECT_EQ(code("AUG"), 'M');
  EXPECT_EQ(code("TAA"), 'O');
  EXPECT_EQ(code("UGA"), 'O');
  EXPECT_EQ(code("TGG"), 'W');
  // When the first two bases fix the amino acid, an undetermined third base still translates.
  const char* fourfold[] = {"ACX", "CCX", "CGX", "CTX", "GCX", "GGX", "GTX", "TCX", "CUX", "GUX", "UCX"};
  const char want[] = "TPRLAGVSLVS";
  for (int i = 0; i < 11; i++) EXPECT_EQ(code(fourfold[i]), want[i]) << fourfold[i];
  // When an undetermined base could change the amino acid, the result is X.
  for (const char* open : {"AAX", "TAX", "TGX", "ATX", "XAA", "AXA", "XXX", "UAX"}) EXPECT_EQ(code(open), 'X') << open;
}

TEST(Digestion, ShellSortKeepsEqualKeysInPlace) {
  double r[] = {3, 1, 3, 2, 1, 3, 2, 3};
  double w[] = {0, 1, 2, 3, 4, 5, 6, 7};
  sort_double_weight(r, w, 0, 7);
  EXPECT_EQ(std::vector<double>(r, r + 8), (std::vector<double>{1, 1, 2, 2, 3, 3, 3, 3}));
  double same[12];
  int order[12];
  for (int i = 0; i < 12; i++) same[i] = i % 2 == 0 ? 0.5 : -0.5;
  // Equal absolute values must keep their input order, so the order is the identity.
  sort_double_abs_order(same, order, 0, 11);
  for (int i = 0; i < 12; i++) EXPECT_EQ(order[i], i);
  double mixed[] = {-0.3, 0.1, -0.2, 0.05};
  sort_double_abs_order(mixed, order, 0, 3);
  // Sorted by absolute value: 0.05, 0.1, -0.2, -0.3, and the values themselves are reordered along
  // with order.
  EXPECT_EQ(std::vector<int>(order, order + 4), (std::vector<int>{3, 1, 2, 0}));
  EXPECT_EQ(mixed[0], 0.05);
  EXPECT_EQ(mixed[3], -0.3);
}

// ---- cleavage -----------------------------------------------------------------------------

TEST(Cleavage, EveryRule) {
  struct Case {
    int rule;
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {Armillaria, "AKGCA", {"A", "KG", "CA"}},       {Armillaria, "KAXA", {"KAXA"}},
      {ArmillariaMellea, "AKCK", {"A", "KC", "K"}},   {BNPS_NCS, "AWGW", {"AW", "GW"}},
      {Chymotrypsin, "AFPAYG", {"AFPAY", "G"}},       {Clostripain, "ARPRA", {"AR", "PR", "A"}},
      {CNBr_Cys, "AMCGC", {"AM", "CG", "C"}},         {CNBr, "AMGM", {"AM", "GM"}},
      {AspN, "DADA", {"DA", "DA"}},                   {LysC, "AKPK", {"AK", "PK"}},
      {Hydroxylamine, "AGAG", {"A", "GA", "G"}},      {MildAcidHydrolysis, "ADPADA", {"AD", "PADA"}},
      {NBS_long, "AHAWAYA", {"AH", "AW", "AY", "A"}}, {NBS_short, "AHAWAYA", {"AHAW", "AY", "A"}},
      {NTCB, "ACAC", {"A", "CA", "C"}},               {PancreaticElastase, "KAKGKSKVK", {"KA", "KG", "KS", "KV", "K"}},
      {PapayaProteinaseIV, "AGAG", {"AG", "AG"}},     {PostProline, "APPGA", {"APP", "GA"}},
      {Thermolysin, "AFAIALAMAVAW", {"A", "FA", "IA", "LA", "MA", "VA", "W"}},
      {TrypsinArgBlocked, "AKPAKA", {"AKPAK", "A"}},  {TrypsinCysModified, "ACAKARPA", {"AC", "AK", "ARPA"}},
      {TrypsinLysBlocked, "ARPARA", {"ARPAR", "A"}},  {Trypsin, "AKPRPKA", {"AKPR", "PK", "A"}},
      {Trypsin, "KXRA", {"K", "XR", "A"}},            {V8AmmoniumAcetate, "AEPAEA", {"AEPAE", "A"}},
      {V8PhosphateBuffer, "ADAEPAEA", {"AD", "AEPAE", "A"}}, {CNBrTrypsin, "AMAKPARA", {"AM", "AKPAR", "A"}},
      {CNBrAspN, "AMDADA", {"AM", "DA", "DA"}},       {CNBrLysC, "AKAMA", {"AK", "AM", "A"}},
      {CNBrV8AmmoniumAcetate, "AMEPAEA", {"AM", "EPAE", "A"}},
      {CNBrV8PhosphateBuffer, "AMDPADA", {"AM", "DPAD", "A"}},
  };
  // Every rule must appear in at least one case.
  std::vector<bool> seen(NRULES, false);
  for (const Case& c : cases) {
    EXPECT_EQ(pieces(c.rule, c.text), c.want) << RuleNames[c.rule] << " " << c.text;
    seen[static_cast<size_t>(c.rule)] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), NRULES);
  // Names match exactly and by length: a different case or a prefix gives -1.
  EXPECT_EQ(RuleNumber("CNBrV8PhosphateBuffer", 21), CNBrV8PhosphateBuffer);
  EXPECT_EQ(RuleNumber("trypsin", 7), -1);
  EXPECT_EQ(RuleNumber("Tryp", 4), -1);
}

TEST(Cleavage, ProteinFragmentsWeighWaterAndResidues) {
  Digestion d = digestion(Trypsin, {1000});
  // K before P is not cut, while R before P is.
  std::vector<Cut> cuts = ListFragments(d, "AKPRPKA<", false);
  ASSERT_EQ(cuts.size(), 3u);
  EXPECT_DOUBLE_EQ(cuts[0].mass, fragment_mass("AKPR"));
  EXPECT_DOUBLE_EQ(cuts[2].mass, fragment_mass("A"));
  // A text that starts with '<', or whose first letter is lower case, has no fragments.
  EXPECT_TRUE(ListFragments(d, "<AKR", false).empty());
  EXPECT_TRUE(ListFragments(d, "akr", false).empty());
  std::vector<Cut> ended = ListFragments(d, "AKaR", false);  // a lower-case letter ends the text
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_DOUBLE_EQ(ended[0].mass, fragment_mass("AK"));
}

TEST(Cleavage, DnaFramesStopsAndTheOpenEnd) {
  // Frame 0 reads A stop D A D A A A: the stop ends A, and voids the
  // fragment after it up to the next cut (the D after the stop starts none);
  // the fragment open at the end, and the last codon, are never listed.
  Digestion d = digestion(AspN, {1000});
  std::vector<Cut> frame0;
  for (const Cut& c : ListFragments(d, "GCTTAAGATGCTGATGCTGCTGCT<", true))
    if (c.frame == 0) frame0.push_back(c);
  ASSERT_EQ(frame0.size(), 2u);
  EXPECT_EQ(frame0[0].end, 2);
  EXPECT_DOUBLE_EQ(frame0[0].mass, fragment_mass("A"));
  EXPECT_EQ(frame0[1].end, 11);
  // The voided fragment carries residue masses without water, offset by -1000000, far below any
  // positive target.
  EXPECT_DOUBLE_EQ(frame0[1].mass, -1000000.0 + AAWeight[3] + AAWeight[0]);
  // The same residues as a protein text: its last fragment counts.
  EXPECT_EQ(pieces(AspN, "ADADAAA"), (std::vector<std::string>{"A", "DA", "DAAA"}));
  // An N (or any other letter) among the first six characters: no fragment.
  EXPECT_TRUE(ListFragments(d, "GCTNAAGATGCT<", true).empty());
  EXPECT_TRUE(ListFragments(d, "GCTTA<", true).empty());
  // X bases translate through the undetermined codes.
  std::vector<Cut> x = ListFragments(d, "XCTGCXGCTGATGCT<", true);
  auto first = std::find_if(x.begin(), x.end(), [](const Cut& c) { return c.frame == 0; });
  ASSERT_NE(first, x.end());
  EXPECT_EQ(first->end, 8);
  EXPECT_DOUBLE_EQ(first->mass, WATER + AAWeight[RESIDUE_X] + AAWeight[0] + AAWeight[0]);
}

TEST(Cleavage, ScoreOfExactMatches) {
  // Each copy of AR is one fragment of exactly the target mass. n2 counts them, and the score
  // falls as copies grow.
  double w = fragment_mass("AR");
  struct Case {
    int copies;
    double score;
  };
  for (Case c : {Case{3, 35.2293}, Case{4, 33.9802}, Case{10, 30.0021}}) {
    Digestion d = digestion(Trypsin, {w});
    EXPECT_NEAR(score_prot(&d, (repeat("AR", c.copies) + "<").c_str()), c.score, 5e-5) << c.copies;
    EXPECT_EQ(d.kmin2, 1);
    EXPECT_EQ(d.n2, c.copies);
    EXPECT_EQ(d.matched2[0], 1);
  }
  // Two fragments in range, or a text without residues: 0, record untouched.
  Digestion d = digestion(Trypsin, {w});
  d.matched2[0] = 77;
  EXPECT_EQ(score_prot(&d, "ARAR<"), 0);
  EXPECT_EQ(score_prot(&d, "<ARARAR"), 0);
  EXPECT_EQ(d.matched2[0], 77);
  EXPECT_EQ(d.kmin2, 0);
  // A record without targets scores 0 before any cutting.
  Digestion empty = digestion(Trypsin, {});
  EXPECT_EQ(score_prot(&empty, "ARARARAR<"), 0);
  EXPECT_EQ(score_dna(&empty, "ACGTACGT<"), 0);
}

TEST(Cleavage, UnmatchedTargetsAreReportedNegative) {
  double w = fragment_mass("AR");
  Digestion d = digestion(Trypsin, {500, w});
  EXPECT_GT(score_prot(&d, "ARARAR<"), 30);
  EXPECT_EQ(d.kmin2, 1);
  EXPECT_EQ(d.n2, 3);
  EXPECT_EQ(d.matched2[0], 1);   // the AR target, taken in first, improved the score
  EXPECT_EQ(d.matched2[1], -2);  // 500, never matched
}

TEST(Cleavage, DnaScoresMatchTheProteinOfItsFrames) {
  // GCT CGT repeated: frame 0 reads ARARAR..., cut after each R.
  double w = fragment_mass("AR");
  Digestion d = digestion(Trypsin, {w});
  // Frame 0 reads four copies of AR and then an A left open at the end, so the score is that of
  // four copies.
  std::string dna = repeat("GCTCGT", 4) + "GCT<";
  EXPECT_NEAR(score_dna(&d, dna.c_str()), 33.9802, 5e-5);
  // Three codon pairs and an open A score exactly as the protein ARARAR.
  EXPECT_EQ(score_dna(&d, "GCTCGTGCTCGTGCTCGTGCT<"), score_prot(&d, "ARARAR<"));
}

// ---- the fingerprinting scan -------------------------------------------------------------

TEST(MassProfile, WindowsOverlapByHalf) {
  EXPECT_EQ(WindowLength(100000), 2533);
  EXPECT_EQ(WindowLength(1000), 35);
  // Huge lengths are capped at 2^45.
  EXPECT_EQ(WindowLength(1e300), 1L << 45);
  auto windows = [](long len, long width) {
    std::vector<std::pair<long, long>> w;
    // start is 0-based, so the window's first position is stored 1-based.
    ForEachWindow(len, width, [&](long start, long n) { w.emplace_back(start + 1, n); });
    return w;
  };
  // The second window starts 1266 positions in, at 1-based 1267, half the width rounded up. It
  // runs to the end of the sequence, 3000 - 1266 = 1734 long.
  EXPECT_EQ(windows(3000, 2533), (std::vector<std::pair<long, long>>{{1, 2533}, {1267, 1734}}));
  EXPECT_EQ(windows(2533, 2533), (std::vector<std::pair<long, long>>{{1, 2533}}));
  // An empty sequence still gets one window of length 0.
  EXPECT_EQ(windows(0, 35), (std::vector<std::pair<long, long>>{{1, 0}}));
  EXPECT_EQ(windows(100, 35).size(), 5u);
}

TEST(MassProfile, KeepsTheBestWithLaterEqualsBelow) {
  std::vector<double> score(3, 0);
  std::vector<int> entry(3, 0);
  double scores[] = {5, 9, 7, 9};
  for (int k = 0; k < 4; k++) {
    // KeepBest shifts lower slots through the move callback and returns the slot to fill, or -1.
    // Slots rise in score, so 5, 9, 7, 9 leave 7, 9, 9, with the later 9 placed below the earlier
    // one.
    long j = KeepBest(
        3, scores[k], [&](long s) { return score[static_cast<size_t>(s)]; },
        [&](long from, long to) {
          score[static_cast<size_t>(to)] = score[static_cast<size_t>(from)];
          entry[static_cast<size_t>(to)] = entry[static_cast<size_t>(from)];
        });
    if (j >= 0) score[static_cast<size_t>(j)] = scores[k], entry[static_cast<size_t>(j)] = k + 1;
  }
  EXPECT_EQ(score, (std::vector<double>{7, 9, 9}));
  EXPECT_EQ(entry, (std::vector<int>{3, 4, 2}));
  // A score equal to the lowest kept score does not enter.
  EXPECT_EQ(KeepBest(2, 0.0, [](long) { return 0.0; }, [](long, long) {}), -1);
}

// KeptList lets entries reach only as many of the last slots as there are
// entries: the result must be that of KeepBest over all m slots, on streams
// with ties, zeros and negative scores, with more and fewer slots than
// entries.
TEST(MassProfile, KeptListEqualsKeepingOverEverySlot) {
  std::mt19937 rng(7);
  const double scores[] = {-5, 0, 3, 3, 7, 9.5};
  for (int trial = 0; trial < 2000; trial++) {
    // Between 1 and 12 slots, against 0 to 10 entries, so both more and fewer slots than entries
    // occur.
    long m = 1 + static_cast<long>(rng() % 12);
    uint64_t n = rng() % 11;
    std::vector<std::pair<double, long>> every(static_cast<size_t>(m), {0, 0});
    KeptList kept(EXPSEQ, "Kept", m, n);
    for (uint64_t k = 1; k <= n; k++) {
      double b = scores[rng() % 6];
      long j = KeepBest(
          m, b, [&](long s) { return every[static_cast<size_t>(s)].first; },
          [&](long from, long to) { every[static_cast<size_t>(to)] = every[static_cast<size_t>(from)]; });
      if (j >= 0) every[static_cast<size_t>(j)] = {b, static_cast<long>(k)};
      // Place returns the slot to fill, or null when the score is not kept. Each entry records its
      // score and its index.
      if (ALGEB* slot = kept.Place(b)) *slot = New2(LIST, New3(EXPSEQ, NewNumber(b), Newint(static_cast<long>(k))));
    }
    ALGEB r = kept.Finish();
    // The result holds the m slots at positions 2 to m+1.
    ASSERT_EQ(LENGTH(r), m + 2);
    for (long i = 0; i < m; i++) {
      ALGEB entry = S(S(r, i + 2), 1);
      // An entry without an index reads as index 0, matching the unfilled slots of every.
      std::pair<double, long> got{DBL(S(entry, 1)), LENGTH(entry) == 2 ? 0 : intvalue(S(entry, 2))};
      ASSERT_EQ(got, every[static_cast<size_t>(i)]) << "trial " << trial << ", slot " << i + 1;
    }
  }
}

TEST(MassProfile, DnaReadsOtherLettersAsX) {
  double w = fragment_mass("AR");
  // Both records start from the same finished target.
  Digestion withN = digestion(Trypsin, {w}), withX = withN;
  std::string entry = "GCTCGTGCTCGTNCTCGTGCTCGTGCTCGTGCT</SEQ>";
  std::string x = entry;
  // The copy has X where the entry has N. Equal scores mean N is read as X.
  x[12] = 'X';
  std::vector<char> fwd(200), rev(200);
  EntryScanner n_scan(&withN, 1, 35, false, fwd.data(), rev.data());
  EntryScanner x_scan(&withX, 1, 35, false, fwd.data(), rev.data());
  double sn = n_scan.ScoreEntry(entry.data(), entry.data() + entry.size());
  EXPECT_GT(sn, 0);
  EXPECT_EQ(sn, x_scan.ScoreEntry(x.data(), x.data() + x.size()));
  // The scan must leave the entry text unchanged.
  EXPECT_EQ(entry[12], 'N');
  EXPECT_EQ(withN.kmin, withN.kmin2);
}

// ---- the fragment alignment's scores ----------------------------------------------------

TEST(MassFragment, ChanceAreas) {
  auto all = std::make_unique<AllBucketsType>();
  all->len = 1;
  BucketType& t = all->Bucket[0];
  t.len = 4;
  t.minweight = 100;
  t.interval = 10;
  // One table for one residue: four buckets of width 10 from 100, covering 100 to 140.
  double f[] = {0.1, 0.2, 0.3, 0.4};
  std::copy(f, f + 4, t.frequency);
  // 125 ± 5% spans 118.75 to 131.25 and touches buckets 1 to 3, giving 0.2 + 0.3 + 0.4. At ± 1%,
  // 123.75 to 126.25 lies in bucket 2 alone.
  EXPECT_DOUBLE_EQ(GetArea(*all, 125, 0.05, 1), 0.9);     // buckets 1 to 3
  EXPECT_DOUBLE_EQ(GetArea(*all, 125, 0.01, 1), 0.3);     // bucket 2
  EXPECT_DOUBLE_EQ(GetArea(*all, 50, 0.01, 1), 1 - SMALL);  // wholly below the table
  EXPECT_DOUBLE_EQ(GetArea(*all, 500, 0.01, 1), 1 - SMALL);  // wholly above
  EXPECT_DOUBLE_EQ(GetArea(*all, 125, 0.01, 2), 1 - SMALL);  // no table for 2 residues
  f[1] = f[2] = 0;
  std::copy(f, f + 4, t.frequency);
  // An area of zero is raised to SMALL.
  EXPECT_DOUBLE_EQ(GetArea(*all, 125, 0.01, 1), SMALL);
  // No residue count weighs 100: SMALL; huge masses count every residue
  // count beyond the tables at once.
  EXPECT_DOUBLE_EQ(GetAllAreas(*all, 100, 0.01), SMALL);
  EXPECT_DOUBLE_EQ(GetAllAreas(*all, 1e12, 0.01), 1 - SMALL);
  EXPECT_DOUBLE_EQ(GetAllAreas(*all, 1e300, 0.01), 1 - SMALL);
}

TEST(MassFragment, CellScores) {
  // The record is sized in words: the header plus the 21 × 21 similarities.
  auto dmobj = Newl1(sizeof(DayMatrixRec) / sizeof(WORD) + 21 * 21, DAYMATRIX);
  DayMatrixRec* dm = DM_of(dmobj);
  dm->dim = 21;
  for (int i = 0; i < 21; i++)
    for (int j = 0; j < 21; j++) dm->Simi()[i * 21 + j] = i == j ? 5 : -1;
  ProbList pl{};
  pl.len = 2;
  pl.PM[0] = ProbMass{1, 2, {0, 7, 0}};  // AG
  pl.PM[1] = ProbMass{3, 1, {7, 0, 0}};  // G
  Path cell{};
  // Scores runs ending at position 2 of "KAG". Each candidate adds its own score to the
  // similarities of its residues.
  CalcScore(&cell, pl, dm, "KAG", 2);
  EXPECT_EQ(cell.score, 11);  // 1 + 5 + 5 beats 3 + 5
  EXPECT_EQ(cell.which, 0);
  EXPECT_EQ(cell.len, 2);
  CalcScore(&cell, pl, dm, "G", 0);  // only one residue under AG: 1 + 5 < 3 + 5
  EXPECT_EQ(cell.score, 8);
  EXPECT_EQ(cell.which, 1);
  // When the best total is too low, the score becomes LOWSCORE while the length still follows the
  // chosen run.
  pl.PM[0].score = pl.PM[1].score = -2000;
  CalcScore(&cell, pl, dm, "KAG", 2);
  EXPECT_EQ(cell.score, LOWSCORE);
  EXPECT_EQ(cell.len, 2);
  ProbList empty{};
  // With no candidates the score is LOWSCORE and the length 1.
  CalcScore(&cell, empty, dm, "KAG", 2);
  EXPECT_EQ(cell.score, LOWSCORE);
  EXPECT_EQ(cell.len, 1);

  auto all = std::make_unique<AllBucketsType>();
  all->len = 0;
  // No bucket tables, so every chance area is 1 - SMALL.
  MassScoring ms{all.get(), dm, 0.0005, 0.0015};
  ProbList mass{};
  mass.mass = AAWeight[0] + AAWeight[7];  // AG
  // Without tables every area is 1 - SMALL: the run AG explains the mass
  // but scores low; a run that misses it scores LOWSCORE.
  MassScore(&cell, nullptr, mass, ms, "KAG", 0, 2);
  EXPECT_EQ(cell.len, 2);
  // The expected score is the log ratio of SMALL to 1 - SMALL plus the erfc term of the mass error
  // scaled by the tolerance.
  EXPECT_NEAR(cell.score, 10 * std::log10(SMALL / (1 - SMALL)) + 10 * std::log10(std::erfc((mass.mass * 1e-6) / (1.4142 * 0.0005))), 1e-6);
  MassScore(&cell, nullptr, mass, ms, "KAG", 2, 1);
  EXPECT_EQ(cell.score, LOWSCORE);
  testing::internal::CaptureStdout();
  // A lower-case letter raises the error after printing the letter.
  EXPECT_EQ(error_of([&] { MassScore(&cell, nullptr, mass, ms, "KaG", 0, 2); }), "Invalid code in sequence!");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "'a':");
}

// ---- both searches over a database and its byte-reversed side files -----------------------

TEST(MassSearch, ForeignSideFilesGiveTheSameResults) {
  testenv::TempDir dir;
  std::string text;
  const char* proteins[] = {"MKWVTFISLLLLFSSAYSRGVFRRDTHKSEIAHRFKDLGEEHFKGLVLIAFSQYLQQCPFDEHVKLVNELTEFAKTCVADESHAGCEK",
                            "MTMDKSELVQKAKLAEQAERYDDMAAAMKAVTEQGHELSNEERNLLSVAYKNVVGARRSSWRVISSIEQK",
                            "MGDVEKGKKIFVQKCAQCHTVEKGGKHKTGPNLHGLFGRKTGQAPGFTYTDANKNKGITWKEETLMEYLENPKKYIPGTK",
                            "MADQLTEEQIAEFKEAFSLFDKDGDGTITTKELGTVMRSLGQNPTEAELQDMINEVDADGNGTIDFPEFLTMMARK"};
  for (int i = 0; i < 4; i++)
    text += std::string("<E><ID>P") + std::to_string(i) + "</ID><SEQ>" + proteins[i] + "</SEQ></E>\n";
  dir.write("m.db", text);
  run("printlevel := 0:");
  run("readfile := proc(f) option builtin; 194 end:");
  run("readfile('" PELMAR_SOURCE_DIR "/lib/builtins'):");
  // Mapping is turned off here and restored to 12288 at the end.
  run("set(mapsize = 0):");
  run("ReadProgram('" PELMAR_SOURCE_DIR "/tests/lang/fixtures/dayhoff_counts.pel'):");
  run("ReadProgram('" PELMAR_SOURCE_DIR "/tests/lang/fixtures/dayhoff_real.pel'):");
  // Builds the similarity matrix and a minimal bucket table for the second search.
  run("DM := CreateOrigDayMatrix(Counts, AaCounts, 250): AllBuckets := [[[0.5, 0.5], 50, 100]]:");
  const std::string searches =
      "[MassProfile2(Protein(DigestionWeights(Trypsin, 1000.6, 1147.4, 1455.6, 1568.7, 2042.1)), 3),"
      " DynProgMassDb([[1400.7, 1283.6, 1170.5, 1071.4], [656.8, 527.6, 414.5, 343.4, 229.3]], 3, '', DB, 0.0005, 0)]:";
  auto results = [&] {
    // Clearing the current database makes ReadDb load it again, with its side files.
    IniValue(ININDB) = nullptr;
    run("ReadDb('" + dir.file("m.db") + "'):");
    return testenv::show(run(searches));
  };
  std::string native = results();
  EXPECT_NE(native.find("MassMatchResults"), std::string::npos) << native;
  for (const char* side : {"m.db.map", "m.db.tree"}) {
    std::vector<uint8_t> b;
    ASSERT_TRUE(seq::ReadWholeFile(dir.file(side).c_str(), b));
    // Reverses every 4-byte word, so the side files read as written on a machine of the other byte
    // order. Bytes past the last whole word stay as they are.
    for (size_t i = 0; i + 4 <= b.size(); i += 4) std::reverse(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i) + 4);
    dir.write(side, std::string(b.begin(), b.end()));
  }
  std::string foreign = results();
  // The database must be flagged as byte-swapped, and both searches must still return the same
  // results.
  EXPECT_EQ(DB_of(IniValue(ININDB))->PatSwap, 1);
  EXPECT_EQ(foreign, native);
  // Clears the database so later tests do not see it.
  IniValue(ININDB) = nullptr;
  run("set(mapsize = 12288):");
}
