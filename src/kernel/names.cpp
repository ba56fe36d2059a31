// Predefined names, type names, shared constants and the kernel's start-up.
#include "names.h"

#include "errors.h"
#include "frame.h"
#include "hashtab.h"
#include "output.h"
#include "store.h"
#include "text.h"

namespace kernel {

// Kept in IniName order: KernelInit installs entry i as ininame[i], so this list and the enum must
// change together.
const char* const IniNameSpelling[MAXININnames] = {
    "\"", "\"\"", "\"\"\"", "DB", "NULL", "NoDefault", "NoIndexing", "NormalizeOnAssign",
    "NumberFormat", "ReadLibrary", "abs", "args", "arrow", "break", "builtin", "colon",
    "factorial", "false", "intersect", "iterate", "lasterror", "libname", "logPAM1", "nargs",
    "next", "operator", "polymorphic", "printlevel", "procname", "table", "trace", "true",
    "unknown", "zippable"};

// Kept in TypeName order, installed as tyname[i], like the list above.
const char* const TypeNameSpelling[TYNAMESIZE] = {
    "And", "Assign", "DayMatrix", "ForLoop", "IfStat", "Local", "Match", "Not", "Or", "Param",
    "StatSeq", "Stop", "VectorDB", "anything", "array", "boolean", "catenate", "compressed",
    "constant", "database", "equal", "expseq", "float", "integer", "less", "lessequal", "list",
    "matrix", "name", "negative", "numeric", "plus", "posint", "positive", "power", "procedure",
    "range", "relation", "select", "set", "string", "structure", "symbol", "times", "unequal"};

ALGEB ininame[MAXININnames];
ALGEB tyname[TYNAMESIZE];

ALGEB null, EmptyList, EmptySet, ModuleNull, cons0, cons1, consm1, prompt;

Env* Environment = &IniEnv;
ALGEB TopLevelStack[PelmarStackSize];
Env IniEnv = {false, 1, TopLevelStack};

void KernelInit() {
  // The bits are kept as well, so that isNaNerror can compare them exactly; as doubles, NaNs never
  // compare equal.
  NaNerror = MakeNaN(A(1));
  NaNerrorCons = double_bits(NaNerror);

  Environment = &IniEnv;
  IniEnv.evlstlev = 1;

  nametab = NewHashTab(NAMETSIZE + 1);
  remembertab = NewHashTab(REMEMBERTSIZE + 1);

  cons0 = MakeImm(0);
  cons1 = MakeImm(1);
  consm1 = MakeImm(-1);

  // Names are installed before null exists, so the values of the quote names and of NULL are only
  // set further down.
  for (int i = 0; i < MAXININnames; i++) ininame[i] = naminstall(IniNameSpelling[i]);
  for (int i = 0; i < TYNAMESIZE; i++) tyname[i] = naminstall(TypeNameSpelling[i]);
  PrepareOutOfMemory();

  // null and ModuleNull are both one-word EXPSEQs, but they are separate objects, so only a
  // pointer comparison tells a module marker from NULL.
  null = New1(EXPSEQ);
  EmptyList = New2(LIST, null);
  EmptySet = New2(SET, null);
  ModuleNull = New1(EXPSEQ);
  IniValue(ININquote) = IniValue(ININdquote) = IniValue(ININtquote) = null;
  IniValue(ININNULL) = null;

  prompt = CreateString("> ");

  IniEnv.stack = TopLevelStack;
  IniValue(ININprintlevel) = cons1;
  TopLevelStack[ENVlink] = nullptr;
  TopLevelStack[ENVprintlevel] = A(1);
  // Every slot from Actvlocals to the end of the top-level frame starts as NULL.
  for (int i = Actvlocals; i < PelmarStackSize; i++) TopLevelStack[i] = null;

  InitOneChars();

  // Output goes to standard output until some unit is selected.
  w_unit = stdout;
}

}  // namespace kernel
