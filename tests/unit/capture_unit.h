// Test helpers that catch what the printer writes.
#pragma once

#include <cstdio>
#include <string>

#include "kernel/output.h"
#include "kernel/printer.h"

namespace testenv {

// What lineprint writes for x, through a diversion.
inline std::string show(kernel::ALGEB x, int parlev = 0) {
  static char buf[kernel::PRINTBUFSIZE];
  kernel::DivertPrint divert(buf, sizeof buf);
  kernel::lineprint(x, parlev);
  return buf;
}

// Makes a temporary file the output unit, at column 0, while it lives.
class CaptureUnit {
 public:
  CaptureUnit() : file_(std::tmpfile()), saved_(kernel::w_unit), saved_line_(kernel::lline) {
    kernel::w_unit = file_;
    kernel::lline = 0;
  }
  ~CaptureUnit() {
    kernel::w_unit = saved_;
    kernel::lline = saved_line_;
    std::fclose(file_);
  }
  CaptureUnit(const CaptureUnit&) = delete;
  CaptureUnit& operator=(const CaptureUnit&) = delete;
  // Everything written so far.
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string s;
    for (int c; (c = std::fgetc(file_)) != EOF;) s += static_cast<char>(c);
    return s;
  }

 private:
  FILE* file_;
  FILE* saved_;
  long saved_line_;
};

}  // namespace testenv
