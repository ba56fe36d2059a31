// Reading the language's graph structure,
// Graph(Edges(Edge(x, n1, n2), ...), Nodes(...)), for the graph built-ins:
// its two fields, the matching of edge ends against the nodes, the settings
// the solvers read, and the set of nodes they answer.
#pragma once

#include <utility>
#include <vector>

#include "kernel/object.h"

namespace algo {

using kernel::ALGEB;

// The values a field stands for: the arguments of a function term, the
// elements of a list or set, or the members of a sequence. They live in the
// field's object, which the argument sequence keeps alive.
struct Elements {
  ALGEB* first = nullptr;
  long count = 0;
  ALGEB operator[](long i) const { return first[i]; }
};

struct GraphFields {
  Elements edges, nodes;
};

// Selects the fields Edges and then Nodes of g by name; either must be a
// function term, list, set or sequence ("selector returns invalid Edges",
// "selector returns invalid Nodes").
GraphFields ReadGraphFields(ALGEB g);

// Finds node values by their structural hash, then Equal: the first node
// equal to a value wins, without comparing it to every node.
class NodeIndex {
 public:
  explicit NodeIndex(const Elements& nodes);
  // The vertex number of the first node equal to x, or -1.
  int find(ALGEB x) const;

 private:
  Elements nodes_;
  std::vector<std::pair<long, int>> by_hash_;  // (hash, vertex), ascending
  bool has_structures_ = false;                // a node may be equal by its class's method
};

// The vertices of the ends of entry e, which must be an Edge term of three
// arguments ("is and invalid Edge", about e) whose ends equal nodes
// ("contains a reference to an inexistent node", about e's arguments).
std::pair<int, int> MatchEdge(ALGEB e, const NodeIndex& nodes);

// A solver's budget factor, the value of the setting name: 1 when
// unassigned, else a number that is not negative ("invalid value of
// IterFactor").
double IterFactorSetting(const char* name);

// The set of the nodes of the given vertices.
ALGEB NodeSet(const Elements& nodes, const std::vector<int>& vertices);

// Assigns the integer v to the language name, silently.
void AssignInteger(const char* name, long v);

}  // namespace algo
