// AlignOneAll's scan (ScanOneAll) of a query against a protein database:
// the wall time with the screen and a worker per core, with one worker, and
// without the screen; what became of the entries (screened out, pruned,
// aligned exactly); the best entries with their scores, for the comparison
// with ssearch36 that bench/dbalign/run makes. Checks that every run reports
// the same matches in the same order.
//
// Usage: dbalign_bench QUERY.fasta DB.fasta FIXTURE GOAL [--top N FILE]
// The query is the first protein of 361 residues of QUERY.fasta; the matrix
// the integer PAM 250 table of FIXTURE with X scoring 0, gaps 11 + (k - 1).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "seq/alignoneall.h"
#include "sw_common.h"

using namespace seq;

namespace {

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor seconds of the whole process, every worker's included.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Timed {
  double seconds = 1e30, cpu = 1e30;
  OneAllResult result;
};

Timed best_of(int rounds, const std::vector<uint8_t>& query, const std::vector<EntrySequence>& entries,
              const uint8_t* row_of, const ScoreMatrix& m, double goal, const OneAllOptions& options) {
  Timed t;
  for (int r = 0; r < rounds; r++) {
    double t0 = wall_seconds(), c0 = cpu_seconds();
    OneAllResult res = ScanOneAll(query, entries, row_of, m, goal, options, nullptr);
    double s = wall_seconds() - t0, c = cpu_seconds() - c0;
    if (s < t.seconds) t.seconds = s, t.cpu = c;
    t.result = std::move(res);
  }
  return t;
}

bool same_matches(const OneAllResult& a, const OneAllResult& b) {
  if (a.matches.size() != b.matches.size()) return false;
  for (size_t k = 0; k < a.matches.size(); k++) {
    const OneAllMatch &x = a.matches[k], &y = b.matches[k];
    if (x.entry != y.entry || x.sim != y.sim || x.entry_start != y.entry_start || x.entry_len != y.entry_len ||
        x.query_start != y.query_start || x.query_len != y.query_len)
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::printf("usage: dbalign_bench QUERY.fasta DB.fasta FIXTURE GOAL [--top N FILE] (bench/dbalign/run runs it)\n");
    return 0;
  }
  const std::vector<swbench::Protein> queries = swbench::read_fasta(argv[1]), db = swbench::read_fasta(argv[2]);
  const std::vector<int> table = swbench::epam250_with_x(argv[3]);
  const double goal = std::atof(argv[4]);
  const std::vector<double> simi(table.begin(), table.end());
  const ScoreMatrix m{simi.data(), 21, -swbench::kOpen, -swbench::kExtend};
  uint8_t row_of[256] = {};
  for (size_t k = 0; k < swbench::kAlphabet.size(); k++) row_of[static_cast<uint8_t>(swbench::kAlphabet[k])] = static_cast<uint8_t>(k);

  const swbench::Protein q = swbench::first_of_length(queries, 361);
  std::vector<uint8_t> query;
  for (char c : q.residues) query.push_back(row_of[static_cast<uint8_t>(c)]);
  std::vector<EntrySequence> entries;
  double residues = 0;
  for (const swbench::Protein& p : db) {
    entries.push_back(EntrySequence{p.residues.data(), static_cast<long>(p.residues.size())});
    residues += static_cast<double>(p.residues.size());
  }
  const double cells = residues * static_cast<double>(query.size());
  std::printf("query %s (%zu residues) against %zu proteins (%.0f residues): %.3f G cells, goal %g, %u cores\n",
              q.name.c_str(), query.size(), entries.size(), residues, cells / 1e9, goal,
              std::thread::hardware_concurrency());

  const Timed all = best_of(3, query, entries, row_of, m, goal, OneAllOptions{true, 0});
  const Timed one = best_of(2, query, entries, row_of, m, goal, OneAllOptions{true, 1});
  const Timed exact = best_of(1, query, entries, row_of, m, goal, OneAllOptions{false, 0});
  const double n = static_cast<double>(entries.size());
  const OneAllCounts& c = all.result.counts;
  std::printf("screen, a worker per core: %.3f s (%.1f G cells/s), %.3f processor s, %zu matches\n", all.seconds,
              cells / 1e9 / all.seconds, all.cpu, all.result.matches.size());
  std::printf("screen, one worker:        %.3f s (%.1f G cells/s), %.3f processor s\n", one.seconds,
              cells / 1e9 / one.seconds, one.cpu);
  std::printf("no screen, workers:        %.3f s, %.3f processor s\n", exact.seconds, exact.cpu);
  std::printf("entries screened out %.4f, pruned %.4f, aligned exactly %.4f\n", static_cast<double>(c.screened_out) / n,
              static_cast<double>(c.pruned) / n, static_cast<double>(c.aligned) / n);
  std::printf("without the screen: pruned %.4f, aligned exactly %.4f\n",
              static_cast<double>(exact.result.counts.pruned) / n, static_cast<double>(exact.result.counts.aligned) / n);
  const bool same = same_matches(all.result, one.result) && same_matches(all.result, exact.result);
  std::printf("the same matches in every run: %s\n", same ? "yes" : "NO");

  if (argc >= 8 && std::strcmp(argv[5], "--top") == 0) {
    std::vector<OneAllMatch> best = all.result.matches;
    std::stable_sort(best.begin(), best.end(), [](const OneAllMatch& a, const OneAllMatch& b) { return a.sim > b.sim; });
    const size_t top = std::min(best.size(), static_cast<size_t>(std::atol(argv[6])));
    FILE* out = std::fopen(argv[7], "w");
    if (out == nullptr) return 2;
    // Every entry that scores at least the top-th best.
    for (const OneAllMatch& mt : best)
      if (top > 0 && mt.sim >= best[top - 1].sim) std::fprintf(out, "%s %.0f\n", db[static_cast<size_t>(mt.entry)].name.c_str(), mt.sim);
    std::fclose(out);
  }
  return same ? 0 : 1;
}
