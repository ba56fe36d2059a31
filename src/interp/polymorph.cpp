// Polymorphic dispatch by class name.
#include "polymorph.h"

#include <string>

#include "interp/conversions.h"
#include "interp/eval.h"
#include "interp/procs.h"
#include "interp/types.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

// The class of a value: the head name of a structure, else its type name.
const char* class_of(ALGEB a) {
  // A FUNCTION whose head (operand 1) is a NAME takes that name as its class, so point(1, 2) has
  // class "point". The IMMINT tests come before each ID, because immediate integers carry no
  // header to read.
  if (!IMMINT(a) && ID(a) == FUNCTION && !IMMINT(S(a, 1)) && ID(S(a, 1)) == NAME) return NAMECHARS(S(a, 1));
  // Any other value is classed by the name type1 gives it. When type1 gives none, the value has no
  // class and no dispatch happens.
  ALGEB t = type1(a);
  return t != nullptr ? NAMECHARS(t) : nullptr;
}

}  // namespace

// Joins class and operation with "_", so class "point" and op "add" look for "point_add". srchname
// only finds existing names and never installs one, and a value counts only when it is a PROC.
ALGEB PolymorphicFunction(ALGEB a, const char* op) {
  const char* cls = class_of(a);
  if (cls == nullptr) return nullptr;
  std::string method = std::string(cls) + "_" + op;
  // A name this long cannot be in the table, so the lookup is skipped.
  if (method.size() >= MAX_NAME_LENGTH) return nullptr;
  ALGEB pair = srchname(method.c_str());
  if (pair == NOTFOUND()) return nullptr;
  ALGEB m = S(pair, 1);
  ALGEB v = name_value(m);
  if (v == nullptr || IMMINT(v)) return nullptr;
  // Evaluating an autoload value loads the procedure. The name is then read again, and the new
  // value must still be a non-immediate PROC.
  if (is_autoload(v)) {
    eval(v);
    v = name_value(m);
    if (v == nullptr || IMMINT(v)) return nullptr;
  }
  return ID(v) == PROC ? m : nullptr;
}

ALGEB UnaryPolymorphic(ALGEB fn, ALGEB x) {
  ALGEB m = PolymorphicFunction(x, NAMECHARS(fn));
  if (m == nullptr) return nullptr;
  ALGEB p = name_value(m);
  // A builtin is called through an evaluated FUNCTION so the builtin path runs. Any other method
  // goes through evalfunc with x as its only argument.
  if (HasOption(p, ininame[ININbuiltin])) return eval(New3(FUNCTION, m, x));
  return evalfunc(p, New2(EXPSEQ, x), m);
}

ALGEB BinaryPolymorphic(ALGEB fn, ALGEB a, ALGEB b) {
  if (a == nullptr) notimpl("BinaryPolymorphic");
  ALGEB args = New3(EXPSEQ, a, b);
  // The method of a's class is tried first. Only when a's class has none is b's class tried. Both
  // get the same argument sequence.
  ALGEB m = PolymorphicFunction(a, NAMECHARS(fn));
  if (m == nullptr) m = PolymorphicFunction(b, NAMECHARS(fn));
  if (m == nullptr) return nullptr;
  return evalfunc(name_value(m), args, m);
}

ALGEB CallPolymorphic(ALGEB t, ALGEB functname) {
  ALGEB first = S(t, 1);
  ALGEB m = PolymorphicFunction(first, toCharptrU(functname));
  if (m != nullptr) return evalfunc(name_value(m), t, m);
  // When the first argument has no method but is already a call of functname, that call is
  // returned as it is.
  if (!IMMINT(first) && ID(first) == FUNCTION && S(first, 1) == functname) return first;
  return nullptr;
}

}  // namespace interp
