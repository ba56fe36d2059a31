// Built-in adapters of the gene and protein identification code, and its
// install.
#include "geneprot_builtins.h"

#include "geneprot/massdyn.h"
#include "geneprot/massprofile.h"
#include "geneprot/npsearch_builtins.h"
#include "geneprot/nucpep_builtins.h"
#include "geneprot/splicegram_builtins.h"
#include "interp/host.h"

namespace geneprot {

namespace {

kernel::ALGEB bi_MassProfile2(interp::BuiltinArgs& b) { return MassProfile2(b.a(1), b.a(2)); }

}  // namespace

void Install() {
  BindNucPepBuiltins(interp::BindBuiltin);
  BindNucPepSearchBuiltins(interp::BindBuiltin);
  BindSpliceGramBuiltins(interp::BindBuiltin);
  interp::BindBuiltin(191, bi_MassProfile2);
  interp::BindBuiltin(192, DynProgMass);
  interp::BindBuiltin(193, DynProgMassDb);
}

}  // namespace geneprot
