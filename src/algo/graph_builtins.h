// The graph built-ins: VertexCover (255), VertexCover2 (256), Clique (257)
// and MaxEdgeWeightClique (265), adapters from the language's graph
// structure to the solvers and back.
#pragma once

#include "interp/host.h"

namespace algo {

using kernel::ALGEB;

// A smallest vertex cover (clique = false) or a largest clique of the one
// graph in args, with VertexCoverLowerBound or CliqueUpperBound assigned.
ALGEB VertexCover(ALGEB args, bool clique);
// A cover with fewer than K nodes of Graph(Edges(...), Nodes(...)) given
// with ends as node numbers, as small as the search finds; t holds the graph
// and K.
ALGEB VertexCover2(ALGEB t);
// A clique of large total edge weight of the one graph in args, with
// TotalEdgeWeight assigned.
ALGEB MaxEdgeWeightClique(ALGEB args);

void BindGraphBuiltins(interp::BindFn bind);

}  // namespace algo
