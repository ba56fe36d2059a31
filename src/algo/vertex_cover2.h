// The parameterised vertex-cover solver behind VertexCover2: a best-first
// search for a cover with fewer than K vertices of a small graph (at most 350
// vertices and 2500 edges), then for smaller and smaller ones. Every search
// node is one record holding the graph that is left, the part of the cover
// chosen so far and the degree-2 folds applied on the way; reduction rules
// shrink it, and it branches on a vertex of largest degree.
//
// Works on vertex numbers 0 .. n-1 and knows nothing of the store; traces go
// to standard output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace algo {

constexpr int VC2_MAXVS = 350;           // vertices of a search
constexpr int VC2_MAXES = 5000;          // list entries of the input (2500 edges)
constexpr long VC2_TIMEBOUND = 101000;   // search steps of one call, over all passes

// A degree-2 fold: x's neighbours a and b were joined to each other and to
// each other's neighbours, and x left the graph.
struct Fold {
  int a, b, x;
};

// One search node. Vertex i's neighbours are edges[vs[i] .. vs[i] + inc[i]
// - 1]; the lists lie in vertex order, edges holds exactly their entries,
// and a removed vertex has degree 0 and start -1. Lists are symmetric and
// hold no repeats; construction sorts them and new edges go at their end.
struct VC2Graph {
  std::vector<std::int16_t> inc;
  std::vector<int> vs;
  std::vector<std::int16_t> edges;
  std::vector<std::int16_t> VC;  // the partial cover, in the order of addition
  std::vector<Fold> history;     // the folds applied, oldest first
  // Bits of the vertices where the containment rule may newly apply: a
  // clear bit was looked at in vain, and neither its neighbours nor theirs
  // have changed since.
  std::vector<std::uint64_t> unchecked;
};

// The root record of n vertices from edges given as vertex pairs; an edge
// given twice (in either direction) or joining a vertex to itself is
// "repeated edges are not allowed".
VC2Graph BuildVC2Graph(int n, const std::vector<std::pair<int, int>>& edges);

// Adds the edge {u, v} at the end of both lists; nothing when u = v or when
// the edge exists.
void AddEdge(int u, int v, VC2Graph& g);
// Removes v and all its edges.
void MyNewRemoveVertex(int v, VC2Graph& g);
// Puts x into the cover and removes it.
void RSVertex(int x, VC2Graph& g);

// The reduction rules. Kernelize makes one pass of the high-degree rule
// under the bound K; the others apply their rule once, at the first place it
// applies, and return 1, or -1 when it applies nowhere.
void Kernelize(VC2Graph& g, long K);
int ExistPendants(VC2Graph& g);
int ExistCliqueNode(VC2Graph& g);
int ExistDegTwo(VC2Graph& g);
// All rules to a fixpoint.
void Reduce(VC2Graph& g, long K);
// Turns a cover of the folded graph into one of the graph before the folds.
void PostProcess(VC2Graph& g);

// Hands values out by highest priority first, first in first out among
// equal priorities.
template <class T>
class PriorityFifo {
 public:
  void push(int prior, T value) {
    heap_.push_back(Item{prior, next_++, value});
    std::push_heap(heap_.begin(), heap_.end(), after);
  }
  T pop() {
    std::pop_heap(heap_.begin(), heap_.end(), after);
    T value = heap_.back().value;
    heap_.pop_back();
    return value;
  }
  bool empty() const { return heap_.empty(); }

 private:
  struct Item {
    int prior;
    std::uint64_t order;
    T value;
  };
  // Whether a is handed out after b.
  static bool after(const Item& a, const Item& b) {
    return a.prior < b.prior || (a.prior == b.prior && a.order > b.order);
  }
  std::vector<Item> heap_;
  std::uint64_t next_ = 0;
};

struct VC2Answer {
  bool found = false;
  std::vector<int> cover;        // in the order the search added the vertices
  std::vector<long> pass_steps;  // the step count at the end of each pass
};

// Looks for a cover of root with fewer than K vertices, and then for smaller
// ones, within budget search steps.
VC2Answer SearchVertexCover2(VC2Graph root, int K, long budget = VC2_TIMEBOUND);

}  // namespace algo
