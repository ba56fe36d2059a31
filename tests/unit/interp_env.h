// Shared set-up of the interpreter's unit tests: the kernel, the domain
// modules installed as main installs them, the interpreter's hooks, and a
// helper that runs statements of the language.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "algo/algo_builtins.h"
#include "geneprot/geneprot_builtins.h"
#include "interp/hooks.h"
#include "interp/input.h"
#include "interp/parser.h"
#include "interp/statements.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "geneprot/geneprot_builtins.h"
#include "kernel_env.h"
#include "seq/seq_builtins.h"

namespace testenv {

class InterpreterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    seq::Install();
    geneprot::Install();
    algo::Install();
    interp::InstallInterpreterHooks();
    interp::InitInputUnits();
  }
};

inline ::testing::Environment* const interp_env =
    ::testing::AddGlobalTestEnvironment(new InterpreterEnvironment);

// Runs the statements of text silently; the value of the last one.
inline kernel::ALGEB run(const std::string& text) {
  kernel::ALGEB s = interp::PelmarParse(text.data(), static_cast<long>(text.size()));
  return s == nullptr ? kernel::null : interp::evalstat_strict(s, 2);
}

}  // namespace testenv
