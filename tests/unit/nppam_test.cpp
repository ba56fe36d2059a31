// The PAM distance of a DNA-protein match: the cubic quadrature, the
// golden-section search, the mean and variance of the weights, and the
// whole search on a simulated gene of known distance.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "geneprot/nppam.h"
#include "interp_env.h"
#include "kernel/hashtab.h"
#include "kernel/records.h"
#include "kernel/store.h"

using namespace geneprot;
using kernel::ALGEB;

namespace {

TEST(NPPamQuadrature, IntegratesCubicsExactly) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> coef(-3, 3), step(0.5, 4);
  for (int t = 0; t < 200; t++) {
    double c[4] = {coef(rng), coef(rng), coef(rng), coef(rng)};
    auto p = [&](double x) { return ((c[3] * x + c[2]) * x + c[1]) * x + c[0]; };
    auto P = [&](double x) { return (((c[3] / 4 * x + c[2] / 3) * x + c[1] / 2) * x + c[0]) * x; };
    double x[4], y[4];
    x[0] = coef(rng);
    for (int q = 1; q < 4; q++) x[q] = x[q - 1] + step(rng);
    for (int q = 0; q < 4; q++) y[q] = p(x[q]);
    EXPECT_NEAR(CubicIntegral12(x, y), 12 * (P(x[2]) - P(x[1])), 1e-9 * (1 + std::fabs(P(x[2]))));
  }
}

TEST(NPPamSearch, FindsThePeakOfAConcaveProfile) {
  for (long n = 1; n <= 60; n++)
    for (long peak = 1; peak <= n; peak++) {
      long calls = 0;
      PamPeak p = BestPamEntry(n, [&](long k) {
        calls++;
        EXPECT_TRUE(k >= 1 && k <= n) << k;
        return -static_cast<double>((k - peak) * (k - peak));
      });
      EXPECT_EQ(p.best, peak) << n;
      EXPECT_EQ(p.score, 0);
      EXPECT_LE(calls, 2 + 2 * std::log(n + 1.0) / std::log(1.618)) << n;
    }
  // Scores far below -100000 still give an entry of the list.
  PamPeak low = BestPamEntry(500, [](long k) { return -1e7 - std::fabs(k - 300.0); });
  EXPECT_EQ(low.best, 300);
  // Equal scores keep the first best found.
  EXPECT_EQ(BestPamEntry(10, [](long) { return 5.0; }).best, 4);
}

double no_pam_beyond(long k) { return static_cast<double>(k); }

TEST(NPPamWeights, AGaussianProfileGivesItsMeanAndVariance) {
  // w = exp(-(x - mu)^2 / (2 sigma^2)) over PAM 1 .. 500.
  const double mu = 100.3, sigma = 8;
  auto score = [&](long k) {
    double d = static_cast<double>(k) - mu;
    return -10 * std::log10(std::exp(1.0)) * d * d / (2 * sigma * sigma) + 25;
  };
  PamEstimate e = PamMeanAndVariance(500, 100, score, no_pam_beyond);
  EXPECT_NEAR(e.mean, mu, 1e-3);
  EXPECT_NEAR(e.variance, sigma * sigma, 0.05);
}

TEST(NPPamWeights, FewWeightsGiveTheirWeightedMean) {
  // One matrix: its distance, variance 0.
  PamEstimate one = PamMeanAndVariance(1, 1, [](long) { return 10.0; }, [](long) { return 250.0; });
  EXPECT_EQ(one.mean, 250);
  EXPECT_EQ(one.variance, 0);
  // Three matrices at 10, 20 and 40 with weights 1, 10^-1, 10^-2.
  auto pam = [](long k) { return k == 1 ? 10.0 : k == 2 ? 20.0 : 40.0; };
  PamEstimate three = PamMeanAndVariance(3, 1, [](long k) { return 10.0 - 10 * (k - 1); }, pam);
  const double W = 1.11, mean = (10 + 2 + 0.4) / W;
  EXPECT_NEAR(three.mean, mean, 1e-12);
  EXPECT_NEAR(three.variance, ((10 - mean) * (10 - mean) + 0.1 * (20 - mean) * (20 - mean) + 0.01 * (40 - mean) * (40 - mean)) / W,
              1e-9);
  // A peak so sharp that both walks stop after three weights.
  PamEstimate sharp = PamMeanAndVariance(100, 50, [](long k) { return k == 50 ? 5.0 : -195.0; }, no_pam_beyond);
  EXPECT_NEAR(sharp.mean, 50, 1e-12);
  EXPECT_NEAR(sharp.variance, 2e-20 / (1 + 2e-20), 1e-25);
}

TEST(NPPamWeights, MoreThan2999WeightedMatricesAreRefused) {
  EXPECT_EQ(testenv::error_of([] { PamMeanAndVariance(3001, 2990, [](long) { return 1.0; }, no_pam_beyond); }),
            "DMS too large");
  // Equal scores: every matrix weighs 1.
  EXPECT_NEAR(PamMeanAndVariance(2999, 2990, [](long) { return 1.0; }, no_pam_beyond).mean, 1500, 1e-9);
  // The reference is the first score that is not 0.
  PamEstimate flat = PamMeanAndVariance(10, 5, [](long k) { return k == 5 ? 0.0 : -200.0; }, no_pam_beyond);
  EXPECT_NEAR(flat.mean, 5.5, 1e-9);
}

// A scratch folder for the databases of one test.
std::string scratch_folder() {
  std::string dir = (std::filesystem::temp_directory_path() / "nppam_XXXXXX").string();
  EXPECT_NE(mkdtemp(dir.data()), nullptr);
  return dir;
}

ALGEB value_of(const char* name) { return kernel::SettingValue(name); }
double field(ALGEB match, long k) { return kernel::DBL(kernel::S(match, k + 1)); }

// The fixtures and the matrices of PAM 1 .. 500, once.
void load_simulation() {
  static bool loaded = false;
  if (loaded) return;
  const std::string fixtures = std::string(PELMAR_SOURCE_DIR) + "/tests/lang/fixtures/";
  testenv::run("printlevel := 0: readfile := proc(f) option builtin; 194 end:");
  testenv::run("readfile('" + std::string(PELMAR_SOURCE_DIR) + "/lib/builtins'):");
  testenv::run("noeval := proc(x) option builtin; 6 end:");
  for (const char* f : {"dayhoff_counts.pel", "dayhoff_real.pel", "align_matrices.pel", "nucpep_gtag.pel",
                        "nucpep_simulate.pel"})
    testenv::run("ReadProgram('" + fixtures + f + "'):");
  // Assignments print down to level 4 * printlevel + 4.
  testenv::run("printlevel := -1: DMS := CreateOrigDayMatrix(Pseudo, ResidueCounts, 1..500):");
  loaded = true;
}

// A gene of n amino acids at distance pam (the simulation of
// nucpep_simulate.pel, with a frame shift when shifted: two bases out at
// 120, three in at 380), aligned at PAM 250 and searched over PAM 1 .. 500.
struct Searched {
  ALGEB result;
  NPPamStats stats;
};
Searched search_simulated(int n, int pam, int seed, bool shifted) {
  load_simulation();
  const std::string dir = scratch_folder();
  testenv::run("Pair := SimulatedGene(" + std::to_string(n) + ", " + std::to_string(pam) + ", " + std::to_string(seed) +
               "):");
  if (shifted) testenv::run("d := Pair[1]: Pair := [d[1..119] . d[122..379] . 'TCA' . d[380..length(d)], Pair[2]]:");
  testenv::run("m := AlignedPair(Pair, DMS[250], '" + dir + "/sim'):");
  Searched s{nullptr, {}};
  s.result = FindNucPepPam(value_of("m"), kernel::S(value_of("DMS"), 1), &s.stats);
  std::printf("PAM %d: %.2f, variance %.2f: %ld searches, %ld realignments, %ld score calls\n", pam,
              field(s.result, 6), field(s.result, 7), s.stats.searches, s.stats.realignments, s.stats.scoreCalls);
  std::filesystem::remove_all(dir);
  return s;
}

void expect_distance_near(const Searched& s, double pam) {
  const double found = field(s.result, 6), variance = field(s.result, 7);
  EXPECT_GT(variance, 0);
  EXPECT_LE(std::fabs(found - pam), 3 * std::sqrt(variance)) << found << " " << variance;
}

TEST(NPPamSearch, FindsTheDistanceOfASimulatedGene) {
  EXPECT_EQ(testenv::error_of([] {
              // The gene of PAM 100: its alignment at PAM 250 needs no change.
              Searched s = search_simulated(300, 100, 1, false);
              expect_distance_near(s, 100);
              // Aligned under its best matrix already: one search, no
              // realignment, and the weighted mean, which is no matrix's
              // distance.
              ALGEB dms = kernel::S(value_of("DMS"), 1);
              const double mean = field(s.result, 6);
              kernel::S(s.result, 7) = kernel::NewNumber(kernel::DM_of(kernel::S(dms, s.stats.best))->PamNumber);
              NPPamStats again;
              ALGEB r2 = FindNucPepPam(s.result, dms, &again);
              EXPECT_EQ(again.searches, 1);
              EXPECT_EQ(again.realignments, 0);
              EXPECT_EQ(again.best, s.stats.best);
              EXPECT_NE(field(r2, 6), std::round(field(r2, 6)));
              EXPECT_NEAR(field(r2, 6), mean, 1e-9);
            }),
            "");
}

TEST(NPPamSearch, RealignsWhereTheBestMatrixPlacesTheGapsElsewhere) {
  EXPECT_EQ(testenv::error_of([] {
              Searched s = search_simulated(100, 150, 7, true);
              expect_distance_near(s, 150);
              EXPECT_GE(s.stats.realignments, 1);
              EXPECT_EQ(s.stats.searches, s.stats.realignments + 1);
            }),
            "");
}

}  // namespace
