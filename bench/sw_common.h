// What sw_bench and its parasail peer share: the proteins of a FASTA file
// (letters outside the 20 amino acids as X), the query, and the integer
// PAM 250 table of the test fixtures over ARNDCQEGHILKMFPSTWYV plus X
// scoring 0, so that both programs score the very same pairs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace swbench {

inline const std::string kAlphabet = "ARNDCQEGHILKMFPSTWYVX";

struct Protein {
  std::string name, residues;
};

// Every entry of a FASTA file, upper case, letters outside the 20 as X.
inline std::vector<Protein> read_fasta(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  std::vector<Protein> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      out.push_back(Protein{line.substr(1, line.find(' ') - 1), ""});
      continue;
    }
    if (out.empty()) continue;
    for (char c : line) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c < 'A' || c > 'Z') continue;
      out.back().residues += kAlphabet.find(c) < 20 ? c : 'X';
    }
  }
  return out;
}

// The first protein of exactly len residues.
inline Protein first_of_length(const std::vector<Protein>& ps, size_t len) {
  for (const Protein& p : ps)
    if (p.residues.size() == len) return p;
  std::fprintf(stderr, "no protein of %zu residues\n", len);
  std::exit(2);
}

// A 361-residue query of low complexity: linker-like repeats of S, P, G, Q.
inline std::string low_complexity_query() {
  std::string q;
  while (q.size() < 361) q += "SPSGQQPG";
  return q.substr(0, 361);
}

// The 21 x 21 table: EPAM250 (read from the fixture file of the test
// matrices, where it is the list `EPAM250 := [[...], ...]`), X scoring 0.
inline std::vector<int> epam250_with_x(const char* fixture) {
  std::ifstream in(fixture);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  size_t at = s.find("EPAM250 := [");
  if (at == std::string::npos) {
    std::fprintf(stderr, "no EPAM250 in %s\n", fixture);
    std::exit(2);
  }
  std::vector<int> values;
  const char* p = s.c_str() + at + 12;
  while (values.size() < 400) {
    while (*p != '\0' && *p != '-' && (*p < '0' || *p > '9')) p++;
    if (*p == '\0') break;
    char* end = nullptr;
    values.push_back(static_cast<int>(std::strtol(p, &end, 10)));
    p = end;
  }
  if (values.size() != 400) {
    std::fprintf(stderr, "EPAM250 in %s is not 20 x 20\n", fixture);
    std::exit(2);
  }
  std::vector<int> table(21 * 21, 0);
  for (int i = 0; i < 20; i++)
    for (int j = 0; j < 20; j++) table[static_cast<size_t>(i * 21 + j)] = values[static_cast<size_t>(i * 20 + j)];
  return table;
}

constexpr int kOpen = 11, kExtend = 1;  // a gap of k costs 11 + (k - 1)

// The pair indices of a subset file (one a line), or all n pairs.
inline std::vector<size_t> read_subset(const char* path, size_t n) {
  std::vector<size_t> out;
  if (path == nullptr) {
    for (size_t k = 0; k < n; k++) out.push_back(k);
    return out;
  }
  std::ifstream in(path);
  size_t k;
  while (in >> k)
    if (k < n) out.push_back(k);
  return out;
}

// The processor time of the calling thread: machines that benchmarks share
// run other work, and wall time would count it.
inline double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The command line both programs take: QUERY.fasta DB.fasta FIXTURE and the
// options --scores FILE, --byte-flags FILE, --byte-subset FILE.
struct Inputs {
  std::vector<Protein> queries, db;
  std::vector<int> table;
  const char* scores_out = nullptr;
  const char* flags_out = nullptr;
  const char* byte_subset = nullptr;
};

inline Inputs read_inputs(int argc, char** argv) {
  Inputs in;
  for (int k = 4; k + 1 < argc; k += 2) {
    if (std::strcmp(argv[k], "--scores") == 0) in.scores_out = argv[k + 1];
    if (std::strcmp(argv[k], "--byte-flags") == 0) in.flags_out = argv[k + 1];
    if (std::strcmp(argv[k], "--byte-subset") == 0) in.byte_subset = argv[k + 1];
  }
  in.queries = read_fasta(argv[1]);
  in.db = read_fasta(argv[2]);
  in.table = epam250_with_x(argv[3]);
  return in;
}

// Writes one value a line.
template <class T>
void write_lines(const char* path, const std::vector<T>& values, const char* format) {
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path);
    std::exit(2);
  }
  for (const T& v : values) std::fprintf(f, format, v);
  std::fclose(f);
}

}  // namespace swbench
