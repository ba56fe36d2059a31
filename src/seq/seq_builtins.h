// The sequence code's install: its built-ins bound to their numbers, the
// record selections handed to the indexing, its options of `set`, and the
// builder state registered with the collector, all through the
// interpreter's door.
#pragma once

namespace seq {

// Binds 55, 66, 100-105, 152, 164, 165, 170-175 and 225, and the alignment
// numbers 85, 245 and 260 (BindAlignBuiltins), the database numbers
// (BindDatabaseBuiltins), ProbDynProg (179), EstimatePam (215) and the
// automata (270-273); installs the Dayhoff-matrix and database selections
// and the options TotalDPCells and mapsize; sets up the residue alphabets;
// and has the matrix builder's roots and the database's printer hooks
// installed once the kernel has started. main calls it once, before the
// interpreter starts.
void Install();

}  // namespace seq
