// The built-ins of DNA-against-protein alignment: the score of the
// codon-phase passes (305 forward, 306 backwards), the alignment of a match
// (185) and its rendering (216).
#pragma once

#include "geneprot/npdynprog.h"
#include "interp/host.h"
#include "kernel/object.h"

namespace geneprot {

// The coding every pass of a call runs: the generic one when the variable
// NPDPSoft is true, else the unrolled one.
NPCoding CodingSetting();
// "Sequences are longer than BASES bases/100010 amino acids".
[[noreturn]] void SequencesTooLong(long bases);
// Whether dm is a Dayhoff matrix whose type reads Peptide.
bool ReadsPeptide(kernel::ALGEB dm);

// Built-in 185: the match npm aligned under the peptide matrix dm, a new
// NucPepMatch with its Sim, NucGaps, PepGaps and Introns.
kernel::ALGEB AlignNucPepMatch(kernel::ALGEB npm, kernel::ALGEB dm);
// Built-in 216: the list [nucleotide line, peptide line] of an aligned match.
kernel::ALGEB DynProgNucPepString(kernel::ALGEB npm);

// Binds 185, 216, 305 and 306.
void BindNucPepBuiltins(interp::BindFn bind);

}  // namespace geneprot
