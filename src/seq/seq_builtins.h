// The sequence code's built-ins and its start-up: residue alphabets and
// Dayhoff matrices bound to their numbers, the record selections handed to
// the indexing, and the builder state registered with the collector.
#pragma once

#include "interp/builtin_cases.h"

namespace seq {

// Binds 66, 100-105, 152, 164, 165, 170-175 and 225, and the alignment
// numbers 85, 245 and 260 (BindAlignBuiltins).
void BindSeqBuiltins(interp::BindFn bind);
// Installs the Dayhoff-matrix and database selections and registers the
// matrix builder's roots. Runs once, after the kernel's start-up.
void InstallSeqHooks();

}  // namespace seq
