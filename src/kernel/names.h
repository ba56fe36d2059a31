// The predefined names, the type names and the shared constants made at
// start-up, and the kernel's start-up itself.
#pragma once

#include "object.h"

namespace kernel {

// Slots of the predefined names, in creation order.
enum IniName {
  ININquote, ININdquote, ININtquote, ININDB, ININNULL, ININNoDefault, ININNoIndexing,
  ININNormalizeOnAssign, ININNumberFormat, ININReadLibrary, ININabs, ININargs, ININarrow,
  ININbreak, ININbuiltin, ININcolon, ININfactorial, ININfalse, ININintersect, ININiterate,
  ININlasterror, ININlibname, ININlogPAM1, ININnargs, ININnext, ININoperator, ININpolymorphic,
  ININprintlevel, ININprocname, ININtable, ININtrace, ININtrue, ININunknown, ININzippable,
  MAXININnames
};

// Slots of the type names, in creation order.
enum TypeName {
  ININAnd, ININAssign, ININDayMatrix, ININForLoop, ININIfStat, ININLocal, ININMatch, ININNot,
  ININOr, ININParam, ININStatSeq, ININStop, ININVectorDB, ININanything, ININarray, ININboolean,
  ININcatenate, ININcompressed, ININconstant, ININdatabase, ININequal, ININexpseq, ININfloat,
  ININinteger, ININless, ININlessequal, ININlist, ININmatrix, ININname, ININnegative,
  ININnumeric, ININplus, ININposint, ININpositive, ININpower, ININprocedure, ININrange,
  ININrelation, ININselect, ININset, ININstring, ININstructure, ININsymbol, ININtimes,
  ININunequal,
  TYNAMESIZE
};

extern const char* const IniNameSpelling[MAXININnames];
extern const char* const TypeNameSpelling[TYNAMESIZE];
extern ALGEB ininame[MAXININnames];
extern ALGEB tyname[TYNAMESIZE];

// Shared constants.
extern ALGEB null;        // the empty EXPSEQ, the value NULL
extern ALGEB EmptyList, EmptySet;
extern ALGEB ModuleNull;  // a second, distinct 1-word EXPSEQ marking modules
extern ALGEB cons0, cons1, consm1;
extern ALGEB prompt;      // the text "> "

// The value slot of a NAME (0 when unassigned).
inline ALGEB& NAMEVALUE(ALGEB name) { return S(name, 1); }
// The value of a predefined name.
inline ALGEB& IniValue(IniName i) { return S(ininame[i], 1); }

// Builds the kernel's initial state: tables, constants, predefined and type
// names, the top-level frame and the one-character texts. Runs once.
void KernelInit();

}  // namespace kernel
