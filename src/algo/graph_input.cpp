// Reading the graph structure of the graph built-ins (see graph_input.h).
#include "algo/graph_input.h"

#include <algorithm>

#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/store.h"

namespace algo {

using namespace kernel;

namespace {

// The values x stands for, or false when it is not a container of values.
bool elements_of(ALGEB x, Elements& e) {
  // A null selection, an immediate integer or any other kind yields false. Function-term arguments
  // start after the head at slot 2. List and set members sit in the sequence at S(x, 1) from its
  // slot 1, and a sequence's own members start at slot 1. Each count is the length less the slots
  // skipped.
  if (x == nullptr || IMMINT(x)) return false;
  switch (CASE_ID(x)) {
    case 12:  // FUNCTION
      e = {reinterpret_cast<ALGEB*>(x + 2), LENGTH(x) - 2};
      return true;
    case 22: case 28:  // LIST, SET
      e = {reinterpret_cast<ALGEB*>(S(x, 1) + 1), LENGTH(S(x, 1)) - 1};
      return true;
    case 21:  // EXPSEQ
      e = {reinterpret_cast<ALGEB*>(x + 1), LENGTH(x) - 1};
      return true;
    default: return false;
  }
}

ALGEB field(ALGEB g, const char* name) {
  // The index is a one-member sequence holding the field's name, passed to selector as a single
  // subscript.
  WORD index[25] = {EXPSEQ | 2, I(naminstall(name))};
  return interp::selector(g, index, 1, nullptr);
}


}  // namespace

GraphFields ReadGraphFields(ALGEB g) {
  GraphFields f;
  ALGEB edges = field(g, "Edges");
  ALGEB nodes = field(g, "Nodes");
  if (!elements_of(edges, f.edges)) userror("selector returns invalid Edges");
  if (!elements_of(nodes, f.nodes)) userror("selector returns invalid Nodes");
  return f;
}

NodeIndex::NodeIndex(const Elements& nodes) : nodes_(nodes) {
  by_hash_.reserve(static_cast<size_t>(nodes.count));
  for (long v = 0; v < nodes.count; v++) {
    // by_hash_ is sorted by hash and then by vertex. So nodes with the same hash lie in ascending
    // vertex order, and find meets the first such node first.
    by_hash_.emplace_back(hashalg(nodes[v]), static_cast<int>(v));
    if (is_kind(nodes[v], FUNCTION)) has_structures_ = true;
  }
  std::sort(by_hash_.begin(), by_hash_.end());
}

int NodeIndex::find(ALGEB x) const {
  long h = hashalg(x);
  // Pairing h with -1, which is below every vertex, lands on the first entry of hash h: in (5,0),
  // (7,2), (7,4), h = 7 starts at (7,2).
  auto at = std::lower_bound(by_hash_.begin(), by_hash_.end(), std::make_pair(h, -1));
  for (; at != by_hash_.end() && at->first == h; ++at)
    if (interp::Equal(nodes_[at->second], x, 0)) return at->second;
  // A structure can be equal to a value of another form through its class's
  // own equality, which no hash foresees.
  if (has_structures_ || is_kind(x, FUNCTION))
    for (long v = 0; v < nodes_.count; v++)
      if (interp::Equal(nodes_[v], x, 0)) return static_cast<int>(v);
  return -1;
}

std::pair<int, int> MatchEdge(ALGEB e, const NodeIndex& nodes) {
  static ALGEB edge_name = nullptr;
  if (edge_name == nullptr) edge_name = naminstall("Edge");
  if (IMMINT(e) || ID(e) != FUNCTION || S(e, 1) != edge_name || LENGTH(e) != 5) userror2(e, "is and invalid Edge");
  int i = nodes.find(S(e, 3));
  // The second end is looked up only when the first one matched. Either failure gives the same
  // error, which shows the weight and both ends as one sequence.
  int j = i < 0 ? -1 : nodes.find(S(e, 4));
  if (j < 0) userror2(New4(EXPSEQ, S(e, 2), S(e, 3), S(e, 4)), "contains a reference to an inexistent node");
  return {i, j};
}

double IterFactorSetting(const char* name) {
  ALGEB v = SettingValue(name);
  if (v == nullptr) return 1;
  if (!numeric(v) || DBL(v) < 0) userror("invalid value of IterFactor");
  return DBL(v);
}

ALGEB NodeSet(const Elements& nodes, const std::vector<int>& vertices) {
  ALGEB seq = Newl1(vertices.size() + 1, EXPSEQ);
  for (size_t k = 0; k < vertices.size(); k++) S(seq, static_cast<long>(k) + 1) = nodes[vertices[k]];
  return interp::SetNormal(New2(SET, seq));
}

void AssignInteger(const char* name, long v) { interp::assign(naminstall(name), Newint(v), 0); }

}  // namespace algo
