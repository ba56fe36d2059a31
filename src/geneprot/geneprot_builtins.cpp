// The install of the gene and protein identification code.
#include "geneprot_builtins.h"

#include "geneprot/nucpep_builtins.h"
#include "interp/host.h"

namespace geneprot {

void Install() { BindNucPepBuiltins(interp::BindBuiltin); }

}  // namespace geneprot
