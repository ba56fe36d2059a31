// The embedding on noisy distances of points in three dimensions: seconds,
// iterations, the work counter, the final potential and the peak resident
// size, for V = 1, rho1 = rho2 = 0, k1 = 5 and k2 = 3.
//
//   nbody_bench                  the table for n = 50, 100, 200, 400 (seed 1)
//   nbody_bench make N SEED FILE writes the distances of that input to FILE
//   nbody_bench FILE             one run on the distances in FILE (a line
//                                with n, then n rows), one line of figures
//
// The inputs: n points uniform in the unit cube, each distance multiplied by
// 1 + 0.05 g with g a standard normal deviate (bench/nbody_bench.sh gives
// the same files to scikit-learn's SMACOF).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "algo/nbody.h"
#include "algo/nbody_potential.h"
#include "bench_env.h"
#include "kernel/workstore.h"
#include "math/random.h"

namespace {

constexpr int K1 = 5, K2 = 3;

std::vector<double> noisy_distances(int n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::normal_distribution<double> g(0, 1);
  std::vector<double> p(3 * n), d(n * n, 0.0);
  for (double& c : p) c = u(gen);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      double s = 0;
      for (int a = 0; a < 3; a++) s += (p[3 * i + a] - p[3 * j + a]) * (p[3 * i + a] - p[3 * j + a]);
      d[i * n + j] = d[j * n + i] = std::max(0.0, std::sqrt(s) * (1 + 0.05 * g(gen)));
    }
  return d;
}

struct Figures {
  double seconds, cost, potential;
  long iterations;
};

// One embedding of the n x n distances d, as built-in 310 runs it.
Figures embed(std::vector<double> d, int n) {
  std::vector<double> var(n * n, 1.0);
  auto t0 = std::chrono::steady_clock::now();
  const double cost0 = algo::NBody_Cost;
  algo::NBodyProblem p;
  p.n = n;
  p.k1 = K1;
  p.k2 = K2;
  algo::NBodySetUp(p, d.data(), var.data());
  std::vector<double> x(n * K1, algo::UNSET);
  math::msrand(1);
  algo::NBodyRandomStart(p, x.data());
  long iterations = algo::NBodyMinimise(p, x.data(), algo::LongRangePeriods{});
  double potential = algo::TotEnergy(p, x.data());
  kernel::WSReturn();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {seconds, algo::NBody_Cost - cost0, potential, iterations};
}

// The peak resident size of this program image (VmHWM: unlike the resource
// usage's maximum, it does not carry the peak of whatever ran before exec).
long peak_rss_kb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  long kb = -1;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  if (status != nullptr) std::fclose(status);
  return kb;
}

int table() {
  std::printf("%5s %9s %6s %14s %14s %10s\n", "n", "seconds", "iter", "NBody_Cost", "potential", "peak RSS");
  for (int n : {50, 100, 200, 400}) {
    Figures f = embed(noisy_distances(n, 1), n);
    std::printf("%5d %9.3f %6ld %14.6g %14.8g %7ld kB\n", n, f.seconds, f.iterations, f.cost, f.potential,
                peak_rss_kb());
  }
  return 0;
}

int make(int n, unsigned seed, const char* file) {
  std::vector<double> d = noisy_distances(n, seed);
  FILE* out = std::fopen(file, "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%d\n", n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) std::fprintf(out, "%.17g%c", d[i * n + j], j + 1 < n ? ' ' : '\n');
  return std::fclose(out) == 0 ? 0 : 1;
}

int one_run(const char* file) {
  FILE* in = std::fopen(file, "r");
  int n = 0;
  if (in == nullptr || std::fscanf(in, "%d", &n) != 1 || n < 2) return 1;
  std::vector<double> d(n * n);
  for (double& v : d)
    if (std::fscanf(in, "%lf", &v) != 1) return 1;
  std::fclose(in);
  Figures f = embed(d, n);
  std::printf("%.6f %ld %.17g %.17g %ld\n", f.seconds, f.iterations, f.cost, f.potential, peak_rss_kb());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchenv::start_interpreter();
  return benchenv::run_in_frame("nbody_bench", [&] {
    if (argc == 5 && std::string(argv[1]) == "make") return make(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    if (argc == 2) return one_run(argv[1]);
    return table();
  });
}
