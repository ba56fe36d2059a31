// The maximum edge-weight clique search behind MaxEdgeWeightClique: a
// randomised beam search that grows cliques one vertex at a time. Generation
// g holds up to SizeLimit partial cliques of g vertices, with their weight
// and the vertices that could still join them; each generation extends them
// into the next, skipping vertex sets already seen in it, until a generation
// adds nothing.
//
// Works on vertex numbers 0 .. n-1 (n at most 2000) and knows nothing of the
// store; diagnostics go to standard output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "algo/bitset.h"

namespace algo {

using weight_t = std::int64_t;

constexpr int MEWC_MAXVS = BITSET_FIXED_LENGTH;

// A partial clique: the weight of the edges among its vertices, its
// vertices, and the vertices adjacent to all of them.
struct ParSol {
  weight_t Cost;
  bitset_t InSol;
  bitset_t Inters;
};

// The two beams, kept from one call to the next and replaced together when
// a call needs more room than they have. Their contents mean nothing
// between calls.
class CliqueBeams {
 public:
  // Room for size partial cliques in each beam; when the memory cannot be
  // had, "ran out of memory", keeping the beams as they were.
  void Reserve(long size);
  long capacity() const { return capacity_; }
  ParSol* curr() { return curr_.get(); }
  ParSol* next() { return next_.get(); }
  void Swap() { curr_.swap(next_); }

 private:
  std::unique_ptr<ParSol[]> curr_, next_;
  long capacity_ = 0;
};

// One Edge entry: its ends and its weight (already truncated, never
// negative). A later entry for a pair replaces an earlier one's weight; an
// entry from a vertex to itself joins nothing.
struct WeightedEdge {
  int i, j;
  weight_t w;
};

struct EdgeWeightCliqueSettings {
  double iter_factor = 1;            // beam size factor
  int mode = 1;                      // how the beam is topped up at random: 1, 2 or 3
  long printlevel = 0;
  double (*uniform)() = nullptr;     // uniform numbers in [0, 1)
};

struct EdgeWeightClique {
  std::vector<int> vertices;  // ascending
  weight_t weight = 0;        // the total weight of the edges among them
};

// The heaviest clique the search finds in the graph of n >= 2 vertices and
// the given entries. Weights summing past 2^63 - 1 over the pairs are "Edge
// Weights are too large"; a factor that makes the beam larger than 2^31 - 1
// partial cliques is "invalid value of IterFactor".
EdgeWeightClique MaxEdgeWeightCliqueSearch(int n, const std::vector<WeightedEdge>& entries,
                                           const EdgeWeightCliqueSettings& settings, CliqueBeams& beams);

}  // namespace algo
