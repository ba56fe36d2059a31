// Type expressions and the test whether a value has a type; the type name of
// a value.
#pragma once

#include "interp/host.h"
#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;
using kernel::WORD;

// The type name of s (a NAME), or 0 for kinds that never reach the language.
ALGEB type1(ALGEB s);
// For a type name that denotes one object kind, that kind constant; else 0.
WORD typesel(ALGEB t);
// The test of a bare double against a type (packed vector elements).
int type_numeric(double r, ALGEB typ);
int type_array(ALGEB s, ALGEB args, long ia);
int type_matrix(ALGEB s, ALGEB subtyp);
int onlyconst(ALGEB s);
int nametype(ALGEB s);

}  // namespace interp
