// Searching and summarising DNA-against-protein matches:
// - cells per second of all local matches (built-in 184's work, goal 0 and
//   best only) in both codings, beside the global forward pass (built-in
//   305's work), on a random 10 kb x 500 aa pair at PAM 250;
// - the region score of k-grams (built-in 214's work) on 25000 bases with
//   half widths 100 and 1000, against a naive loop that sums every window
//   afresh with the same logit;
// - the PAM search of built-in 186 on a 1000-matrix list: its score calls,
//   searches, realignments and time, on a planted gene of PAM 100.
//
// Run from the repository root (for the test matrices). npsearch_bench
// --fasta DIR only writes the random pair as DIR/npsearch_dna.fa and
// DIR/npsearch_pep.fa, for a peer to run on (bench/npsearch_bench.sh).
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_env.h"
#include "geneprot/npallmatches.h"
#include "geneprot/npdynprog.h"
#include "geneprot/npimage.h"
#include "geneprot/nppam.h"
#include "geneprot/splicegram.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "seq/alphabet.h"
#include "seq/dayhoff.h"

using namespace kernel;
using namespace geneprot;

namespace {

constexpr int ROUNDS = 3;
const char kBases[] = "ACGT";
const char kAminoAcids[] = "ARNDCQEGHILKMFPSTWYV";

void all_matches_table(const NPIntMatrix& im, const std::string& dna, const std::string& pep) {
  const long lNuc = static_cast<long>(dna.size()), lPep = static_cast<long>(pep.size());
  const double cells = static_cast<double>(lNuc) * lPep;
  std::printf("%ld bases x %ld amino acids (%.0f cells), best of %d\n", lNuc, lPep, cells, ROUNDS);
  std::printf("%-28s %-10s %10s %14s %8s\n", "work", "coding", "seconds", "cells/s", "matches");
  for (NPCoding coding : {NPCoding::Generic, NPCoding::Unrolled}) {
    const char* name = coding == NPCoding::Generic ? "generic" : "unrolled";
    NPRows rows(lNuc);
    double s = benchenv::best_time(
        [&] { NPForwardDP(im, dna.data(), 0, lNuc, pep.data(), lPep, 0, nullptr, rows, coding); }, ROUNDS);
    std::printf("%-28s %-10s %10.3f %14.3g %8s\n", "305 forward pass", name, s, cells / s, "");
    for (NPMatchGoal goal : {NPMatchGoal{0, false}, NPMatchGoal{0, true}}) {
      size_t found = 0;
      double t = benchenv::best_time(
          [&] { found = AllNucPepMatches(im, dna.data(), lNuc, pep.data(), lPep, goal, coding).size(); }, ROUNDS);
      std::printf("%-28s %-10s %10.3f %14.3g %8zu\n", goal.bestOnly ? "184 all matches, goal -1" : "184 all matches, goal 0",
                  name, t, cells / t, found);
    }
  }
}

// The region score with every window summed afresh.
std::vector<double> naive_region_score(const KGramCodes& codes, long n, int k, const double* probI,
                                       const double* probE, long p, double prior) {
  std::vector<double> out(static_cast<size_t>(n));
  const long a = codes.leftExtend, lastStart = codes.extendLen - k;
  for (long i = 1; i <= n; i++) {
    long from = std::max(0L, a - 1 - p + i), to = std::min(a - 1 + p + i, lastStart);
    double sumI = 0, sumE = 0;
    for (long t = from; t <= to; t++) {
      sumI += probI[codes.gram[static_cast<size_t>(t)] - 1];
      sumE += probE[codes.gram[static_cast<size_t>(t)] - 1];
    }
    out[static_cast<size_t>(i - 1)] = from > to ? logit(prior) : logit(prior + std::log10(sumI / sumE));
  }
  return out;
}

void region_score_table(std::mt19937& rng) {
  std::string dna(25000, 'A');
  for (char& c : dna) c = kBases[rng() % 4];
  const int k = 4;
  std::vector<double> probI(256), probE(256);
  for (int g = 0; g < 256; g++) {
    probI[static_cast<size_t>(g)] = (1 + rng() % 100) / 25600.0;
    probE[static_cast<size_t>(g)] = (1 + rng() % 100) / 25600.0;
  }
  KGramCodes codes = GetkGram(dna.data(), dna.data() + dna.size(), dna.data(), 25000, 0, 0, k);
  std::printf("\nregion score of 25000 bases, 4-grams, best of %d\n", ROUNDS);
  std::printf("%-8s %12s %12s %8s %14s\n", "p", "sliding s", "naive s", "ratio", "largest diff");
  for (long p : {100L, 1000L}) {
    KGramCodes withMargins = GetkGram(dna.data(), dna.data() + dna.size(), dna.data(), 25000, p, p, k);
    std::vector<double> slide, naive;
    double ts = benchenv::best_time(
        [&] { slide = GramRegionScore(withMargins, 25000, k, probI.data(), probE.data(), p, 0.5); }, ROUNDS);
    double tn = benchenv::best_time(
        [&] { naive = naive_region_score(withMargins, 25000, k, probI.data(), probE.data(), p, 0.5); }, ROUNDS);
    double diff = 0;
    for (size_t q = 0; q < slide.size(); q++) diff = std::max(diff, std::fabs(slide[q] - naive[q]));
    std::printf("%-8ld %12.5f %12.5f %8.1f %14.3g\n", p, ts, tn, tn / ts, diff);
  }
  (void)codes;
}

// A gene of PAM 100: a random protein of 300 amino acids mutated along the
// PAM 100 probabilities of the test matrices' rate matrix, back-translated
// and cut by two GT..AG introns, aligned at PAM 250 and searched over PAM
// 1 .. 1000.
int pam_search() {
  return benchenv::run_in_frame("npsearch_bench", [] {
    benchenv::load_test_matrices();
    benchenv::run("noeval := proc(x) option builtin; 6 end:");
    for (const char* f : {"nucpep_gtag.pel", "nucpep_simulate.pel"})
      benchenv::run(std::string("ReadProgram('tests/lang/fixtures/") + f + "'):");
    std::string dir = (std::filesystem::temp_directory_path() / "npsearch_XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return 1;
    // Assignments print down to level 4 * printlevel + 4.
    benchenv::run("printlevel := -1:");
    benchenv::run("Pair := SimulatedGene(300, 100, 1): DMS := CreateOrigDayMatrix(Pseudo, ResidueCounts, 1..1000):");
    benchenv::run("m := AlignedPair(Pair, DMS[250], '" + dir + "/sim'):");
    ALGEB m = SettingValue("m"), dms = S(SettingValue("DMS"), 1);
    NPPamStats stats;
    ALGEB r = nullptr;
    double t = benchenv::best_time([&] { r = FindNucPepPam(m, dms, &stats); }, 1);
    std::printf("\nPAM search of a 300 aa gene of PAM 100, aligned at PAM 250, over PAM 1 .. 1000\n");
    std::printf("PamNumber %.2f, PamVariance %.2f: %ld score calls, %ld searches, %ld realignments, %.3f s\n",
                DBL(S(r, 7)), DBL(S(r, 8)), stats.scoreCalls, stats.searches, stats.realignments, t);
    std::filesystem::remove_all(dir);
    return 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchenv::start_interpreter();
  std::mt19937 rng(184);
  std::string dna(10000, 'A'), pep(500, 'A');
  for (char& c : dna) c = kBases[rng() % 4];
  for (char& c : pep) c = kAminoAcids[rng() % 20];
  if (argc == 3 && std::string(argv[1]) == "--fasta") {
    benchenv::write_fasta(std::string(argv[2]) + "/npsearch_dna.fa", "dna", dna);
    benchenv::write_fasta(std::string(argv[2]) + "/npsearch_pep.fa", "pep", pep);
    return 0;
  }
  ALGEB pam250 =
      seq::CreateOrigDayMatrix(benchenv::synthetic_counts(), benchenv::synthetic_residue_counts(), MakeImm(250));
  all_matches_table(MakeIntMatrix(pam250), dna, pep);
  region_score_table(rng);
  return pam_search();
}
