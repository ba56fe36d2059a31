// Test helper that runs a command of the shell from the repository root, for
// the tests that compare pelmar with an outside tool.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testenv {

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
