// The built-ins that search and summarise DNA-against-protein matches: all
// local matches of two regions (184) and of a list of region pairs (224),
// the regions of an aligned match (226) and its PAM distance (186).
#pragma once

#include "interp/host.h"
#include "kernel/object.h"

namespace geneprot {

// Built-in 184: the local matches of the regions npm marks, under the
// peptide matrix dm, scoring at least goal (below 0: the best only).
kernel::ALGEB GetAllNucPepMatches(kernel::ALGEB npm, kernel::ALGEB dm, double goal);
// Built-in 226: the regions [type, score, nucleotides, amino acids] of a match.
kernel::ALGEB NucPepRegions(kernel::ALGEB npm);

// Binds 184, 186, 224 and 226.
void BindNucPepSearchBuiltins(interp::BindFn bind);

}  // namespace geneprot
