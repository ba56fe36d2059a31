// What the program was built as: the values the version built-in returns
// and the banner shows.
#pragma once

#include "kernel/object.h"

namespace interp {

extern const char* const VersionType;
extern const char* const Architecture;
extern const char* const CompiledWith;
extern const char* const CompilerVersion;
extern const char* const CompilerOptions;
extern const char* const DateCompiled;
extern const char* const LogoDate;
extern const char* const Vectorized;
constexpr double Version = 4.0;

// The EXPSEQ of the build's values (the version built-in).
kernel::ALGEB BuildValues();

}  // namespace interp
