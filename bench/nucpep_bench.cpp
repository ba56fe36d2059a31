// DNA against protein at PAM 250, with the GT..AG intron scores of the test
// suite's GTAG function (an intron opens for -30):
// - cells per second of the codon-phase forward pass (built-in 305's work)
//   on a random 20 kb x 500 aa pair, in both codings, with and without
//   intron scores;
// - the time of the linear-space alignment (built-in 185's work) in forward
//   passes over the whole pair, on the fau 1 gene (the test fixture) and on
//   a planted 20 kb x 1000 aa gene;
// - the peak resident size around the alignment of a planted 25000-base x
//   8000 aa gene.
//
// Run from the repository root (for the fixture). nucpep_bench --fasta DIR
// only writes the random pair as DIR/nucpep_dna.fa and DIR/nucpep_pep.fa,
// for a peer to run on (bench/nucpep_bench.sh).
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_env.h"
#include "geneprot/npalign.h"
#include "geneprot/npdynprog.h"
#include "geneprot/npimage.h"
#include "seq/alphabet.h"
#include "seq/dayhoff.h"

using namespace kernel;
using namespace geneprot;

namespace {

constexpr int ROUNDS = 3;
const char kBases[] = "ACGT";

struct Pair {
  std::string dna, pep;
  long lNuc() const { return static_cast<long>(dna.size()); }
  long lPep() const { return static_cast<long>(pep.size()); }
};

// Introns open for -30 at GT and close for 0 at AG; elsewhere -1000.
NPIntMatrix with_gtag_introns(NPIntMatrix im, const std::string& dna) {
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
  return im;
}

NPCoding unrolled() { return NPCoding::Unrolled; }

double forward_seconds(const NPIntMatrix& im, const Pair& p, NPCoding coding, NPScore* score) {
  NPRows rows(p.lNuc());
  return benchenv::best_time(
      [&] {
        *score = NPForwardDP(im, p.dna.data(), 0, p.lNuc(), p.pep.data(), p.lPep(), 0, nullptr, rows, coding);
      },
      ROUNDS);
}

// A gene: random codons (no stops) for a random protein of aas amino acids,
// cut into exons by introns GTAAGT..TTTCAG filling the DNA up to bases.
Pair planted_gene(std::mt19937& rng, long aas, long bases, int exons) {
  std::string coding;
  while (static_cast<long>(coding.size()) < 3 * aas) {
    std::string codon = {kBases[rng() % 4], kBases[rng() % 4], kBases[rng() % 4]};
    if (seq::CodonToInt(codon[0], codon[1], codon[2]) != seq::STOP_AA) coding += codon;
  }
  Pair p;
  for (size_t k = 0; k < coding.size(); k += 3) p.pep += seq::OneA[seq::CodonToInt(coding[k], coding[k + 1], coding[k + 2])][0];
  long intron = (bases - 3 * aas) / (exons - 1), exon = 3 * aas / exons;
  for (int e = 0; e < exons; e++) {
    p.dna += coding.substr(static_cast<size_t>(e * exon), e + 1 == exons ? std::string::npos : static_cast<size_t>(exon));
    if (e + 1 == exons) break;
    p.dna += "GTAAGT";
    for (long k = 12; k < intron; k++) p.dna += "ACT"[rng() % 3];
    p.dna += "TTTCAG";
  }
  return p;
}

// The fau 1 gene's CDS (stop codon left out) and protein from the test
// fixtures.
Pair fau_gene() {
  auto read = [](const char* path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  auto sequence = [](const std::string& text) {
    size_t from = text.find("<SEQ>") + 5;
    return text.substr(from, text.find("</SEQ>") - from);
  };
  std::string dna = sequence(read("tests/lang/fixtures/nucpep_genes_dna.db"));
  std::string pep = sequence(read("tests/lang/fixtures/nucpep_genes_pep.db"));
  return {dna.substr(782 - 1, 1909 - 782 + 1), pep};
}

// The alignment's time over one forward pass's, on a pair scored by the
// passes (as a match's score is).
void alignment_in_passes(const char* name, const NPIntMatrix& plain, const Pair& p) {
  NPIntMatrix im = with_gtag_introns(plain, p.dna);
  NPScore global;
  double pass = forward_seconds(im, p, NPCoding::Unrolled, &global);
  NPScore expected = global - p.lPep();
  size_t introns = 0;
  double align = benchenv::best_time(
      [&] {
        NPAligner aligner(im, p.dna.data(), p.lNuc(), p.pep.data(), p.lPep(), unrolled);
        aligner.Align(expected);
        introns = aligner.alignment().introns.size();
      },
      ROUNDS);
  std::printf("%-22s %6ld x %5ld %9.4f %9.4f %8.2f %8zu\n", name, p.lNuc(), p.lPep(), pass, align, align / pass,
              introns);
}

long max_rss_kb() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  benchenv::start_interpreter();
  std::mt19937 rng(305);
  Pair random{std::string(20000, 'A'), std::string(500, 'A')};
  for (auto& c : random.dna) c = kBases[rng() % 4];
  for (auto& c : random.pep) c = "ARNDCQEGHILKMFPSTWYV"[rng() % 20];
  if (argc == 3 && std::string(argv[1]) == "--fasta") {
    benchenv::write_fasta(std::string(argv[2]) + "/nucpep_dna.fa", "dna", random.dna);
    benchenv::write_fasta(std::string(argv[2]) + "/nucpep_pep.fa", "pep", random.pep);
    return 0;
  }
  // A PAM 250 matrix from the synthetic counts of the Dayhoff benchmark.
  ALGEB pam250 =
      seq::CreateOrigDayMatrix(benchenv::synthetic_counts(), benchenv::synthetic_residue_counts(), MakeImm(250));
  const NPIntMatrix plain = MakeIntMatrix(pam250);
  const NPIntMatrix introns = with_gtag_introns(plain, random.dna);
  const double cells = static_cast<double>(random.lNuc()) * random.lPep();
  std::printf("forward pass, %ld bases x %ld amino acids (%.0f cells), best of %d\n", random.lNuc(), random.lPep(),
              cells, ROUNDS);
  std::printf("%-10s %-8s %10s %14s %16s\n", "coding", "introns", "seconds", "cells/s", "score");
  for (NPCoding coding : {NPCoding::Generic, NPCoding::Unrolled})
    for (const NPIntMatrix* im : {&plain, &introns}) {
      NPScore score;
      double s = forward_seconds(*im, random, coding, &score);
      std::printf("%-10s %-8s %10.3f %14.3g %16.4f\n", coding == NPCoding::Generic ? "generic" : "unrolled",
                  im->introns() ? "GT-AG" : "none", s, cells / s, static_cast<double>(score) / im->Factor);
    }

  std::printf("\nalignment (unrolled, GT-AG introns), best of %d\n", ROUNDS);
  std::printf("%-22s %14s %9s %9s %8s %8s\n", "pair", "size", "pass s", "align s", "passes", "introns");
  alignment_in_passes("fau 1 gene", plain, fau_gene());
  alignment_in_passes("planted gene", plain, planted_gene(rng, 1000, 20000, 8));

  long before = max_rss_kb();
  Pair big = planted_gene(rng, 8000, 25000, 4);
  NPIntMatrix im = with_gtag_introns(plain, big.dna);
  NPAligner aligner(im, big.dna.data(), big.lNuc(), big.pep.data(), big.lPep(), unrolled);
  NPScore global = NucPepDynProg(im, big.dna.data(), big.lNuc(), big.pep.data(), big.lPep(), nullptr, false,
                                 NPCoding::Unrolled);
  aligner.Align(global - big.lPep());
  std::printf("\nalignment of %ld bases x %ld amino acids: peak resident size %ld kB (%ld kB before it)\n",
              big.lNuc(), big.lPep(), max_rss_kb(), before);
  return 0;
}
