// The interpreter's side of the kernel's hooks.
#include "hooks.h"

#include "interp/append.h"
#include "interp/compress.h"
#include "interp/eval.h"
#include "interp/matrix.h"
#include "interp/numeric.h"
#include "interp/parser.h"
#include "interp/statements.h"
#include "interp/polymorph.h"
#include "interp/procfacts.h"
#include "interp/procs.h"
#include "kernel/mprintf.h"
#include "kernel/collector.h"
#include "kernel/hashtab.h"
#include "kernel/printhooks.h"
#include "kernel/store.h"
#include "seq/seq_builtins.h"

namespace interp {

using namespace kernel;

namespace {

// Offers a value to its class's lprint method.
bool print_with_method(ALGEB value) {
  ALGEB m = PolymorphicFunction(value, "lprint");
  if (m == nullptr) return false;
  UnaryPolymorphic(naminstall("lprint"), value);
  return true;
}

ALGEB printf_method(ALGEB directive, ALGEB value) {
  return BinaryPolymorphic(naminstall("printf"), directive, value);
}

void assign_silently(ALGEB name, ALGEB value) { assign(name, value, -1); }

}  // namespace

void InstallInterpreterHooks() {
  InstallNumericHooks();
  AssignNameHook = assign_silently;
  PrintfMethodHook = printf_method;
  EvalsysfHook = evalsysf;
  PrintMethodHook = print_with_method;
  LexicalLocalHook = EvalLexicalName;
  RegisterRoot(&parsestat);
  seq::InstallSeqHooks();
  RegisterCollectionHook(ClearAppendCache);
  RegisterCollectionHook(ForgetProcRoutes);
  InstallCompressHooks();
}

}  // namespace interp
