// What the linear-algebra benchmark and its reference-LAPACK peer share: the
// sizes, the random matrices (same seed, same bits on both sides), the timer
// and the file in which the peer hands its results over.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace linalg_bench {

constexpr long PRODUCT_N = 500;  // A*B
constexpr long SOLVE_N = 1000;   // GaussElim(A, b)
constexpr long EIGEN_N = 500;    // Eigenvalues(A, V)
constexpr int ROUNDS = 3;        // each time is the best of this many runs

// Uniform doubles in [-1, 1) from splitmix64.
struct Random {
  uint64_t state;
  double next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1p-52 - 1.0;
  }
};

// Row-major n x n matrices; the symmetric one mirrors its upper triangle.
inline std::vector<double> random_matrix(long n, uint64_t seed, bool symmetric) {
  Random r{seed};
  std::vector<double> a(static_cast<size_t>(n * n));
  for (auto& x : a) x = r.next();
  if (symmetric)
    for (long i = 0; i < n; i++)
      for (long j = 0; j < i; j++) a[i * n + j] = a[j * n + i];
  return a;
}
inline std::vector<double> random_vector(long n, uint64_t seed) {
  Random r{seed};
  std::vector<double> v(static_cast<size_t>(n));
  for (auto& x : v) x = r.next();
  return v;
}

// The inputs of the three measurements.
inline std::vector<double> product_a() { return random_matrix(PRODUCT_N, 1, false); }
inline std::vector<double> product_b() { return random_matrix(PRODUCT_N, 2, false); }
inline std::vector<double> solve_a() { return random_matrix(SOLVE_N, 3, false); }
inline std::vector<double> solve_b() { return random_vector(SOLVE_N, 4); }
inline std::vector<double> eigen_a() { return random_matrix(EIGEN_N, 5, true); }

// Best wall-clock seconds of ROUNDS runs of f.
template <typename F>
double best_seconds(F f) {
  double best = 1e300;
  for (int r = 0; r < ROUNDS; r++) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

// The peer's results, all row-major: the product, the solution, the
// eigenvalues (ascending) and the eigenvectors (column j for eigenvalue j),
// and its three times in seconds.
struct PeerResults {
  std::vector<double> product, solution, eigenvalues, eigenvectors;
  double product_time = 0, solve_time = 0, eigen_time = 0;
};

inline bool write_all(std::FILE* f, const std::vector<double>& v) {
  return std::fwrite(v.data(), sizeof(double), v.size(), f) == v.size();
}
inline bool read_all(std::FILE* f, std::vector<double>& v, size_t n) {
  v.resize(n);
  return std::fread(v.data(), sizeof(double), n, f) == n;
}

inline bool save(const char* path, const PeerResults& r) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  std::vector<double> times = {r.product_time, r.solve_time, r.eigen_time};
  bool ok = write_all(f, r.product) && write_all(f, r.solution) && write_all(f, r.eigenvalues) &&
            write_all(f, r.eigenvectors) && write_all(f, times);
  return std::fclose(f) == 0 && ok;
}

inline bool load(const char* path, PeerResults& r) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::vector<double> times;
  bool ok = read_all(f, r.product, PRODUCT_N * PRODUCT_N) && read_all(f, r.solution, SOLVE_N) &&
            read_all(f, r.eigenvalues, EIGEN_N) && read_all(f, r.eigenvectors, EIGEN_N * EIGEN_N) &&
            read_all(f, times, 3);
  std::fclose(f);
  if (!ok) return false;
  r.product_time = times[0], r.solve_time = times[1], r.eigen_time = times[2];
  return true;
}

}  // namespace linalg_bench
