// The maximum edge-weight clique search (see edge_weight_clique.h).
#include "algo/edge_weight_clique.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <new>

#include "kernel/errors.h"
#include "kernel/output.h"
#include "kernel/session.h"

namespace algo {

namespace {

// Bounds on the beam size: SizeBeams raises smaller products of IterFactor and edge count to the
// floor, and rejects anything above the ceiling (also a NaN) as an invalid IterFactor.
constexpr double kMinSizeLimit = 1260;
constexpr double kMaxSizeLimit = 2147483647.0;
constexpr int kFilterPrefixes = 30;  // prefixes of a vertex set entered in the filter

// Bytes of physical memory: no beam may ask for more.
double physical_memory() {
  // When either query fails (sysconf returns -1) or yields 0, the result is 0, and Reserve then
  // refuses any beam.
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 0;
}

// Grows cliques one vertex a generation: the current beam holds partial cliques of equal size,
// each extended into the next beam, a bit filter drops repeated vertex sets, and best_ keeps the
// heaviest seen; Run drives it all.
class BeamSearch {
 public:
  // D_ starts as n*n zeros and every adjacency set empty, so pairs absent from the entries weigh 0
  // and are not neighbours.
  BeamSearch(int n, const EdgeWeightCliqueSettings& settings, CliqueBeams& beams)
      : n_(n), settings_(settings), beams_(beams), D_(static_cast<size_t>(n) * static_cast<size_t>(n), 0),
        adj_(static_cast<size_t>(n)), sum_(static_cast<size_t>(n), 0) {
    for (bitset_t& s : adj_) bitset_clear(&s);
  }

  EdgeWeightClique Run(const std::vector<WeightedEdge>& entries);

 private:
  // Row-major n x n weights; BuildGraph writes both (i, j) and (j, i), keeping it symmetric.
  weight_t& D(int i, int j) { return D_[static_cast<size_t>(i) * static_cast<size_t>(n_) + static_cast<size_t>(j)]; }
  const bitset_t& neighbours(int v) const { return adj_[static_cast<size_t>(v)]; }

  long BuildGraph(const std::vector<WeightedEdge>& entries);
  weight_t PairWeightTotal();
  void SizeBeams(long n_edges);
  void StartingBeam();
  int AddToNew(const ParSol& a, int v);
  int HeaviestCandidate(const ParSol& z) const;
  void TopUp(int maxInters);
  void PrintParSol(const bitset_t& s) const;
  void PrintGeneration(int iter, bool doall) const;

  // settings_ and beams_ are references, so both must outlive Run; n_curr_ and n_new_ count the
  // filled slots of the current and next beams.
  int n_;
  const EdgeWeightCliqueSettings& settings_;
  CliqueBeams& beams_;
  std::vector<weight_t> D_;
  std::vector<bitset_t> adj_;
  std::vector<weight_t> sum_;
  long SizeLimit_ = 0;
  std::vector<std::uint32_t> MembTest_;
  std::uint64_t MaxMembTest_ = 0;
  ParSol best_{};
  long n_curr_ = 0, n_new_ = 0;
};

// D and the adjacency from the entries; the number of distinct edges.
long BeamSearch::BuildGraph(const std::vector<WeightedEdge>& entries) {
  // A repeated pair keeps its last weight; a pair with i == j sets the diagonal weight but adds no
  // edge.
  for (const WeightedEdge& e : entries) {
    D(e.i, e.j) = e.w;
    D(e.j, e.i) = e.w;
    if (e.i != e.j) {
      bitset_set(&adj_[static_cast<size_t>(e.i)], e.j);
      bitset_set(&adj_[static_cast<size_t>(e.j)], e.i);
    }
  }
  // Each edge is counted once from each end: edges (0,1),(1,2) give counts 1, 2, 1, sum 4, so 2
  // edges; duplicate entries count once because they are set bits.
  long degrees = 0;
  for (const bitset_t& s : adj_) degrees += bitset_count(&s);
  return degrees / 2;
}

// The weight of all pairs together; it bounds every clique's weight, so
// once it fits no sum of the search overflows.
weight_t BeamSearch::PairWeightTotal() {
  // Only pairs i < j are summed, so diagonal weights never enter; an overflowing sum raises a user
  // error.
  weight_t total = 0;
  for (int i = 0; i < n_; i++)
    for (int j = i + 1; j < n_; j++)
      if (__builtin_add_overflow(total, D(i, j), &total)) kernel::userror("Edge Weights are too large");
  return total;
}

void BeamSearch::SizeBeams(long n_edges) {
  // Example: IterFactor 1 and 500 edges give 1000 slots, raised to the floor of 1260.
  double size = std::nearbyint(2 * settings_.iter_factor * static_cast<double>(n_edges));
  if (size < kMinSizeLimit) size = kMinSizeLimit;
  if (!(size <= kMaxSizeLimit)) kernel::userror("invalid value of IterFactor");
  SizeLimit_ = static_cast<long>(size);
  // At least 30 / ln 2 filter bits a beam slot keeps false rejections rare.
  int K = static_cast<int>(std::ceil(std::log2(kFilterPrefixes * size / M_LN2 / 32)));
  // Reserve keeps larger arrays from an earlier call, so beams are reused.
  beams_.Reserve(SizeLimit_);
  MembTest_.assign(std::size_t{1} << K, 0);
  MaxMembTest_ = (std::uint64_t{1} << K) - 1;
}

void BeamSearch::StartingBeam() {
  // Every pair of positive weight becomes a 2-clique whose candidates are the common neighbours;
  // pairs found after the beam fills are dropped.
  ParSol* curr = beams_.curr();
  for (int i = 0; i < n_; i++)
    for (int j = i + 1; j < n_; j++) {
      if (D(i, j) <= 0 || n_curr_ >= SizeLimit_) continue;
      ParSol& s = curr[n_curr_++];
      s.Cost = D(i, j);
      bitset_clear(&s.InSol);
      bitset_set(&s.InSol, i);
      bitset_set(&s.InSol, j);
      bitset_and(&s.Inters, &neighbours(i), &neighbours(j));
      if (s.Cost > best_.Cost) best_ = s;
    }
}

// Writes a extended by v into the next slot of the new beam; 1 when it is
// kept, 0 when the filter takes its vertex set for one seen before.
int BeamSearch::AddToNew(const ParSol& a, int v) {
  // The slot is written even when the set is rejected; n_new_ then stays put, so the next
  // extension overwrites it.
  ALGO_ASSERT(n_new_ < SizeLimit_);
  ParSol& c = beams_.next()[n_new_];
  c = a;
  for (int u = bitset_next(&a.InSol, -1); u < BITSET_FIXED_LENGTH; u = bitset_next(&a.InSol, u)) c.Cost += D(v, u);
  bitset_set(&c.InSol, v);
  // A set counts as seen only when the bits of all its last prefixes are set.
  int members = bitset_count(&c.InSol);
  std::uint64_t h = 0;
  bool is_new = false;
  int w = 0;
  for (int u = bitset_next(&c.InSol, -1); u < BITSET_FIXED_LENGTH; u = bitset_next(&c.InSol, u), w++) {
    h = h * 1027 + static_cast<std::uint64_t>(u);
    if (members - w > kFilterPrefixes) continue;
    // Bits above the low 5 pick the word; the low 5 pick the bit within it.
    std::uint32_t& word = MembTest_[(h >> 5) & MaxMembTest_];
    std::uint32_t bit = std::uint32_t{1} << (h & 31);
    if ((word & bit) == 0) {
      word |= bit;
      is_new = true;
    }
  }
  if (!is_new) return 0;
  // Candidates are narrowed only for kept sets: a candidate must neighbour every member, v
  // included.
  bitset_and(&c.Inters, &c.Inters, &neighbours(v));
  if (c.Cost > best_.Cost) best_ = c;
  return 1;
}

// The candidate of z of largest weighted degree (the lowest on ties).
int BeamSearch::HeaviestCandidate(const ParSol& z) const {
  // Uses sum_, the weighted degrees Run fills before the search; returns -1 on no candidates,
  // which Run never passes.
  int bw = -1;
  for (int v = bitset_next(&z.Inters, -1); v < BITSET_FIXED_LENGTH; v = bitset_next(&z.Inters, v))
    if (bw < 0 || sum_[static_cast<size_t>(v)] > sum_[static_cast<size_t>(bw)]) bw = v;
  return bw;
}

// The k-th member (from 0) of s.
int kth_member(const bitset_t& s, long k) {
  // Returns BITSET_FIXED_LENGTH when k is not below the count; callers check the count first.
  int v = bitset_next(&s, -1);
  for (; k > 0; k--) v = bitset_next(&s, v);
  return v;
}

// The member of z's candidates with the most neighbours among them (the
// lowest on ties).
int best_connected_candidate(const ParSol& z, const std::vector<bitset_t>& adj) {
  // Counts neighbours within the candidate set only; strict > keeps the lowest vertex on ties.
  int best = -1, most = -1;
  for (int w = bitset_next(&z.Inters, -1); w < BITSET_FIXED_LENGTH; w = bitset_next(&z.Inters, w)) {
    bitset_t both;
    bitset_and(&both, &z.Inters, &adj[static_cast<size_t>(w)]);
    int c = bitset_count(&both);
    if (c > most) {
      most = c;
      best = w;
    }
  }
  return best;
}

// Extends partial cliques drawn at random, to keep the beam diverse.
void BeamSearch::TopUp(int maxInters) {
  // Tries at most n_curr_ draws and stops once the new beam is full. pos maps a uniform draw onto
  // 0 .. n_curr_-1: with 4 slots, u = 0.6 gives 1.9, rounded to 2. Extensions already made this
  // generation are still in the filter, so repeats are rejected.
  ParSol* curr = beams_.curr();
  for (long attempt = 0; attempt < n_curr_ && n_new_ < SizeLimit_; attempt++) {
    long pos = static_cast<long>(std::nearbyint(static_cast<double>(n_curr_) * settings_.uniform() - 0.5));
    ALGO_ASSERT(pos >= 0 && pos < n_curr_);
    const ParSol& z = curr[pos];
    int new_vertex;
    // Mode 1 draws an index below the beam's largest candidate count, skipping cliques with fewer
    // candidates; mode 2 draws among z's own candidates; mode 3 takes the best-connected one.
    switch (settings_.mode) {
      case 1: {
        long k = static_cast<long>(std::nearbyint(maxInters * settings_.uniform() - 0.5));
        if (k >= bitset_count(&z.Inters)) continue;
        new_vertex = kth_member(z.Inters, k);
        break;
      }
      case 2: {
        if (bitset_is_zero(&z.Inters)) continue;
        long k = static_cast<long>(std::nearbyint(bitset_count(&z.Inters) * settings_.uniform() - 0.5));
        new_vertex = kth_member(z.Inters, k);
        break;
      }
      case 3:
        if (bitset_is_zero(&z.Inters)) continue;
        new_vertex = best_connected_candidate(z, adj_);
        break;
      default: kernel::userror("Invalid ModeSelect");
    }
    ALGO_ASSERT(new_vertex >= 0 && new_vertex < n_);
    n_new_ += AddToNew(z, new_vertex);
  }
}

void BeamSearch::PrintParSol(const bitset_t& s) const {
  const char* sep = "";
  for (int v = bitset_next(&s, -1); v < BITSET_FIXED_LENGTH; v = bitset_next(&s, v), sep = ",")
    kernel::StdoutPrintf("%s%d", sep, v);
}

void BeamSearch::PrintGeneration(int iter, bool doall) const {
  // The reported best must hold at least two vertices.
  if (bitset_count(&best_.InSol) < 2) kernel::userror("invalid nInSol");
  char text[256];
  std::snprintf(text, sizeof text, "end of iter %d, %s%ld in stack", iter, doall ? "doall " : "", n_new_);
  kernel::StdoutPrintf("%s: cost %.8g, InSol=", text, static_cast<double>(best_.Cost));
  PrintParSol(best_.InSol);
  kernel::StdoutPrintf("   Inters: ");
  PrintParSol(best_.Inters);
  kernel::StdoutPrintf("\n");
}

EdgeWeightClique BeamSearch::Run(const std::vector<WeightedEdge>& entries) {
  EdgeWeightClique answer;
  long n_edges = BuildGraph(entries);
  weight_t total = PairWeightTotal();
  // When every pair is an edge (6 edges for n = 4), all vertices form the clique and the pair
  // total is its weight, so the search is skipped.
  if (n_edges == static_cast<long>(n_) * (n_ - 1) / 2) {
    for (int v = 0; v < n_; v++) answer.vertices.push_back(v);
    answer.weight = total;
    return answer;
  }
  // sum_ is each vertex's weighted degree over its neighbours, used by HeaviestCandidate.
  for (int i = 0; i < n_; i++)
    for (int j = bitset_next(&neighbours(i), -1); j < BITSET_FIXED_LENGTH; j = bitset_next(&neighbours(i), j))
      sum_[static_cast<size_t>(i)] += D(i, j);
  SizeBeams(n_edges);

  // The -1 sentinel survives only if no pair has positive weight, as StartingBeam admits no
  // others.
  best_.Cost = -1;
  bitset_clear(&best_.InSol);
  bitset_clear(&best_.Inters);
  StartingBeam();
  // iter is the clique size of the current beam, starting at 2 for pairs.
  for (int iter = 2;; iter++) {
    int maxInters = 0;
    long totInters = 0;
    for (long t = 0; t < n_curr_; t++) {
      int c = bitset_count(&beams_.curr()[t].Inters);
      if (c > maxInters) maxInters = c;
      totInters += c;
    }
    // Every candidate is extended when n <= 10 or all candidates fit the beam (e.g. 1000
    // candidates, 1260 slots), since each AddToNew takes at most one slot; otherwise one heaviest
    // extension per clique.
    bool doall = n_ <= 10 || totInters <= SizeLimit_;
    if (n_curr_ == 0) break;
    n_new_ = 0;
    for (long t = 0; t < n_curr_; t++) {
      // Checked once per partial clique, so long generations can be interrupted.
      kernel::PollInterrupt();
      const ParSol& z = beams_.curr()[t];
      ALGO_ASSERT(bitset_count(&z.InSol) == iter);
      ALGO_ASSERT(z.Cost >= 0);
      if (bitset_is_zero(&z.Inters)) continue;
      if (doall) {
        for (int v = bitset_next(&z.Inters, -1); v < BITSET_FIXED_LENGTH; v = bitset_next(&z.Inters, v))
          n_new_ += AddToNew(z, v);
      } else {
        n_new_ += AddToNew(z, HeaviestCandidate(z));
      }
    }
    // No new set means no clique can grow; best_ already holds the heaviest seen.
    if (n_new_ == 0) break;
    // Topped up only when over 2% of slots are free: with 1260 slots and 1200 filled, 60 exceeds
    // 25.2.
    if (!doall && static_cast<double>(SizeLimit_ - n_new_) > 0.02 * static_cast<double>(SizeLimit_)) TopUp(maxInters);
    // Clearing loses nothing: the next generation's sets are one vertex larger, so none can match
    // a set of this one.
    std::fill(MembTest_.begin(), MembTest_.end(), 0);
    if (settings_.printlevel > 3) PrintGeneration(iter, doall);
    beams_.Swap();
    n_curr_ = n_new_;
  }

  // With no positive pair the answer is vertex 0 alone, weight 0.
  if (best_.Cost == -1) {
    best_.Cost = 0;
    bitset_clear(&best_.InSol);
    bitset_set(&best_.InSol, 0);
  }
  for (int v = bitset_next(&best_.InSol, -1); v < BITSET_FIXED_LENGTH; v = bitset_next(&best_.InSol, v))
    answer.vertices.push_back(v);
  if (settings_.printlevel > 3)
    kernel::StdoutPrintf("MaxEdgeWeightClique: %d nodes in clique, edge weight: %.8g\n",
                         static_cast<int>(answer.vertices.size()), static_cast<double>(best_.Cost));
  answer.weight = best_.Cost;
  return answer;
}

}  // namespace

// Only grows; both arrays must fit within physical memory, and the old arrays are replaced only
// after both new allocations succeed.
void CliqueBeams::Reserve(long size) {
  if (size <= capacity_) return;
  double bytes = 2.0 * static_cast<double>(size) * sizeof(ParSol);
  if (bytes > physical_memory()) kernel::userror("ran out of memory");
  std::unique_ptr<ParSol[]> curr(new (std::nothrow) ParSol[static_cast<size_t>(size)]);
  std::unique_ptr<ParSol[]> next(curr == nullptr ? nullptr : new (std::nothrow) ParSol[static_cast<size_t>(size)]);
  if (next == nullptr) kernel::userror("ran out of memory");
  curr_ = std::move(curr);
  next_ = std::move(next);
  capacity_ = size;
}

EdgeWeightClique MaxEdgeWeightCliqueSearch(int n, const std::vector<WeightedEdge>& entries,
                                           const EdgeWeightCliqueSettings& settings, CliqueBeams& beams) {
  // The beams are passed in so their storage is reused across calls.
  ALGO_ASSERT(n >= 2 && n <= MEWC_MAXVS);
  BeamSearch search(n, settings, beams);
  return search.Run(entries);
}

}  // namespace algo
