// Alignment passes in cells per second (the TotalDPCells count over the time
// taken): the general one-row pass in the Global, CFE and Local (NoSelf)
// modes, the two-lane local kernel, and the linear-space traceback as a
// multiple of one Global pass. A 400-residue query against the proteins of a
// FASTA file, under the PAM 250 matrix of the alignment tests.
//
// Usage: align_bench [FASTA [COUNT]], run from the repository root. Without a
// file the database is the 50 Swiss-Prot proteins of the test fixtures. The
// query is the first 400 residues of the first protein that long; the
// database is the first COUNT proteins (all by default); letters outside the
// 20 amino acids become X. bench/align_bench.sh runs the peers on the same
// pairs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_env.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "seq/align.h"
#include "seq/alphabet.h"
#include "seq/dynprog.h"
#include "seq/seq_builtins.h"

using namespace kernel;
using benchenv::run;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ROUNDS = 3;
const std::string kAmino = "ARNDCQEGHILKMFPSTWYV";

std::string clean(const std::string& s) {
  std::string out;
  for (char c : s) out += kAmino.find(c) != std::string::npos ? c : 'X';
  return out;
}

std::vector<std::string> read_fasta(const char* path, size_t count) {
  std::ifstream in(path);
  std::vector<std::string> seqs;
  std::string line;
  while (std::getline(in, line) && seqs.size() <= count) {
    if (line.empty()) continue;
    if (line[0] == '>') seqs.emplace_back();
    else if (!seqs.empty()) seqs.back() += clean(line);
  }
  if (seqs.size() > count) seqs.pop_back();
  return seqs;
}

std::vector<std::string> fixture_proteins() {
  run("ReadProgram('tests/lang/fixtures/swiss_proteins.pel'):");
  ALGEB list = NAMEVALUE(naminstall("Proteins"));
  std::vector<std::string> seqs;
  for (long k = 1; k < LENGTH(S(list, 1)); k++) {
    ALGEB t = S(S(list, 1), k);
    seqs.push_back(clean(std::string(TEXTCHARS(t), static_cast<size_t>(TEXTLEN(t)))));
  }
  return seqs;
}

struct Rate {
  double seconds, cells;
};

// The best of ROUNDS runs of f over every protein.
template <typename F>
Rate measure(const std::vector<std::string>& db, F f) {
  Rate best{1e30, 0};
  for (int r = 0; r < ROUNDS; r++) {
    double before = seq::totcells;
    auto t0 = Clock::now();
    for (const std::string& p : db) f(p);
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (secs < best.seconds) best = Rate{secs, seq::totcells - before};
  }
  return best;
}

void report(const char* what, Rate r) {
  std::printf("%-44s %10.3f %12.0f %10.3f\n", what, r.seconds, r.cells, r.cells / r.seconds / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  benchenv::start_interpreter();
  return benchenv::run_in_frame("align_bench", [&] {
    benchenv::load_test_matrices();
    ALGEB dm = NAMEVALUE(naminstall("PamDM"));
    size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : static_cast<size_t>(-1);
    std::vector<std::string> db = argc > 1 ? read_fasta(argv[1], count) : fixture_proteins();
    auto longer = std::find_if(db.begin(), db.end(), [](const std::string& s) { return s.size() >= 400; });
    if (longer == db.end()) {
      std::printf("align_bench: no protein of 400 residues\n");
      return 1;
    }
    const std::string query = longer->substr(0, 400);
    seq::AlignScope scope(dm);
    seq::AlignState& st = seq::Align();
    int m1, m2;
    auto pass = [&](int mode) {
      return [&, mode](const std::string& p) {
        seq::DynProgScoreSS(seq::SeqCont{query.data()}, 400, seq::SeqCont{p.data()}, static_cast<long>(p.size()),
                            &m1, &m2, mode, seq::MAXDOUBLE);
      };
    };
    std::printf("query 400 residues, %zu proteins (%s)\n", db.size(), argc > 1 ? argv[1] : "test fixture");
    std::printf("%-44s %10s %12s %10s   (best of %d)\n", "pass", "seconds", "cells", "Gcells/s", ROUNDS);
    Rate global = measure(db, pass(seq::Global));
    report("general pass, Global", global);
    report("general pass, CFE", measure(db, pass(seq::CFE)));
    st.NoSelf = 1;  // distinct buffers: nothing is forbidden, the general path runs
    report("general pass, Local (NoSelf)", measure(db, pass(seq::Local)));
    st.NoSelf = 0;
    report("two-lane kernel, Local", measure(db, pass(seq::Local)));
    std::string o1(query.size() + 100000, ' '), o2(o1);
    std::vector<double> scores;
    for (const std::string& p : db) {
      seq::DynProgScoreSS(seq::SeqCont{query.data()}, 400, seq::SeqCont{p.data()}, static_cast<long>(p.size()), &m1,
                          &m2, seq::Global, seq::MAXDOUBLE);
      scores.push_back(seq::AlignRows().S[p.size()]);
    }
    size_t k = 0;
    Rate strings = measure(db, [&](const std::string& p) {
      seq::SprMatR(query.data(), 400, p.data(), static_cast<long>(p.size()), scores[k++ % scores.size()], o1.data(),
                   o2.data(), 5e-5);
    });
    std::printf("%-44s %10.3f   %.2f x one Global pass\n", "DynProgStrings traceback (SprMatR)", strings.seconds,
                strings.seconds / global.seconds);
    return 0;
  });
}
