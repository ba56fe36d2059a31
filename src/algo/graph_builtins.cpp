// The graph built-ins (see graph_builtins.h): argument checks, conversion of
// the graph structure to vertex numbers, the solver, and the answer as a set
// of nodes with its secondary result assigned.
#include "algo/graph_builtins.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "algo/edge_weight_clique.h"
#include "algo/graph_input.h"
#include "algo/vertex_cover.h"
#include "algo/vertex_cover2.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/store.h"
#include "math/random.h"

namespace algo {

using namespace kernel;
using interp::BuiltinArgs;

namespace {

// Runs a built-in; memory the system refuses to its scratch ends the call
// with the store's own error.
template <class F>
auto refusing_exhaustion(F solve) {
  // Only std::bad_alloc becomes the "ran out of memory" error. Any other exception thrown by solve
  // passes through unchanged, and solve's result is returned as it is.
  try {
    return solve();
  } catch (const std::bad_alloc&) {
    userror("ran out of memory");
  }
}

void check_vertex_cover_limits(long n, long entries) {
  // Raw entries are counted, with repeats and both orientations of a pair included, and the count
  // is doubled. So at most VC_MAXES / 2 entries pass.
  if (2 * entries > VC_MAXES) userror("cannot run with so many edges");
  if (n > VC_MAXVS) userror("cannot run with so many vertices");
}

// The ends of every entry, each pair once, smaller vertex first; an entry
// from a node to itself is refused.
std::vector<VertexPair> distinct_pairs(const GraphFields& f) {
  NodeIndex index(f.nodes);
  std::vector<VertexPair> pairs;
  pairs.reserve(static_cast<size_t>(f.edges.count));
  for (long k = 0; k < f.edges.count; k++) {
    auto [i, j] = MatchEdge(f.edges[k], index);
    if (i == j) userror2(f.edges[k], "is a loop, not allowed");
    pairs.emplace_back(std::min(i, j), std::max(i, j));
  }
  // Sorting and then unique collapse repeated pairs: entries (2,0), (0,2), (1,3) become (0,2),
  // (0,2), (1,3) and then (0,2), (1,3).
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

// The vertices 0 .. count - 1.
std::vector<int> first_vertices(long count) {
  std::vector<int> v(static_cast<size_t>(count));
  for (long k = 0; k < count; k++) v[static_cast<size_t>(k)] = static_cast<int>(k);
  return v;
}

// ---- VertexCover2 ------------------------------------------------------------

constexpr long MAXNID = 32767;

// The immediate-integer test comes first, so ID and S are read only from values that are not
// immediate integers.
bool is_term(ALGEB x, const char* head) { return !IMMINT(x) && ID(x) == FUNCTION && S(x, 1) == naminstall(head); }

// A node number 1 .. n given as an integer or an integral number; 0 otherwise.
long node_number(ALGEB x, long n) {
  // Zero is the failure value, which is why numbers start at 1: with n = 5, an argument of 3 gives
  // 3, while 0, 6 and 2.5 all give 0.
  if (!numeric(x) || !integer(x)) return 0;
  double v = DBL(x);
  return v >= 1 && v <= static_cast<double>(n) ? static_cast<long>(v) : 0;
}

// The bound K: an integer, or a number rounded to the nearest one, within 32 bits.
int bound_argument(ALGEB x) {
  if (!numeric(x)) userror("invalid arguments");
  // Immediate integers are taken exactly, and other numbers go through nearbyint in the current
  // rounding mode, so 2.5 becomes 2 under the default ties-to-even. NaN fails both comparisons and
  // is refused.
  double v = IMMINT(x) ? static_cast<double>(IMMVAL(x)) : std::nearbyint(DBL(x));
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) userror("invalid arguments");
  return static_cast<int>(v);
}

// ---- MaxEdgeWeightClique -----------------------------------------------------

constexpr long MEWC_MAXEDGES = 4000000;  // list entries: 2000000 Edge entries

// The weight of an entry truncated toward zero; never negative, and within 63 bits.
weight_t edge_weight(ALGEB x) {
  // Truncation turns -0.7 into -0, which is not below zero and so passes as weight 0. 2^63 is the
  // first value outside weight_t.
  double w = std::trunc(DBL(x));
  if (w < 0) userror2(x, "Edge Weights should not be negative");
  if (w >= 9223372036854775808.0) userror2(x, "Edge Weights are too large");
  return static_cast<weight_t>(w);
}

int clique_mode_setting() {
  ALGEB v = SettingValue("MaxEdgeWeightCliqueMode");
  // An unassigned setting means mode 1; an assigned one must be an integral number from 1 to 3.
  if (v == nullptr) return 1;
  if (!numeric(v) || !integer(v) || DBL(v) < 1 || DBL(v) > 3) userror("invalid value of MaxEdgeWeightCliqueMode");
  return static_cast<int>(DBL(v));
}

// The beams of the clique search live from one call to the next.
CliqueBeams& clique_beams() {
  static CliqueBeams beams;
  return beams;
}

// The weight is stored as a double, so a total above 2^53 may reach the language rounded.
void assign_weight(weight_t w) { interp::assign(naminstall("TotalEdgeWeight"), NewNumber(static_cast<double>(w)), 0); }

ALGEB bi_VertexCover(BuiltinArgs& b) {
  return refusing_exhaustion([&] { return VertexCover(b.t, false); });
}
ALGEB bi_VertexCover2(BuiltinArgs& b) {
  return refusing_exhaustion([&] { return VertexCover2(b.t); });
}
ALGEB bi_Clique(BuiltinArgs& b) {
  return refusing_exhaustion([&] { return VertexCover(b.t, true); });
}
ALGEB bi_MaxEdgeWeightClique(BuiltinArgs& b) {
  return refusing_exhaustion([&] { return MaxEdgeWeightClique(b.t); });
}

}  // namespace

ALGEB VertexCover(ALGEB args, bool clique) {
  const char* bound = clique ? "CliqueUpperBound" : "VertexCoverLowerBound";
  if (LENGTH(args) != 2) userror("VertexCover/Clique must be called with a single graph");
  GraphFields f = ReadGraphFields(S(args, 1));
  long n = f.nodes.count, entries = f.edges.count;
  std::vector<VertexPair> pairs;
  if (clique) {
    // A complete graph is its own largest clique, whatever its size.
    pairs = distinct_pairs(f);
    // The pairs are distinct with the smaller vertex first, so having n(n-1)/2 of them means every
    // pair is joined: n = 4 needs all 6. This runs before the size limits, so a complete graph of
    // any size is answered. With n = 0 or 1 the count is 0 and all the nodes come back with bound
    // n.
    if (static_cast<long>(pairs.size()) == n * (n - 1) / 2) {
      AssignInteger(bound, n);
      return NodeSet(f.nodes, first_vertices(n));
    }
    check_vertex_cover_limits(n, entries);
  } else {
    // The cover path checks the limits before building the pairs, so an oversized graph is refused
    // without matching its edges.
    check_vertex_cover_limits(n, entries);
    pairs = distinct_pairs(f);
  }
  double factor = IterFactorSetting(clique ? "CliqueIterFactor" : "VertexCoverIterFactor");
  VertexCoverAnswer answer = SolveVertexCover(static_cast<int>(n), pairs, clique, factor, frame_printlevel());
  AssignInteger(bound, answer.bound);
  return NodeSet(f.nodes, answer.vertices);
}

ALGEB VertexCover2(ALGEB t) {
  long nargs = LENGTH(t) - 1;
  if (nargs < 1 || nargs > 2 || !is_term(S(t, 1), "Graph")) userror("invalid arguments");
  ALGEB graph = S(t, 1);
  if (LENGTH(graph) != 4 || !is_term(S(graph, 2), "Edges") || !is_term(S(graph, 3), "Nodes"))
    userror("invalid Graph argument");
  ALGEB edges = S(graph, 2), nodes = S(graph, 3);
  // Here the ends are node numbers, not node values, so the Nodes term is only counted. n and m
  // must each stay below MAXNID.
  long n = LENGTH(nodes) - 2, m = LENGTH(edges) - 2;
  if (n >= MAXNID || m >= MAXNID) userror("graph is too large");
  int K = nargs == 2 ? bound_argument(S(t, 2)) : 0;
  std::vector<VertexPair> pairs;
  pairs.reserve(static_cast<size_t>(m));
  for (long k = 0; k < m; k++) {
    ALGEB e = S(edges, k + 2);
    if (!is_term(e, "Edge") || LENGTH(e) != 5) userror("invalid Edge");
    // Ends are read from slots 3 and 4 and shifted to vertices 0 .. n-1. The pairs keep entry
    // order and orientation, and repeats are not merged.
    long i = node_number(S(e, 3), n), j = node_number(S(e, 4), n);
    if (i == 0 || j == 0) userror("invalid node reference in Edge");
    pairs.emplace_back(static_cast<int>(i - 1), static_cast<int>(j - 1));
  }
  Elements node_values{reinterpret_cast<ALGEB*>(nodes + 2), n};
  // With fewer than three nodes the answer is fixed without looking at the edges: n = 2 gives the
  // first node and bound 1, and n = 0 or 1 gives the empty set and bound 0. K and every edge entry
  // have still been checked.
  if (n < 3) {
    AssignInteger("VertexCoverLowerBound", n < 2 ? 0 : 1);
    return NodeSet(node_values, first_vertices(n < 2 ? 0 : 1));
  }
  if (2 * m > VC2_MAXES) userror("cannot run with so many edges");
  if (n > VC2_MAXVS) userror("cannot run with so many vertices");
  VC2Graph root = BuildVC2Graph(static_cast<int>(n), pairs);
  if (nargs == 1) userror("VertexCover2: should not happen");
  VC2Answer answer = SearchVertexCover2(std::move(root), K);
  return NodeSet(node_values, answer.found ? answer.cover : std::vector<int>{});
}

ALGEB MaxEdgeWeightClique(ALGEB args) {
  if (LENGTH(args) != 2) userror("MaxEdgeWeightClique must be called with a single graph");
  GraphFields f = ReadGraphFields(S(args, 1));
  long n = f.nodes.count, entries = f.edges.count;
  if (2 * entries > MEWC_MAXEDGES) userror("cannot run with so many edges");
  if (n > MEWC_MAXVS) userror("cannot run with so many vertices");
  // The search needs n >= 2 and at least one entry. Otherwise the weight is 0, and the answer is
  // the first node, or no node when n is 0.
  if (n <= 1 || entries == 0) {
    assign_weight(0);
    return NodeSet(f.nodes, first_vertices(n <= 0 ? 0 : 1));
  }
  EdgeWeightCliqueSettings settings;
  settings.iter_factor = IterFactorSetting("CliqueIterFactor");
  settings.mode = clique_mode_setting();
  settings.printlevel = frame_printlevel();
  settings.uniform = math::mrand;
  NodeIndex index(f.nodes);
  std::vector<WeightedEdge> weighted;
  weighted.reserve(static_cast<size_t>(entries));
  // Entries go to the search unmerged, and loops are not refused here. Each entry's weight, from
  // slot 2, is checked only after its ends have matched nodes.
  for (long k = 0; k < entries; k++) {
    auto [i, j] = MatchEdge(f.edges[k], index);
    weighted.push_back(WeightedEdge{i, j, edge_weight(S(f.edges[k], 2))});
  }
  EdgeWeightClique clique = MaxEdgeWeightCliqueSearch(static_cast<int>(n), weighted, settings, clique_beams());
  assign_weight(clique.weight);
  return NodeSet(f.nodes, clique.vertices);
}

void BindGraphBuiltins(interp::BindFn bind) {
  bind(255, bi_VertexCover, nullptr);
  bind(256, bi_VertexCover2, nullptr);
  bind(257, bi_Clique, nullptr);
  bind(265, bi_MaxEdgeWeightClique, nullptr);
}

}  // namespace algo
