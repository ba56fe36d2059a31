// The gene and protein identification code's install: its built-ins bound
// to their numbers through the interpreter's door.
#pragma once

namespace geneprot {

// Binds the DNA-against-protein numbers 185, 216, 305 and 306 and the
// mass-spectrometry numbers 191 (MassProfile2), 192 (DynProgMass) and 193
// (DynProgMassDb). main calls it once, after seq::Install, before the
// interpreter starts.
void Install();

}  // namespace geneprot
