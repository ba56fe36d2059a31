// Probabilistic automata, PAM distance estimation and probabilistic
// sequences:
// - dense Viterbi decoding (m = 256 states, L = 20 symbols) in relaxations
//   per second (n m^2 / time) for built-ins 270, 271 and 272, with a path
//   (n = 19000, n m = 4.864e6 scores kept) and without (n = 20000);
//   bench/automata_numpy_bench.sh times a vectorised NumPy Viterbi on the same
//   shapes;
// - sparse decoding in listed transitions merged per second;
// - SparsePFA_FixedPoint on 200 inputs of 500 symbols (m = 50, L = 20): the
//   passes and the time per pass;
// - EstimatePam of a 300-residue pair against 1000 Dayhoff matrices;
// - ProbDynProg in band cells per second.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_env.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "seq/dayhoff.h"
#include "seq/pamestimate.h"
#include "seq/pfareestimate.h"
#include "seq/probdynprog.h"
#include "seq/sparsepfa.h"
#include "seq/viterbi.h"

using namespace kernel;
using namespace seq;

namespace {

constexpr int ROUNDS = 3;

template <typename F>
double best_time(F f, int rounds = ROUNDS) {
  // Forwards to the shared helper, so each figure below is the smallest wall-clock time in seconds
  // over ROUNDS runs unless a count is passed.
  return benchenv::best_time(f, rounds);
}

// ---- dense decoding ---------------------------------------------------------------------

void dense(std::mt19937& rng) {
  const int m = 256, L = 20;
  std::uniform_real_distribution<double> score(-10, 0);
  std::vector<double> table(static_cast<size_t>(m) * L * m);
  for (double& s : table) s = score(rng);
  DenseAutomaton a;
  a.m = m;
  a.L = L;
  // Each of the m * L entries points at its own run of m scores inside table, so table must
  // outlive every decode below.
  for (int e = 0; e < m * L; e++) a.entries.push_back(table.data() + static_cast<size_t>(e) * m);
  // The runs with a path read only the first 19000 of these symbols.
  std::vector<int> x(20000);
  for (int& s : x) s = static_cast<int>(rng() % L);
  struct Variant {
    const char* name;
    // Captureless lambdas convert to this pointer type, which lets ViterbiVector, with its extra
    // kernel argument, sit in the same table.
    Decoding (*decode)(const DenseAutomaton&, const int*, long, bool);
  };
  const Variant variants[] = {
      {"Viterbi (270)", ViterbiDouble},
      {"ViterbiFast (271)", ViterbiSingle},
      {"ViterbiFast1 (272)", [](const DenseAutomaton& d, const int* s, long n, bool p) { return ViterbiVector(d, s, n, p); }},
      {"ViterbiFast1, scalar stand-in",
       [](const DenseAutomaton& d, const int* s, long n, bool p) { return ViterbiVector(d, s, n, p, VectorKernel::Scalar); }},
  };
  std::printf("dense decoding, m = %d, L = %d: relaxations/s (n m^2 / time)\n", m, L);
  std::printf("  %-32s %14s %14s\n", "", "path n=19000", "no path n=20000");
  for (const Variant& v : variants) {
    double with = best_time([&] { v.decode(a, x.data(), 19000, true); });
    double without = best_time([&] { v.decode(a, x.data(), 20000, false); });
    // For example, 19000 * 256 * 256 ≈ 1.245e9 relaxations divided by the best time.
    std::printf("  %-32s %12.3e %14.3e\n", v.name, 19000.0 * m * m / with, 20000.0 * m * m / without);
  }
}

// ---- sparse decoding ----------------------------------------------------------------------

// m states, L symbols, `per` listed targets for each (state, symbol), scores
// the logs of random counts, LogCountS consistent with them.
SparseAutomaton random_sparse(std::mt19937& rng, int m, int L, int per, double deflt) {
  SparseAutomaton a;
  a.m = m;
  a.L = L;
  a.deflt = deflt;
  std::vector<double> total(static_cast<size_t>(m));
  std::vector<int> listed(static_cast<size_t>(m));
  for (int k = 0; k < L; k++) {
    // iit[k] is where the transitions of symbol k start in from, to and cost; the final push after
    // the loops closes the last block.
    a.iit.push_back(static_cast<int>(a.from.size()));
    for (int i = 0; i < m; i++) {
      std::vector<int> targets(static_cast<size_t>(m));
      for (int j = 0; j < m; j++) targets[static_cast<size_t>(j)] = j;
      std::shuffle(targets.begin(), targets.end(), rng);
      targets.resize(static_cast<size_t>(per));
      // Shuffling all m states and keeping the first per gives per distinct targets in ascending
      // order; per must not exceed m.
      std::sort(targets.begin(), targets.end());
      for (int j : targets) {
        int count = 1 + static_cast<int>(rng() % 20);
        a.from.push_back(i);
        a.to.push_back(j);
        // Counts run from 1 to 20, so every cost is at least log 1 = 0.
        a.cost.push_back(std::log(count));
        total[static_cast<size_t>(i)] += count;
        listed[static_cast<size_t>(i)]++;
      }
    }
  }
  a.iit.push_back(static_cast<int>(a.from.size()));
  for (int i = 0; i < m; i++)
    a.logcounts.push_back(std::log(total[static_cast<size_t>(i)] +
                                   (static_cast<double>(L) * m - listed[static_cast<size_t>(i)]) * std::exp(deflt)));
  // indi3 starts as the identity permutation, and each symbol's block is then reordered by its
  // target state.
  for (size_t t = 0; t < a.from.size(); t++) a.indi3.push_back(static_cast<int>(t));
  for (int k = 0; k < L; k++)
    DiminishingSort(a.indi3.data() + a.iit[static_cast<size_t>(k)], a.iit[static_cast<size_t>(k + 1)] - a.iit[static_cast<size_t>(k)],
                    [&](int t) { return a.to[static_cast<size_t>(t)]; });
  return a;
}

void sparse(std::mt19937& rng) {
  const int m = 500, L = 20, per = 19;
  SparseAutomaton a = random_sparse(rng, m, L, per, std::log(0.1));
  // With a path the rows of (n + 1) m scores stay within 5e6.
  const long n = 9000;
  std::vector<int> x(static_cast<size_t>(n));
  for (int& s : x) s = static_cast<int>(rng() % L);
  // Every symbol's block lists m * per transitions, so each of the n steps merges 500 * 19 = 9500
  // of them, 8.55e7 in all.
  double merged = static_cast<double>(n) * m * per;
  double with = best_time([&] { ViterbiSparse(a, x.data(), n, true); });
  double without = best_time([&] { ViterbiSparse(a, x.data(), n, false); });
  std::printf("sparse decoding, m = %d, L = %d, %zu transitions, n = %ld: transitions/s %.3e (path), %.3e (no path)\n",
              m, L, a.from.size(), n, merged / with, merged / without);

  SparseAutomaton start = random_sparse(rng, 50, 20, 10, std::log(0.01));
  std::vector<std::vector<int>> inputs(200, std::vector<int>(500));
  for (auto& in : inputs)
    for (int& s : in) s = static_cast<int>(rng() % 20);
  SparseAutomaton trained = start;
  FixedPoint f;
  double t = best_time([&] {
    // Resetting inside the timed call makes every round train from the same start; the copy is
    // part of the measured time.
    trained = start;
    f = SparsePFAFixedPoint(trained, inputs, false);
  });
  // f holds the result of the last round, so the time per pass divides the best round's time by
  // that round's pass count.
  std::printf("SparsePFA_FixedPoint, 200 inputs x 500 symbols, m = 50, L = 20: %ld passes, %.4f s, %.5f s a pass\n",
              f.passes, t, t / static_cast<double>(f.passes));
}

// ---- PAM distance --------------------------------------------------------------------------

void pam(std::mt19937& rng) {
  const char* amino = "ARNDCQEGHILKMFPSTWYV";
  ALGEB dms = CreateOrigDayMatrix(benchenv::synthetic_counts(), benchenv::synthetic_residue_counts(),
                                  New3(RANGE, MakeImm(1), MakeImm(1000)));
  std::string a, b;
  for (int k = 0; k < 300; k++) {
    char c = amino[rng() % 20];
    a += c;
    // About 40% of b's positions get a fresh random residue, which can still match a's.
    b += rng() % 10 < 4 ? amino[rng() % 20] : c;
  }
  for (int k : {50, 51, 180}) b[static_cast<size_t>(k)] = '_';
  a[250] = '_';
  ALGEB ta = NewTextOf(a.data(), 300), tb = NewTextOf(b.data(), 300);
  // One untimed call gives the result that is printed; the 20 timed rounds discard theirs.
  ALGEB r = EstimatePam(ta, tb, S(dms, 1));
  double t = best_time([&] { EstimatePam(ta, tb, S(dms, 1)); }, 20);
  std::printf("EstimatePam, 300 residues against 1000 matrices: %.3f ms (best PamNumber %g)\n", t * 1e3,
              DBL(S(S(r, 1), 2)));
}

// ---- probabilistic sequences -----------------------------------------------------------------

void probdynprog(std::mt19937& rng) {
  const long n = 20000, w = 50;
  auto profile = [&](long len) {
    Profile p;
    p.len = len;
    p.width = 20;
    std::uniform_real_distribution<double> u(0, 1);
    for (long i = 0; i < len; i++) {
      double sum = 0;
      std::vector<double> row(20);
      // Each row holds products of two uniforms, normalised so the 20 values sum to 1.
      for (double& v : row) sum += v = u(rng) * u(rng);
      for (double v : row) p.p.push_back(v / sum);
    }
    return p;
  };
  Profile A = profile(n), B = profile(n - 10);
  // Uniform background frequencies, 0.05 for each of the 20 letters.
  std::vector<double> f(20, 0.05);
  double cells = 0;
  for (long i = 1; i <= B.len; i++) {
    long c = std::lrint(static_cast<double>(i) * A.len / B.len);
    // Row i of B is centred on c = lrint(i * A.len / B.len) and covers c - w to c + w - 1, clipped
    // to 1..A.len. Row 1 gives c = 1 and 50 cells; a middle row gives 2w = 100.
    cells += static_cast<double>(std::min(A.len, c + w - 1) - (c > w ? c - w : 1) + 1);
  }
  double t = best_time([&] { ProbDynProg(A, B, f.data(), w, -12, -1, false); });
  std::printf("ProbDynProg, %ld x %ld, w = %ld: %.3e band cells/s\n", A.len, B.len, w, cells / t);
}

}  // namespace

// With arguments, only the parts named (dense, sparse, pam, probdynprog).
int main(int argc, char** argv) {
  benchenv::start_interpreter();
  return benchenv::run_in_frame("automata_bench", [&] {
    // The parts share one generator in a fixed order, so running only some of them changes the
    // random data that the later ones receive.
    std::mt19937 rng(2024);
    auto wanted = [&](const char* part) {
      // With no arguments every part runs.
      if (argc == 1) return true;
      for (int k = 1; k < argc; k++)
        if (std::strcmp(argv[k], part) == 0) return true;
      return false;
    };
    if (wanted("dense")) dense(rng);
    if (wanted("sparse")) sparse(rng);
    if (wanted("pam")) pam(rng);
    if (wanted("probdynprog")) probdynprog(rng);
    return 0;
  });
}
