// The parasail peer of align_bench: scalar parasail_sw (local) and parasail_nw
// (global) in integers under parasail's PAM 250, gap open 20 and extend 1, on
// the pairs of align_bench (a 400-residue query against the first COUNT
// proteins of FASTA, letters outside the 20 amino acids as X). Built and run
// by bench/align_bench.sh, which installs parasail.
#include <parasail.h>
#include <parasail/matrices/pam250.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: align_parasail FASTA COUNT\n");
    return 2;
  }
  const std::string amino = "ARNDCQEGHILKMFPSTWYV";
  size_t count = std::strtoul(argv[2], nullptr, 10);
  std::ifstream in(argv[1]);
  std::vector<std::string> db;
  std::string line;
  while (std::getline(in, line) && db.size() <= count) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      db.emplace_back();
      continue;
    }
    for (char c : line) db.back() += amino.find(c) != std::string::npos ? c : 'X';
  }
  if (db.size() > count) db.pop_back();
  auto longer = std::find_if(db.begin(), db.end(), [](const std::string& s) { return s.size() >= 400; });
  if (longer == db.end()) return 1;
  std::string query = longer->substr(0, 400);
  double cells = 0;
  for (const std::string& p : db) cells += 400.0 * static_cast<double>(p.size());
  using Fn = parasail_result_t* (*)(const char*, int, const char*, int, int, int, const parasail_matrix_t*);
  for (auto [name, fn] : {std::pair<const char*, Fn>{"parasail_sw (scalar, local)", parasail_sw},
                          std::pair<const char*, Fn>{"parasail_nw (scalar, global)", parasail_nw}}) {
    double best = 1e30;
    long checksum = 0;
    for (int r = 0; r < 3; r++) {
      auto t0 = std::chrono::steady_clock::now();
      for (const std::string& p : db) {
        parasail_result_t* res = fn(query.data(), 400, p.data(), static_cast<int>(p.size()), 20, 1, &parasail_pam250);
        checksum += parasail_result_get_score(res);
        parasail_result_free(res);
      }
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("%-44s %10.3f %12.0f %10.3f   (score sum %ld)\n", name, best, cells, cells / best / 1e9, checksum / 3);
  }
  return 0;
}
