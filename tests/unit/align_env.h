// Shared pieces of the alignment tests: the test matrices loaded into the
// interpreter, random sequences, and shell commands run from the repository
// root (for the comparisons with Biopython).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <random>
#include <string>

#include "interp_env.h"
#include "seq/alphabet.h"

namespace testenv {

// Reads the library's built-ins and the fixtures that make IntDM and PamDM.
inline void load_alignment_matrices() {
  seq::InitializeAP();
  run("printlevel := 0:");
  run("readfile := proc(f) option builtin; 194 end:");
  run("readfile('" PELMAR_SOURCE_DIR "/lib/builtins'):");
  for (const char* f : {"dayhoff_counts.pel", "dayhoff_real.pel", "align_matrices.pel"})
    run(std::string("ReadProgram('" PELMAR_SOURCE_DIR "/tests/lang/fixtures/") + f + "'):");
}

// minlen to maxlen letters drawn from letters.
inline std::string random_sequence(std::mt19937& rng, const std::string& letters, int minlen, int maxlen) {
  int n = std::uniform_int_distribution<int>(minlen, maxlen)(rng);
  std::string s;
  for (int k = 0; k < n; k++) s += letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
  return s;
}

// The exit status and output of `sh -c command` run from the repository root.
inline int shell(const std::string& command, std::string* output) {
  std::string line = "cd '" PELMAR_SOURCE_DIR "' && " + command;
  FILE* p = popen(line.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  output->clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether python3-biopython is there for the comparisons.
inline bool have_biopython() {
  std::string out;
  return shell("/usr/bin/python3 -c 'import Bio.Align' 2>/dev/null", &out) == 0;
}

}  // namespace testenv
