// The sequence code's install: its built-ins bound to their numbers, the
// record selections handed to the indexing, its option of `set`, and the
// builder state registered with the collector, all through the
// interpreter's door.
#pragma once

namespace seq {

// Binds 55, 66, 100-105, 152, 164, 165, 170-175 and 225, and the alignment
// numbers 85, 245 and 260 (BindAlignBuiltins); installs the Dayhoff-matrix
// and database selections and the option TotalDPCells; sets up the residue
// alphabets; and has the matrix builder's roots registered once the kernel
// has started. main calls it once, before the interpreter starts.
void Install();

}  // namespace seq
