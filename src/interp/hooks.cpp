// The interpreter's side of the kernel's hooks, and the domain modules'
// start-up work.
#include "hooks.h"

#include <vector>

#include "interp/append.h"
#include "interp/compress.h"
#include "interp/eval.h"
#include "interp/host.h"
#include "interp/numeric.h"
#include "interp/parser.h"
#include "interp/polymorph.h"
#include "interp/procfacts.h"
#include "interp/procs.h"
#include "interp/statements.h"
#include "kernel/collector.h"
#include "kernel/hashtab.h"
#include "kernel/mprintf.h"
#include "kernel/printhooks.h"
#include "kernel/store.h"
#include "math/matrix.h"

namespace interp {

using namespace kernel;
using namespace math;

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

// The domain modules' start-up work, in the order registered.
std::vector<void (*)()> startup_work;

}  // namespace

void AtStartup(void (*work)()) { startup_work.push_back(work); }

void InstallInterpreterHooks() {
  InstallNumericHooks();
  AssignNameHook = assign_silently;
  PrintfMethodHook = printf_method;
  EvalsysfHook = evalsysf;
  PrintMethodHook = print_with_method;
  LexicalLocalHook = EvalLexicalName;
  RegisterRoot(&parsestat);
  for (void (*work)() : startup_work) work();
  RegisterCollectionHook(ClearAppendCache);
  RegisterCollectionHook(ForgetProcRoutes);
  InstallCompressHooks();
}

}  // namespace interp
