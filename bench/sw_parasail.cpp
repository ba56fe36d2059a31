// The parasail peer of sw_bench: the same pairs, matrix and gap costs
// (parasail's open 11 and extend 1: a gap of k costs 11 + (k - 1)) through
// parasail's striped Smith-Waterman functions, each pair one call (parasail
// builds the query profile inside every call). Built and run by
// bench/sw_bench.sh, which installs parasail; never part of the program.
//
// Usage: sw_parasail QUERY.fasta DB.fasta FIXTURE [--scores FILE]
//        [--byte-flags FILE] [--byte-subset FILE]
// with the meanings of sw_bench's options (the 16-bit scores of
// parasail_sw_striped_sse2_128_16; 8-bit saturation of the widest 8-bit
// striped function).
#include <parasail.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sw_common.h"

namespace {

constexpr int ROUNDS = 3;

struct Outcome {
  double seconds = 1e30;
  std::vector<int> scores;
  std::vector<int> saturated_pairs;  // 1 for each pair whose result saturated
  long saturated = 0;
};

Outcome run(parasail_function_t* fn, const std::string& q, const std::vector<swbench::Protein>& db,
            const std::vector<size_t>& which, const parasail_matrix_t* m, int rounds) {
  Outcome o;
  for (int r = 0; r < rounds; r++) {
    std::vector<int> scores, saturated_pairs;
    double t0 = swbench::cpu_seconds();
    for (size_t k : which) {
      const std::string& s = db[k].residues;
      parasail_result_t* res = fn(q.data(), static_cast<int>(q.size()), s.data(), static_cast<int>(s.size()),
                                  swbench::kOpen, swbench::kExtend, m);
      scores.push_back(parasail_result_get_score(res));
      saturated_pairs.push_back(parasail_result_is_saturated(res) != 0 ? 1 : 0);
      parasail_result_free(res);
    }
    double t = swbench::cpu_seconds() - t0;
    if (t < o.seconds) o.seconds = t;
    o.scores = std::move(scores);
    o.saturated_pairs = std::move(saturated_pairs);
  }
  for (int f : o.saturated_pairs) o.saturated += f;
  return o;
}

double cells_of(const std::vector<swbench::Protein>& db, const std::vector<size_t>& which, size_t qlen) {
  double c = 0;
  for (size_t k : which) c += static_cast<double>(qlen) * static_cast<double>(db[k].residues.size());
  return c;
}

void report(const char* what, double cells, const Outcome& o) {
  long sum = 0;
  for (int s : o.scores) sum += s;
  std::printf("%-40s %8.3f s %7.3f Gcells %7.3f Gcells/s  saturated %5ld/%zu  score sum %ld\n", what, o.seconds,
              cells / 1e9, cells / o.seconds / 1e9, o.saturated, o.scores.size(), sum);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: sw_parasail QUERY.fasta DB.fasta FIXTURE [options]\n");
    return 2;
  }
  swbench::Inputs in = swbench::read_inputs(argc, argv);
  const std::vector<swbench::Protein>& db = in.db;
  parasail_matrix_t* m = parasail_matrix_create(swbench::kAlphabet.c_str(), 0, 0);
  for (int i = 0; i < 21; i++)
    for (int j = 0; j < 21; j++) parasail_matrix_set_value(m, i, j, in.table[static_cast<size_t>(i * 21 + j)]);

  std::string q = swbench::first_of_length(in.queries, 361).residues;
  std::vector<size_t> all = swbench::read_subset(nullptr, db.size());
  double cells = cells_of(db, all, q.size());

  struct Fn {
    const char* name;
    parasail_function_t* fn;
  };
  const Fn sixteen[] = {{"parasail_sw_striped_sse2_128_16", parasail_sw_striped_sse2_128_16},
                        {"parasail_sw_striped_sse41_128_16", parasail_sw_striped_sse41_128_16},
                        {"parasail_sw_striped_avx2_256_16", parasail_sw_striped_avx2_256_16}};
  for (const Fn& f : sixteen) {
    Outcome o = run(f.fn, q, db, all, m, ROUNDS);
    report(f.name, cells, o);
    if (in.scores_out != nullptr && f.fn == parasail_sw_striped_sse2_128_16)
      swbench::write_lines(in.scores_out, o.scores, "%d\n");
  }

  const Fn eight[] = {{"parasail_sw_striped_sse2_128_8", parasail_sw_striped_sse2_128_8},
                      {"parasail_sw_striped_sse41_128_8", parasail_sw_striped_sse41_128_8},
                      {"parasail_sw_striped_avx2_256_8", parasail_sw_striped_avx2_256_8}};
  Outcome flags = run(eight[2].fn, q, db, all, m, 1);
  std::printf("8-bit: %ld of %zu pairs saturate (%.2f%%)\n", flags.saturated, all.size(),
              100.0 * static_cast<double>(flags.saturated) / static_cast<double>(all.size()));
  if (in.flags_out != nullptr) swbench::write_lines(in.flags_out, flags.saturated_pairs, "%d\n");
  std::vector<size_t> sub = swbench::read_subset(in.byte_subset, db.size());
  for (const Fn& f : eight) {
    std::string what = std::string(f.name) + (in.byte_subset ? " (subset)" : "");
    report(what.c_str(), cells_of(db, sub, q.size()), run(f.fn, q, db, sub, m, ROUNDS));
  }

  std::string low = swbench::low_complexity_query();
  for (const Fn& f : sixteen)
    report((std::string(f.name) + ", low-complexity query").c_str(), cells, run(f.fn, low, db, all, m, ROUNDS));
  parasail_matrix_free(m);
  return 0;
}
