// A folder of the test's own in the temporary folder, removed with all it
// holds when the test ends, so that tests running at once never meet.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/pelmar_unitXXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  void write(const std::string& name, const std::string& content) const { std::ofstream(file(name)) << content; }
  // Writes content gzip-compressed under name.
  void write_gzipped(const std::string& name, const std::string& content) const {
    write("plain.tmp", content);
    std::string cmd = "gzip -c '" + file("plain.tmp") + "' > '" + file(name) + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

 private:
  std::string path_;
};
