// The striped local-score kernels in cells per second (query length times
// entry length over the time taken), a 361-residue query against every
// protein of a FASTA file, each pair one call with the query's profile
// rebuilt, as the parasail peer (sw_parasail.cpp) does. The matrix is the
// integer PAM 250 table of the test fixtures with X scoring 0, gaps 11 + (k-1).
//
// Usage: sw_bench QUERY.fasta DB.fasta FIXTURE [--scores FILE]
//        [--byte-flags FILE] [--byte-subset FILE]
// FIXTURE is tests/lang/fixtures/dayhoff_real.pel. --scores writes the exact
// 16-bit scores (bound 65535) one a line; --byte-flags writes 1 for each pair
// whose byte score (bound 247) saturates, else 0; --byte-subset times the
// byte kernel over the pairs listed only. bench/sw_bench.sh runs it beside
// the peer.
#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "seq/striped.h"
#include "sw_common.h"

using namespace seq;

namespace {

constexpr int ROUNDS = 3;

struct Pairs {
  std::vector<uint8_t> query;
  std::vector<std::vector<uint8_t>> db;
  std::vector<size_t> which;  // the pairs to run
  double cells = 0;
};

std::vector<uint8_t> rows_of(const std::string& s) {
  std::vector<uint8_t> r;
  for (char c : s) r.push_back(static_cast<uint8_t>(swbench::kAlphabet.find(c)));
  return r;
}

struct Outcome {
  double seconds = 1e30;
  std::vector<double> scores;
  long saturated = 0;
};

Outcome run(const Pairs& p, StripedElement e, SimdLevel level, double bound, const ScoreMatrix& m, int rounds) {
  Outcome o;
  StripedWork work;
  for (int r = 0; r < rounds; r++) {
    std::vector<double> scores;
    scores.reserve(p.which.size());
    double t0 = swbench::cpu_seconds();
    for (size_t k : p.which) {
      StripedProfile prof;
      BuildStripedProfile(prof, e, level, p.query.data(), static_cast<long>(p.query.size()), m, bound);
      const std::vector<uint8_t>& s = p.db[k];
      scores.push_back(StripedLocalScore(prof, s.data(), static_cast<long>(s.size()), DBL_MAX, work).score);
    }
    double t = swbench::cpu_seconds() - t0;
    if (t < o.seconds) o.seconds = t;
    o.scores = std::move(scores);
  }
  for (double s : o.scores) o.saturated += s == DBL_MAX;
  return o;
}

void report(const char* what, const Pairs& p, const Outcome& o) {
  double sum = 0;
  for (double s : o.scores)
    if (s != DBL_MAX) sum += s;
  std::printf("%-40s %8.3f s %7.3f Gcells %7.3f Gcells/s  saturated %5ld/%zu  score sum %.1f\n", what, o.seconds,
              p.cells / 1e9, p.cells / o.seconds / 1e9, o.saturated, o.scores.size(), sum);
}

const char* element_name(StripedElement e) {
  return e == StripedElement::Byte ? "byte" : e == StripedElement::Short ? "16-bit" : "float";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::printf("usage: sw_bench QUERY.fasta DB.fasta FIXTURE [options] (bench/sw_bench.sh runs it)\n");
    return 0;
  }
  swbench::Inputs in = swbench::read_inputs(argc, argv);
  std::vector<double> simi(in.table.begin(), in.table.end());
  const ScoreMatrix m{simi.data(), 21, -swbench::kOpen, -swbench::kExtend};

  swbench::Protein q = swbench::first_of_length(in.queries, 361);
  Pairs all;
  all.query = rows_of(q.residues);
  for (const swbench::Protein& d : in.db) all.db.push_back(rows_of(d.residues));
  all.which = swbench::read_subset(nullptr, all.db.size());
  for (size_t k : all.which) all.cells += 361.0 * static_cast<double>(all.db[k].size());
  std::printf("query %s (361 residues) against %zu proteins, %.3f G cells; times in thread CPU seconds\n",
              q.name.c_str(), all.db.size(), all.cells / 1e9);

  std::vector<SimdLevel> levels;
  for (SimdLevel l : {SimdLevel::SSE2, SimdLevel::AVX2, SimdLevel::AVX512})
    if (SimdLevelAvailable(l)) levels.push_back(l);

  // 16-bit, exact (bound 65535): every variant gives the same scores.
  std::vector<double> exact;
  for (SimdLevel l : levels) {
    Outcome o = run(all, StripedElement::Short, l, 65535, m, ROUNDS);
    report((std::string("16-bit exact, ") + SimdLevelName(l)).c_str(), all, o);
    if (!exact.empty() && o.scores != exact) std::printf("  scores differ from the first variant's\n");
    exact = o.scores;
  }
  if (in.scores_out != nullptr) swbench::write_lines(in.scores_out, exact, "%.0f\n");
  {
    // The scalar emulation, on the first 500 pairs only: it is the reference.
    Pairs few = all;
    few.which.resize(500);
    few.cells = 0;
    for (size_t k : few.which) few.cells += 361.0 * static_cast<double>(few.db[k].size());
    report("16-bit exact, scalar (500 pairs)", few, run(few, StripedElement::Short, SimdLevel::Scalar, 65535, m, 1));
  }

  // Byte at bound 247 (factor 1 for this table): saturation flags over all
  // pairs, rates over the subset given (the pairs neither program saturates).
  Outcome byte_all = run(all, StripedElement::Byte, ActiveSimdLevel(StripedElement::Byte), 247, m, 1);
  if (in.flags_out != nullptr) {
    std::vector<int> flags;
    for (double s : byte_all.scores) flags.push_back(s == DBL_MAX ? 1 : 0);
    swbench::write_lines(in.flags_out, flags, "%d\n");
  }
  std::printf("byte (bound 247): %ld of %zu pairs saturate (%.2f%%)\n", byte_all.saturated, byte_all.scores.size(),
              100.0 * static_cast<double>(byte_all.saturated) / static_cast<double>(byte_all.scores.size()));
  Pairs sub = all;
  sub.which = swbench::read_subset(in.byte_subset, all.db.size());
  sub.cells = 0;
  for (size_t k : sub.which) sub.cells += 361.0 * static_cast<double>(sub.db[k].size());
  for (SimdLevel l : levels) {
    Outcome o = run(sub, StripedElement::Byte, l, 247, m, ROUNDS);
    report((std::string("byte 247, ") + SimdLevelName(l) + (in.byte_subset ? " (subset)" : "")).c_str(), sub, o);
  }

  for (SimdLevel l : levels)
    report((std::string("float, ") + SimdLevelName(l)).c_str(), all, run(all, StripedElement::Float, l, 0, m, ROUNDS));
  for (StripedElement e : {StripedElement::Short, StripedElement::Byte})
    report((std::string(element_name(e)) + " default bound (85), " + SimdLevelName(ActiveSimdLevel(e))).c_str(), all,
           run(all, e, ActiveSimdLevel(e), DEFAULT_SCORE_BOUND, m, ROUNDS));

  Pairs low = all;
  low.query = rows_of(swbench::low_complexity_query());
  for (SimdLevel l : levels)
    report((std::string("16-bit exact, low-complexity query, ") + SimdLevelName(l)).c_str(), low,
           run(low, StripedElement::Short, l, 65535, m, ROUNDS));
  return 0;
}
