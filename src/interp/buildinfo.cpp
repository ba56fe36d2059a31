// The build's values.
#include "buildinfo.h"

#include "kernel/store.h"
#include "kernel/text.h"

#ifndef PELMAR_COMPILER_OPTIONS
// When the build defines no options, the options string is empty rather than a missing macro.
#define PELMAR_COMPILER_OPTIONS ""
#endif

namespace interp {

using namespace kernel;

const char* const VersionType = "64-bit";
const char* const Architecture = "Linux";
const char* const CompiledWith = "g++";
const char* const CompilerVersion = __VERSION__;
const char* const CompilerOptions = PELMAR_COMPILER_OPTIONS;
// Adjacent literals join at compile time, so the date and time of this file's compilation read as
// one string.
const char* const DateCompiled = __DATE__ " " __TIME__;
const char* const LogoDate = "2011-11-28";
const char* const Vectorized = "ON";

ALGEB BuildValues() {
  // Length 10 holds nine values in slots 1 to 9, the length counting the header word.
  ALGEB seq = Newl1(10, EXPSEQ);
  S(seq, 1) = CreateString(VersionType);
  S(seq, 2) = CreateString(Architecture);
  S(seq, 3) = NewNumber(Version);
  S(seq, 4) = CreateString(CompiledWith);
  S(seq, 5) = CreateString(CompilerVersion);
  S(seq, 6) = CreateString(CompilerOptions);
  S(seq, 7) = CreateString(DateCompiled);
  // The word size in bytes, for example 8 where a word is 64 bits.
  S(seq, 8) = MakeImm(static_cast<long>(sizeof(WORD)));
  S(seq, 9) = CreateString(Vectorized);
  return seq;
}

}  // namespace interp
