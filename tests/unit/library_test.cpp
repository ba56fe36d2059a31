// The library's bindings of built-in numbers, audited against the table of
// names, parameter counts and options they must follow.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "interp/conversions.h"
#include "interp/dispatch.h"
#include "interp/eval.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "interp_env.h"

using namespace kernel;
using namespace interp;
using testenv::error_of;
using testenv::run;

namespace {

// One row per built-in: its number, the name the library binds it to, the parameter count compared
// only for numbers from 100 up, and the options compared for every row.
struct Binding {
  long number;
  const char* name;
  long params;       // declared parameters
  const char* opts;  // "", "n" (numeric) or "nz" (numeric, zippable)
};

// Every built-in number with its library name.
const Binding kAppendix[] = {
    {1, "assigned", 1, ""},
    {2, "traperror", 1, ""},
    {3, "eval", 1, ""},
    {4, "iff", 3, ""},
    {5, "time", 0, ""},
    {6, "noeval", 1, ""},
    {7, "evalb", 1, ""},
    {8, "return", 0, ""},
    {9, "ReadLibrary", 1, ""},
    {10, "zip", 1, ""},
    {11, "sum", 1, ""},
    {12, "rtime", 0, ""},
    {13, "seq", 1, ""},
    {14, "remember", 1, ""},
    {15, "assert", 1, ""},
    {16, "product", 1, ""},
    {50, "printf", 0, ""},
    {51, "error", 0, ""},
    {52, "iterate", 0, ""},
    {53, "lprint", 0, ""},
    {55, "Match", 0, ""},
    {56, "max", 0, "n"},
    {57, "min", 0, "n"},
    {58, "CreateArray", 0, ""},
    {59, "DrawPlot", 0, ""},
    {61, "sort", 0, ""},
    {63, "op", 0, ""},
    {66, "CodonToInt", 0, ""},
    {69, "sprintf", 0, ""},
    {71, "append", 0, ""},
    {83, "type", 0, ""},
    {84, "arctan", 0, "nz"},
    {85, "DynProgStrings", 0, ""},
    {86, "union", 0, ""},
    {87, "intersect", 0, ""},
    {88, "Normal_Rand", 0, "n"},
    {100, "AToInt", 1, ""},
    {101, "IntToA", 1, ""},
    {102, "AAAToInt", 1, ""},
    {103, "IntToAAA", 1, ""},
    {104, "AminoToInt", 1, ""},
    {105, "IntToAmino", 1, ""},
    {106, "OpenPipe", 1, ""},
    {107, "abs", 1, "nz"},
    {108, "mod", 2, "n"},
    {109, "sqrt", 1, "nz"},
    {110, "exp", 1, ""},
    {111, "ln", 1, ""},
    {112, "length", 1, ""},
    {113, "StringOffset", 1, ""},
    {114, "round", 1, "nz"},
    {115, "sin", 1, "nz"},
    {116, "cos", 1, "nz"},
    {117, "tan", 1, "nz"},
    {118, "arcsin", 1, "nz"},
    {120, "SetRand", 1, ""},
    {121, "OpenAppending", 1, ""},
    {122, "OpenWriting", 1, ""},
    {123, "GaussElim", 2, ""},
    {124, "SearchArray", 2, ""},
    {125, "Identical", 2, ""},
    {126, "CallSystem", 1, ""},
    {127, "ReadRawFile", 1, ""},
    {128, "set", 1, ""},
    {129, "parse", 1, ""},
    {130, "gc", 0, ""},
    {131, "member", 2, ""},
    {132, "ceil", 1, "nz"},
    {133, "erf", 1, "nz"},
    {134, "erfc", 1, "nz"},
    {135, "floor", 1, "nz"},
    {136, "trunc", 1, "nz"},
    {137, "sscanf", 2, ""},
    {138, "matrix_inverse", 1, ""},
    {139, "transpose", 1, ""},
    {140, "Cholesky", 1, ""},
    {141, "erfcinv", 1, "nz"},
    {142, "scalb", 2, "n"},
    {143, "ilogb", 1, "nz"},
    {144, "factorial", 1, "nz"},
    {145, "LnGamma", 1, "nz"},
    {146, "Gamma", 1, "nz"},
    {147, "size", 1, ""},
    {148, "version", 0, ""},
    {149, "hash", 1, ""},
    {150, "HashString", 1, ""},
    {151, "ReadDb", 1, ""},
    {152, "CreateOrigDayMatrix", 3, ""},
    {153, "has", 2, ""},
    {154, "Rand", 0, "n"},
    {155, "IntToAscii", 1, ""},
    {156, "CaseSearchString", 2, ""},
    {157, "AsciiToInt", 1, ""},
    {160, "GetMostFrequentGrams", 2, ""},
    {164, "SearchDayMatrix", 2, ""},
    {165, "CreateOrigDayMatrixNoFreq", 2, ""},
    {166, "SearchString", 2, ""},
    {167, "ProfileEnter", 1, ""},
    {168, "ProfileExit", 1, ""},
    {169, "GetAllMatches", 3, ""},
    {170, "BToInt", 1, ""},
    {171, "IntToB", 1, ""},
    {172, "BBBToInt", 1, ""},
    {173, "IntToBBB", 1, ""},
    {174, "BaseToInt", 1, ""},
    {175, "IntToBase", 1, ""},
    {176, "SearchSeqDb", 1, ""},
    {178, "TotalAlign", 3, ""},
    {179, "ProbDynProg", 6, ""},
    {180, "date", 0, ""},
    {181, "hostname", 0, ""},
    {183, "ApproxSearchString", 3, ""},
    {184, "GetAllNucPepMatches", 3, ""},
    {185, "AlignNucPepMatch", 2, ""},
    {186, "FindNucPepPam", 2, ""},
    {187, "SearchOrderedArray", 2, ""},
    {188, "getpid", 0, ""},
    {189, "sleep", 1, ""},
    {190, "SearchTag", 2, ""},
    {191, "MassProfile2", 2, ""},
    {192, "DynProgMass", 4, ""},
    {193, "DynProgMassDb", 6, ""},
    {194, "ReadProgram", 1, ""},
    {195, "OpenReading", 1, ""},
    {196, "ReadOffsetLine", 2, ""},
    {197, "HammingSearchString", 3, ""},
    {198, "getenv", 1, ""},
    {201, "minus", 2, ""},
    {203, "subset", 2, ""},
    {207, "InputPosition", 0, ""},
    {208, "ConnectTcp", 2, ""},
    {209, "SendTcp", 1, ""},
    {210, "ReceiveTcp", 1, ""},
    {211, "DisconnectTcp", 0, ""},
    {213, "GetGramSiteScore", 2, ""},
    {214, "GetGramRegionScore", 2, ""},
    {215, "EstimatePam", 3, ""},
    {216, "DynProgNucPepString", 1, ""},
    {224, "ParallelAllNucPepMatches", 3, ""},
    {225, "antiparallel", 1, ""},
    {226, "NucPepRegions", 1, ""},
    {228, "lowercase", 1, ""},
    {229, "uppercase", 1, ""},
    {230, "assemble", 1, ""},
    {231, "disassemble", 1, ""},
    {232, "symbol", 1, ""},
    {233, "warning", 1, ""},
    {234, "setenv", 2, ""},
    {241, "Parsimony_merge_e", 2, ""},
    {242, "Parsimony_cost_e", 2, ""},
    {243, "compress", 1, ""},
    {244, "decompress", 1, ""},
    {245, "DynProgRowSpecial", 7, ""},
    {246, "ServerSocket", 1, ""},
    {247, "exit", 1, ""},
    {252, "Eigenvalues", 2, ""},
    {253, "ComputeCubicTSP", 12, ""},
    {254, "ComputeQuarticTSP", 12, ""},
    {255, "VertexCover", 1, ""},
    {256, "VertexCover2", 2, ""},
    {257, "Clique", 1, ""},
    {259, "LinearClassify_X0", 6, ""},
    {260, "DynProgScore", 4, ""},
    {261, "TPIDistr", 5, ""},
    {262, "LinearClassification_DirOpt2", 6, ""},
    {263, "LinearClassification_DirOpt3", 6, ""},
    {264, "LinearClassification_DirOpt4", 6, ""},
    {265, "MaxEdgeWeightClique", 1, ""},
    {266, "MinSquareTree", 5, ""},
    {267, "Synteny_Invert", 4, ""},
    {268, "Synteny_FindOrders", 1, ""},
    {269, "DynProgBoth", 4, ""},
    {270, "Viterbi", 3, ""},
    {271, "ViterbiFast", 3, ""},
    {272, "ViterbiFast1", 3, ""},
    {273, "SparsePFA_FixedPoint", 2, ""},
    {300, "FindLongestRep", 3, ""},
    {301, "CreateString", 2, ""},
    {302, "names", 1, ""},
    {303, "ReadLine", 1, ""},
    {304, "FileStatus", 1, ""},
    {305, "NucPepDynProg", 6, ""},
    {306, "NucPepDynProgBack", 6, ""},
    {307, "TimedCallSystem", 2, ""},
    {308, "LockFile", 2, ""},
    {309, "GetOffset", 2, ""},
    {310, "NBody", 7, ""},
    {311, "GetEntryNumber", 2, ""},
    {314, "AlignOneAll", 5, ""},
    {315, "debug", 0, ""},
    {316, "ReadRawLine", 1, ""},
    {317, "copy", 2, ""},};

class Library : public ::testing::Test {
 protected:
  // Runs once for the suite: ReadLibrary and noeval are bound to built-ins 9 and 6 by hand before
  // the library is read, and libname points the reader at the source tree's lib folder.
  static void SetUpTestSuite() {
    std::string dir = std::string(PELMAR_SOURCE_DIR) + "/lib";
    std::string init = "libname := '" + dir + "': ReadLibrary := proc(name) option builtin; 9 end:"
                       " noeval := proc(x) option builtin; 6 end: ReadLibrary(builtins):";
    // An empty message means the statements raised no error.
    ASSERT_EQ(error_of([&] { run(init); }), "");
  }

  // Looks the name up without installing it; unassigned names, immediate integers and values other
  // than procedures all give nullptr.
  static ALGEB proc_named(const char* name) {
    ALGEB pair = srchname(name);
    if (pair == NOTFOUND()) return nullptr;
    ALGEB v = NAMEVALUE(S(pair, 1));
    return v != nullptr && !IMMINT(v) && ID(v) == PROC ? v : nullptr;
  }
};

TEST_F(Library, EveryNumberHasItsBinding) {
  std::map<long, int> bound;
  // Every bucket of the name table from slot 1 on is walked pair by pair until a zero hash word,
  // counting how many procedures with option builtin carry each number.
  for (long slot = 1; slot < LENGTH(nametab); slot++) {
    ALGEB bucket = S(nametab, slot);
    if (bucket == nullptr) continue;
    for (ALGEB pair = bucket + 1; pair[0] != 0; pair += 2) {
      ALGEB v = NAMEVALUE(S(pair, 1));
      // Immediate integers are excluded before ID is read, as in proc_named.
      if (v != nullptr && !IMMINT(v) && ID(v) == PROC && HasOption(v, ininame[ININbuiltin])) bound[builtin_number(v)]++;
    }
  }
  std::set<long> listed;
  for (const Binding& b : kAppendix) {
    listed.insert(b.number);
    ALGEB p = proc_named(b.name);
    // A missing procedure stops the test, since the checks after it read p.
    ASSERT_NE(p, nullptr) << b.name;
    EXPECT_EQ(builtin_number(p), b.number) << b.name;
    // Exactly one binding per number: a second name bound to the same number shows as a count of
    // 2.
    EXPECT_EQ(bound[b.number], 1) << b.number;
    ALGEB params = S(p, PROCparams);
    // Parameters form an EXPSEQ whose length counts one word beyond its entries, so one less is
    // the parameter count; any other value counts as none.
    long n = !IMMINT(params) && ID(params) == EXPSEQ ? LENGTH(params) - 1 : 0;
    // Rows below 100 are not compared on their parameter count.
    if (b.number >= 100) {
      EXPECT_EQ(n, b.params) << b.name;
    }
    std::string opts = b.opts;
    // numeric goes with any non-empty opts, zippable only with nz, so a row with nz needs both.
    EXPECT_EQ(HasOption(p, tyname[ININnumeric]), !opts.empty()) << b.name;
    EXPECT_EQ(HasOption(p, ininame[ININzippable]), opts == "nz") << b.name;
  }
  // A number bound in the library but missing from the table is reported as a hole.
  for (const auto& [number, count] : bound) EXPECT_TRUE(listed.count(number)) << "hole bound: " << number;
  // FileStat is the record FileStatus builds, a plain procedure.
  ASSERT_NE(proc_named("FileStat"), nullptr);
  EXPECT_FALSE(HasOption(proc_named("FileStat"), ininame[ININbuiltin]));
  EXPECT_EQ(builtin_number(proc_named("FileStatus")), 304);
}

TEST_F(Library, ReservedNamesStayUnbound) {
  // None of these reserved words may hold a procedure, and the ININNULL setting's value must be
  // the null object.
  const char* never[] = {"break", "next", "true", "false", "unknown", "args", "nargs", "procname", "lasterror",
                         "list", "array", "matrix", "structure", "anyfunc", "identical", "plus", "times",
                         "power", "expseq", "range"};
  for (const char* name : never) EXPECT_EQ(proc_named(name), nullptr) << name;
  EXPECT_EQ(IniValue(ININNULL), null);
}

TEST_F(Library, OneArgumentTooManyIsCounted) {
  for (const Binding& b : kAppendix) {
    // Rows below 100 and rows with options are skipped, so only rows whose parameter count was
    // checked are called.
    if (b.number < 100 || std::string(b.opts) != "") continue;
    std::string call = std::string(b.name) + "(";
    // k runs from 0 to params, giving params + 1 zeros: AToInt, with one parameter, becomes
    // AToInt(0, 0): and must fail with 2 arguments.
    for (long k = 0; k <= b.params; k++) call += k == 0 ? "0" : ", 0";
    call += "):";
    char want[256];
    std::snprintf(want, sizeof want, "%s was incorrectly called with %ld arguments", b.name, b.params + 1);
    // run raises the error from inside the call; error_of turns it into its message.
    EXPECT_EQ(error_of([&] { run(call); }), want) << call;
  }
}

}  // namespace
