// The peer of the linear-algebra benchmark: reference BLAS and LAPACK (dgemm,
// dgesv, dsyev with eigenvectors) on the same matrices as pelmar. Built and
// run by bench/linalg only, linked against the reference libraries by path;
// it prints the shared objects it actually loaded and refuses to run on any
// other (an optimised BLAS chosen through the system's alternatives).
//
//   linalg_peer RESULTS   writes its results and times into RESULTS
#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linalg_common.h"

extern "C" {
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info);
}

using namespace linalg_bench;

namespace {

// The file that defines symbol, after symbolic links.
std::string library_of(void* symbol) {
  Dl_info info;
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return "?";
  char real[PATH_MAX];
  return realpath(info.dli_fname, real) != nullptr ? real : info.dli_fname;
}

bool is_reference(const std::string& path, const char* dir) {
  return path.find(std::string("/x86_64-linux-gnu/") + dir + "/") != std::string::npos;
}

// Column-major copy of a row-major n x n array (and back: the same operation).
std::vector<double> transposed(const std::vector<double>& a, long n) {
  std::vector<double> t(a.size());
  for (long i = 0; i < n; i++)
    for (long j = 0; j < n; j++) t[j * n + i] = a[i * n + j];
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: linalg_peer RESULTS\n");
    return 2;
  }
  std::string blas = library_of(reinterpret_cast<void*>(&dgemm_));
  std::string lapack = library_of(reinterpret_cast<void*>(&dsyev_));
  std::printf("peer BLAS:   %s\npeer LAPACK: %s\n", blas.c_str(), lapack.c_str());
  if (!is_reference(blas, "blas") || !is_reference(lapack, "lapack")) {
    std::fprintf(stderr, "linalg_peer: not the reference BLAS and LAPACK\n");
    return 1;
  }
  PeerResults r;

  {
    const int n = PRODUCT_N;
    // Row-major C = A B is column-major C^T = B^T A^T: swap the operands.
    std::vector<double> a = product_a(), b = product_b(), c(static_cast<size_t>(n) * n);
    const double one = 1, zero = 0;
    r.product_time = best_seconds([&] { dgemm_("N", "N", &n, &n, &n, &one, b.data(), &n, a.data(), &n, &zero, c.data(), &n); });
    r.product = c;
  }
  {
    const int n = SOLVE_N, nrhs = 1;
    std::vector<double> a = transposed(solve_a(), n), b = solve_b(), lu, x;
    std::vector<int> ipiv(static_cast<size_t>(n));
    int info = 0;
    r.solve_time = best_seconds([&] {
      lu = a;
      x = b;
      dgesv_(&n, &nrhs, lu.data(), &n, ipiv.data(), x.data(), &n, &info);
    });
    if (info != 0) {
      std::fprintf(stderr, "linalg_peer: dgesv info %d\n", info);
      return 1;
    }
    r.solution = x;
  }
  {
    const int n = EIGEN_N;
    std::vector<double> a = eigen_a(), v, w(static_cast<size_t>(n));
    int info = 0, lwork = -1;
    double query = 0;
    dsyev_("V", "U", &n, a.data(), &n, w.data(), &query, &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<double> work(static_cast<size_t>(lwork));
    r.eigen_time = best_seconds([&] {
      v = a;
      dsyev_("V", "U", &n, v.data(), &n, w.data(), work.data(), &lwork, &info);
    });
    if (info != 0) {
      std::fprintf(stderr, "linalg_peer: dsyev info %d\n", info);
      return 1;
    }
    r.eigenvalues = w;
    r.eigenvectors = transposed(v, n);  // column j of the column-major result
  }
  if (!save(argv[1], r)) {
    std::fprintf(stderr, "linalg_peer: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
