// Built-in 310, NBody: points in k2 dimensions whose distances fit a matrix,
// found in k1 >= k2 dimensions.
#pragma once

#include "interp/host.h"

namespace algo {

// NBody(Dist, Var, k1, k2, rho1, rho2, inipos) on language values: reads the
// settings GAP and NBody_Parameters, checks the arguments, embeds, assigns
// NBodyPotential and NBody_Cost and returns the n x k2 layout in normal
// position. inipos is null when not given.
kernel::ALGEB NBody(kernel::ALGEB Dist, kernel::ALGEB Var, int k1, int k2, double rho1, double rho2,
                    kernel::ALGEB inipos);

// Binds 310.
void BindNBodyBuiltins(interp::BindFn bind);

}  // namespace algo
