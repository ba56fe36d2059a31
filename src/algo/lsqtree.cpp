// The least-squares tree: incidences, the path walk, the fit and the
// three-point closed form.
#include "algo/lsqtree.h"

#include <algorithm>
#include <cmath>

#include "kernel/errors.h"

namespace algo {

void LsqTree::Incidences() {
  int filled[MXS - 2] = {};
  for (int e = edge_count() - 1; e >= 0; e--) {
    for (int v : {Edge[e].From, Edge[e].To}) {
      if (is_leaf(v)) continue;
      inc[v - ne][filled[v - ne]++] = e;
    }
  }
}

void LsqTree::MS_ShortestPath(double len, int from, int ExcludedEdge) {
  // An explicit stack in place of recursion, since a walk may pass n nodes.
  WalkStep* stack = walk_stack;
  int top = 0;
  stack[top++] = {from, ExcludedEdge, len};
  while (top > 0) {
    WalkStep s = stack[--top];
    if (is_leaf(s.node)) {
      ConShortestPath[s.node] = s.len;
      ShortestLabel[s.node] = label;
      continue;
    }
    const int* slots = inc[s.node - ne];
    for (int k = 2; k >= 0; k--) {  // pushed backwards, so taken in slot order
      int e = slots[k];
      if (e == s.excluded) continue;
      stack[top++] = {other_end(e, s.node), e, s.len + Edge[e].len};
    }
  }
}

double LsqTree::DistanceFit() {
  if (ne <= 1) return 0;
  double fit = 0;
  for (int e = 0; e < edge_count(); e++) {
    int x, beyond;
    if (Edge[e].From < ne - 1) {
      x = Edge[e].From, beyond = Edge[e].To;
    } else if (Edge[e].To < ne - 1) {
      x = Edge[e].To, beyond = Edge[e].From;
    } else {
      continue;
    }
    // Every leaf hangs on one edge, so each pair is counted once, from its
    // lower leaf (leaf n - 1 is never the lower one).
    MS_ShortestPath(Edge[e].len, beyond, e);
    for (int j = x + 1; j < ne; j++) {
      double r = ConShortestPath[j] - data.D(x, j);
      fit += data.W(x, j) * (r * r);
    }
  }
  return fit;
}

void LsqTree::ThreeOptim() {
  const int centre = 3;
  int a = other_end(0, centre), b = other_end(1, centre), c = other_end(2, centre);
  double dab = data.D(a, b), dac = data.D(a, c), dbc = data.D(b, c);
  Edge[0].len = std::max(MinLen, (dab + dac - dbc) / 2);
  Edge[1].len = std::max(MinLen, (dab + dbc - dac) / 2);
  Edge[2].len = std::max(MinLen, (dac + dbc - dab) / 2);
}

void LsqTree::ResetSupports() {
  for (int e = 0; e < edge_count(); e++) Edge[e].support = 1;
}

void LsqTree::RequireFiniteLengths() const {
  for (int e = 0; e < edge_count(); e++)
    if (!std::isfinite(Edge[e].len)) kernel::userror("unable to represent result");
}

}  // namespace algo
