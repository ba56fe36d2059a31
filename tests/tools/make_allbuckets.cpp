// Writes the library file AllBuckets: the mass distributions of 1 to 40
// random residues that the fragment alignment reads as chance areas.
// Residues are drawn with the amino-acid frequencies of the FASTA text on
// standard input and weigh their average masses; each distribution is
// convolved exactly on a grid of 0.001 Da (every mass has three decimals),
// then summed into buckets of 1 Da, of which each table keeps at most 1000
// around its mean, less the negligible ones at either end.
//
// usage: gzip -dc DB.fasta.gz | build/tests/make_allbuckets > lib/AllBuckets
// (tests/tools/make_allbuckets.sh does just that).
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "geneprot/digestion.h"
#include "geneprot/massfrag.h"

namespace {

constexpr int NAMINO = 20;
constexpr char kLetters[] = "ARNDCQEGHILKMFPSTWYV";
constexpr long GRID = 1000;         // grid points per dalton
constexpr double NEGLIGIBLE = 1e-12;  // buckets below it are dropped at the ends

std::vector<double> residue_frequencies(std::istream& in) {
  std::vector<double> count(NAMINO, 0);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') continue;
    for (char c : line)
      for (int a = 0; a < NAMINO; a++)
        if (c == kLetters[a]) count[a]++;
  }
  double total = 0;
  for (double c : count) total += c;
  for (double& c : count) c /= total;
  return count;
}

}  // namespace

int main() {
  std::vector<double> p = residue_frequencies(std::cin);
  std::vector<long> mass(NAMINO);
  double mean1 = 0;
  for (int a = 0; a < NAMINO; a++) {
    mass[a] = std::lround(geneprot::AAWeight[a] * GRID);
    mean1 += p[a] * geneprot::AAWeight[a];
  }
  std::printf("# The chance areas of the fragment alignment: table t is the mass distribution\n"
              "# of t random residues in buckets of 1 Da, [frequencies, minweight, interval].\n"
              "# Made by tests/tools/make_allbuckets.sh from the residue frequencies of\n"
              "# mmseqs2-examples' DB.fasta; read it with ReadLibrary(AllBuckets).\n"
              "AllBuckets := [\n");
  std::vector<double> dist(1, 1.0);  // grid point i: the mass i / GRID
  for (int t = 1; t <= geneprot::MAXAABUCKETS; t++) {
    std::vector<double> next(dist.size() + static_cast<size_t>(mass[17]), 0);
    for (size_t i = 0; i < dist.size(); i++)
      if (dist[i] != 0)
        for (int a = 0; a < NAMINO; a++) next[i + static_cast<size_t>(mass[a])] += dist[i] * p[a];
    dist.swap(next);
    double mean = t * mean1;
    long first = std::lround(std::floor(mean)) - geneprot::MAXBUCKETS / 2;
    std::vector<double> bucket(geneprot::MAXBUCKETS, 0);
    for (size_t i = 0; i < dist.size(); i++) {
      long b = static_cast<long>(i) / GRID - first;
      if (b >= 0 && b < geneprot::MAXBUCKETS) bucket[static_cast<size_t>(b)] += dist[i];
    }
    size_t lo = 0, hi = bucket.size();
    while (lo < hi && bucket[lo] < NEGLIGIBLE) lo++;
    while (hi > lo && bucket[hi - 1] < NEGLIGIBLE) hi--;
    std::printf("[[");
    for (size_t b = lo; b < hi; b++) std::printf("%s%.6g", b == lo ? "" : ",", bucket[b]);
    std::printf("], %ld, 1]%s\n", first + static_cast<long>(lo), t < geneprot::MAXAABUCKETS ? "," : "");
  }
  std::printf("]:\n");
  return 0;
}
