// Shared set-up of the benchmarks: the best of a few timed runs, the
// interpreter started as main starts it, a language error reported as the
// benchmark's failure, and the synthetic counts Dayhoff matrices are built
// from.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "geneprot/geneprot_builtins.h"
#include "interp/hooks.h"
#include "interp/input.h"
#include "interp/parser.h"
#include "interp/statements.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "math/matrix.h"
#include "seq/seq_builtins.h"

namespace benchenv {

using kernel::ALGEB;

// The best of `rounds` times of f, in seconds.
template <typename F>
double best_time(F f, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; r++) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Starts the kernel, the domain modules, the interpreter's hooks and its
// input units, as main does.
inline void start_interpreter() {
  kernel::SetStackBoundsOfThisThread();
  seq::Install();
  geneprot::Install();
  kernel::KernelInit();
  interp::InstallInterpreterHooks();
  interp::InitInputUnits();
}

// Runs body (returning an exit status) in a frame of its own. A language
// error prints "name: message" and gives the status 1.
template <typename F>
int run_in_frame(const char* name, F body) {
  using namespace kernel;
  Env frame{true, Environment->evlstlev, Environment->stack};
  EnvGuard guard(&frame);
  try {
    return body();
  } catch (const NonLocalExit&) {
    ALGEB err = IniValue(ININlasterror);
    if (ID(err) == EXPSEQ) err = S(err, 2);
    std::printf("%s: %s\n", name, NAMECHARS(err));
    return 1;
  }
}

// Runs the statements of text silently; the value of the last one.
inline ALGEB run(const std::string& text) {
  ALGEB s = interp::PelmarParse(text.data(), static_cast<long>(text.size()));
  return s == nullptr ? kernel::null : interp::evalstat_strict(s, 2);
}

// Reads the built-ins and the test matrices IntDM and PamDM (from the
// repository root).
inline void load_test_matrices() {
  run("printlevel := 0:");
  run("readfile := proc(f) option builtin; 194 end:");
  run("readfile('lib/builtins'):");
  for (const char* f : {"dayhoff_counts.pel", "dayhoff_real.pel", "align_matrices.pel"})
    run(std::string("ReadProgram('tests/lang/fixtures/") + f + "'):");
}

// Symmetric mutation counts over the 20 amino acids with a zero diagonal.
inline ALGEB synthetic_counts() {
  std::vector<double> a(400);
  for (int i = 0; i < 20; i++)
    for (int j = 0; j < 20; j++)
      a[static_cast<size_t>(i * 20 + j)] = i == j ? 0 : ((i + 1) * (j + 1) + 3 * (i + j + 2)) % 29 + 1;
  return math::NewMatrix(a.data(), 20, 20);
}

// Uneven residue counts to go with them.
inline ALGEB synthetic_residue_counts() {
  std::vector<double> f(20);
  for (int i = 0; i < 20; i++) f[static_cast<size_t>(i)] = 10 + ((i + 1) * 37) % 41;
  return math::NewLISTNUM(f.data(), 20);
}

// Writes s as a one-record FASTA file of 60-letter lines; a file that cannot
// be opened is passed over (the comparison that reads it then says so).
inline void write_fasta(const std::string& path, const char* name, const std::string& s) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fprintf(f, ">%s\n", name);
  for (size_t k = 0; k < s.size(); k += 60) std::fprintf(f, "%s\n", s.substr(k, 60).c_str());
  std::fclose(f);
}

}  // namespace benchenv
