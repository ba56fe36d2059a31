// Shared set-up of the unit tests: the kernel initialised once per process,
// and a helper that runs code under an armed handler and reports the error.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"

namespace testenv {

class KernelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    kernel::SetStackBoundsOfThisThread();
    kernel::KernelInit();
  }
};

inline ::testing::Environment* const kernel_env =
    ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// The message of the language error that f raises ("" when it raises none).
template <typename F>
std::string error_of(F f) {
  using namespace kernel;
  Env frame{true, Environment->evlstlev, Environment->stack};
  EnvGuard guard(&frame);
  try {
    f();
  } catch (const NonLocalExit& e) {
    EXPECT_EQ(e.code, Error);
    ALGEB err = IniValue(ININlasterror);
    if (ID(err) == EXPSEQ) err = S(err, 2);
    return NAMECHARS(err);
  }
  return "";
}

}  // namespace testenv
