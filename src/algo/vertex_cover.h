// The branch-and-bound vertex-cover solver behind VertexCover and Clique: the
// graph record with its packed neighbour lists, the reductions and bounds it
// is composed of (vertex removal, list intersection, the pendant rule, clique
// growth, the lower bound, the greedy cover), and the search itself.
//
// Everything here works on vertex numbers 0 .. n-1 and knows nothing of the
// store; the built-ins map node values to vertices and back. Traces go to
// standard output, governed by the print level handed in.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace algo {

using NodeId = std::int16_t;
using VertexPair = std::pair<int, int>;

constexpr int VC_MAXVS = 1000;      // vertices of a record
constexpr long VC_MAXES = 340000;   // entries of all neighbour lists together

// One state of the graph. The list of vertex i is edges[vs[i] .. vs[i] +
// inc[i] - 1], vs being shared by every copy (lists only shrink in place, so
// a list never moves). Lists are strictly ascending and symmetric over the
// vertices still present; a removed vertex has degree 0.
struct VCGraph {
  std::vector<NodeId> inc;    // the current degree of each vertex
  std::vector<NodeId> edges;  // all neighbour lists, packed
};

// The state of one solver call: the record as built, the offsets shared by
// its copies, the work arrays of the rules, the memo of the search and the
// scratch records of every recursion level. Not re-entrant.
class VertexCoverSearch {
 public:
  // Builds the record of n vertices from loop-free pairs (repeats allowed);
  // complement builds the record of the complement graph instead. Raises
  // "too many edges in complement graph" when that does not fit.
  VertexCoverSearch(int n, const std::vector<VertexPair>& pairs, bool complement, long printlevel);
  ~VertexCoverSearch();

  int n() const { return n_; }
  int m() const { return m_; }  // distinct edges of the record as built
  const VCGraph& record() const { return root_; }

  // Removes vertex v and all its edges from g.
  void RemoveVertex(int v, VCGraph& g) const;
  // Applies the pendant rule until no vertex of degree 1 is left; appends
  // the vertices it covers to sol and returns how many.
  int RemoveAllPendants(NodeId* sol, VCGraph& g);
  // A lower bound on the size of a smallest cover of g; destroys g.
  int VCLowerBound(VCGraph& g);
  // A greedy cover of g written to sol: its size, or upb once it would reach
  // upb vertices. g must have no vertex of degree 1; it is destroyed.
  int VertexCoverGreedy(VCGraph& g, int upb, NodeId* sol);
  // Prints the one-line summary of g that ends a search trace line.
  void VCDisplayInfo(const VCGraph& g) const;

  // Searches g (changed in place) for a cover with fewer than upb vertices
  // within the budget iter; h is the signature of the vertices chosen on the
  // way down. A result below upb is the size of the cover left in sol; upb or
  // more means none was found (sol then means nothing).
  int VertexCoverR(VCGraph& g, int upb, double iter, NodeId* sol, std::uint64_t h);

  // The two runs of the solver on the record: the first without branching,
  // the second (when the first did not meet the bound) under the budget
  // factor. Fills the cover and returns the lower bound, which equals the
  // cover's size when the cover is proven smallest.
  int Solve(double iter_factor, std::vector<int>& cover);

  // The deepest recursion level the search reached.
  int max_depth() const { return max_depth_; }

 private:
  struct Level;
  struct Clique {
    std::vector<NodeId> members;
    int size = 0;
    long degree_sum = 0;
  };

  using Word = std::uint64_t;

  const NodeId* list(const VCGraph& g, int v) const { return g.edges.data() + vs_[v]; }
  NodeId* list(VCGraph& g, int v) const { return g.edges.data() + vs_[v]; }
  bool has_edge(const VCGraph& g) const;
  Level& level(int depth);

  // Grows cliques from every triangle of g, members in ascending order: each
  // next member is the smallest vertex above the newest that is adjacent to
  // all members. at_size(members, k, degree_sum) runs at every size reached
  // and at_complete(...) when a clique cannot grow further; either stops the
  // growth by returning true. Growths that could reach neither the size
  // floor nor a simplicial member are cut short (the visitors would ignore
  // them).
  template <class AtSize, class AtComplete>
  bool GrowCliques(const VCGraph& g, const int& floor, AtSize at_size, AtComplete at_complete);
  // The neighbour sets of g as rows of bits, for word-parallel intersection.
  void BuildRows(const VCGraph& g);
  Word* row(int v) { return rows_.data() + static_cast<size_t>(v) * static_cast<size_t>(words_); }
  // r = a ∩ b ∩ {vertices above low} (r may be a); the number of its members.
  int IntersectAbove(Word* r, const Word* a, const Word* b, int low) const;
  // The smallest member of s above after, or n.
  int NextMember(const Word* s, int after) const;
  // The first member of the clique whose whole neighbourhood lies in it, or -1.
  int SimplicialMember(const VCGraph& g, const NodeId* members, int k) const;
  // The edge (i1, i2) whose degree sum is least (fewest = true) or greatest.
  bool ExtremeEdge(const VCGraph& g, bool fewest, int& i1, int& i2) const;
  // Duplicate pairs of degree-2 vertices: the neighbours of the first such
  // pair in vertex order.
  bool FindDegreeTwoTwins(const VCGraph& g, int& a, int& b);
  int Branch(VCGraph& g, int upb, double iter, NodeId* sol, std::uint64_t h, const Clique& best, int depth);

  int n_ = 0, m_ = 0;
  bool complement_ = false;
  long printlevel_ = 0;
  std::vector<int> vs_;
  VCGraph root_;
  std::vector<NodeId> stack_;        // work list of the pendant rule
  int words_ = 0;                    // words of a row of vertex bits
  std::vector<Word> rows_;           // the neighbours of each vertex, as bits
  std::vector<Word> common_bits_;    // common neighbours of a clique's first edge
  std::vector<Word> cand_bits_;      // vertices that could still join a growing clique
  std::vector<NodeId> members_;      // the growing clique
  std::vector<NodeId> lb_cover_;     // the lower bound's pendant vertices (not kept)
  Clique lb_clique_;                 // the lower bound's best clique of a round
  std::vector<float> NeighWei_;      // d^-1.6 by degree d
  std::vector<std::uint64_t> VCsign_;
  std::vector<std::uint64_t> VCsignature_;
  std::vector<std::uint64_t> twin_keys_;
  VCGraph lb_copy_;                  // the copy a greedy finish bounds from below
  bool VCexact_ = false;
  int depth_ = 0, max_depth_ = 0;
  std::vector<std::unique_ptr<Level>> levels_;
};

// The answer of the solver for a graph of n vertices given as loop-free
// pairs (repeats allowed). clique = false looks for a smallest cover, true
// for a largest clique (through a smallest cover of the complement).
struct VertexCoverAnswer {
  std::vector<int> vertices;  // the cover or the clique, ascending
  int bound = 0;              // lower bound on a cover, upper bound on a clique
  int depth = 0;              // deepest recursion level of the search
};
VertexCoverAnswer SolveVertexCover(int n, const std::vector<VertexPair>& pairs, bool clique, double iter_factor,
                                   long printlevel);

}  // namespace algo
