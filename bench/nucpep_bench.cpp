// DNA against protein: cells per second of the codon-phase forward pass
// (built-in 305's work) on a random 20 kb x 500 aa pair, in both codings,
// with and without intron scores (GT..AG splice sites, the scores of the
// test suite's GTAG function), at PAM 250.
//
// Usage: nucpep_bench [DIR] writes the pair as DIR/nucpep_dna.fa and
// DIR/nucpep_pep.fa for a peer to run on (bench/nucpep_bench.sh).
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_env.h"
#include "geneprot/npdynprog.h"
#include "geneprot/npimage.h"
#include "seq/dayhoff.h"

using namespace kernel;
using namespace geneprot;

namespace {

constexpr long kNuc = 20000, kPep = 500;
constexpr int ROUNDS = 3;

// Introns open for -30 at GT and close for 0 at AG; elsewhere -1000.
void add_gtag_introns(NPIntMatrix& im, const std::string& dna) {
  long n = static_cast<long>(dna.size());
  im.lalpha = im.lomega = 20;
  std::vector<double> alpha(n), delta(n, 0.0), omega(n);
  for (long k = 0; k < n; k++) {
    alpha[k] = k + 1 < n && dna[k] == 'G' && dna[k + 1] == 'T' ? -30 : -1000;
    omega[k] = k >= 1 && dna[k - 1] == 'A' && dna[k] == 'G' ? 0 : -1000;
  }
  im.alpha = IntVector(alpha.data(), n, im.Factor);
  im.delta = IntVector(delta.data(), n, im.Factor);
  im.omega = IntVector(omega.data(), n, im.Factor);
}

double best_seconds(const NPIntMatrix& im, const std::string& dna, const std::string& pep, NPCoding coding,
                    NPScore* score) {
  NPRows rows(kNuc);
  return benchenv::best_time(
      [&] { *score = NPForwardDP(im, dna.data(), 0, kNuc, pep.data(), kPep, 0, nullptr, rows, coding); }, ROUNDS);
}

void write_fasta(const std::string& path, const char* name, const std::string& s) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fprintf(f, ">%s\n", name);
  for (size_t k = 0; k < s.size(); k += 60) std::fprintf(f, "%s\n", s.substr(k, 60).c_str());
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  benchenv::start_interpreter();
  std::mt19937 rng(305);
  std::string dna(kNuc, 'A'), pep(kPep, 'A');
  for (auto& c : dna) c = "ACGT"[rng() % 4];
  for (auto& c : pep) c = "ARNDCQEGHILKMFPSTWYV"[rng() % 20];
  if (argc > 1) {
    write_fasta(std::string(argv[1]) + "/nucpep_dna.fa", "dna", dna);
    write_fasta(std::string(argv[1]) + "/nucpep_pep.fa", "pep", pep);
  }
  // A PAM 250 matrix from the synthetic counts of the Dayhoff benchmark.
  ALGEB pam250 =
      seq::CreateOrigDayMatrix(benchenv::synthetic_counts(), benchenv::synthetic_residue_counts(), MakeImm(250));
  NPIntMatrix plain = MakeIntMatrix(pam250);
  NPIntMatrix introns = plain;
  add_gtag_introns(introns, dna);
  std::printf("forward pass, %ld bases x %ld amino acids (%.0f cells), best of %d\n", kNuc, kPep,
              static_cast<double>(kNuc) * kPep, ROUNDS);
  std::printf("%-10s %-8s %10s %14s %16s\n", "coding", "introns", "seconds", "cells/s", "score");
  for (NPCoding coding : {NPCoding::Generic, NPCoding::Unrolled})
    for (const NPIntMatrix* im : {&plain, &introns}) {
      NPScore score;
      double s = best_seconds(*im, dna, pep, coding, &score);
      std::printf("%-10s %-8s %10.3f %14.3g %16.4f\n", coding == NPCoding::Generic ? "generic" : "unrolled",
                  im->introns() ? "GT-AG" : "none", s, static_cast<double>(kNuc) * kPep / s,
                  static_cast<double>(score) / im->Factor);
    }
  return 0;
}
