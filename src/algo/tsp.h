// Travelling-salesman orderings: a short closed tour through the n cities of
// a symmetric distance matrix. Up to 11 cities the tour is found exactly;
// beyond, each iteration improves a start tour by the cascade of moves
// (tsp_moves.h) and puts it into a pool of good tours, which are crossed
// with each other (Quilt) and purged of duplicates.
#pragma once

#include <cstdint>
#include <vector>

#include "algo/tsp_moves.h"

namespace algo::tsp {

// The pool: TOTBEST cities of working storage, so that the number of tours
// it holds falls as n grows.
constexpr long TOTBEST = 980000;
// How many tours of n cities the pool holds (9800 up to n = 99).
int PoolCapacity(int n);

// Refuses a matrix that is not symmetric or has a negative entry off the
// diagonal (the diagonal is never read as a distance): "ComputeTSP: distance
// matrix is not symmetric", "ComputeTSP: negative distances are not
// allowed", for the first pair i < j in row order that fails.
void CheckDistances(const Distances& d);

// What one call asks for.
struct TspCall {
  // With random_starts, each of the iterations starts from a new random
  // tour; without, the one iteration starts from the nearest-neighbour tour.
  bool random_starts = false;
  long long iterations = 1;
  // Tours given by the caller (the n cities of each, in tour order): into the
  // pool, improved, before the first iteration.
  std::vector<std::vector<city_t>> start_tours;
};

// The best tour found, its n cities in tour order. Sets Dist from d. The
// pool and the tours live in working storage, returned on every way out.
// After an interrupt the current iteration ends and the best tour so far is
// returned. More start tours than the pool holds raise "too many start tours
// for ComputeTSP".
std::vector<int> ComputeTSP(const Distances& d, const TspCall& call);

// ---- the parts of the search, for tests -----------------------------------------

// Start tours from city 1 (tmp: scratch of n + 2 cities). NearestNeighbour
// goes to the nearest unvisited city, the lowest-numbered of equally near
// ones; RandomPath draws a uniform random tour from `uniform` (values in
// [0, 1)).
void NearestNeighbour(city_t* P, city_t* tmp, int n);
void RandomPath(city_t* P, city_t* tmp, int n, double (*uniform)());

// Exhaustive search over the orders of positions j .. n, positions 1 .. j-1
// fixed with path length part: a shorter tour than *best goes to Pbest and
// its length to *best. Each cycle comes twice (once per direction); the
// first shortest found is kept.
void ExactShortTSP(city_t* P, int j, int n, double part, double* best, city_t* Pbest);

// 1 when both records describe the same cycle (rotated or reversed).
int IdenticalPermut(const city_t* P1, const city_t* P2, int n);

// The window signatures of the crossover, in 32-bit arithmetic: SIG wraps
// (unsigned), SIG2's divisions truncate on int32 values and never overflow
// for i >= 1.
inline uint32_t SIG(uint32_t i) { return (1444427783u + (2082638862u + 1142423398u * i) * i) * i; }
inline int32_t SIG2(int32_t i) { return (1020922211 + (282392460 + 840190548 / i) / i) / i; }

// A window of a tour: the length of its path and the sum of SIG over its
// cities.
struct PathSignature {
  double Path;
  int32_t sig;
};

// Scratch of Quilt for tours of n cities: the windows of both tours and the
// orders they are sorted into.
struct QuiltScratch {
  PathSignature* windows[2];
  PathSignature** order[2];
};

// The pool of good tours: one working-storage area of TOTBEST + 1 cities
// (the last record's closing copy may end exactly at TOTBEST), tour k in the
// record at k (n + 1), and a flag word per slot; 0 means settled.
constexpr int kChanged = 1;   // changed: to be crossed again
constexpr int kCrossed = 2;   // changed by a crossover: to be improved again
constexpr int kInserted = 4;  // inserted in this iteration: still to be crossed

struct TourPool {
  int n;
  int capacity;
  int count = 0;
  city_t* area;
  int* flags;

  explicit TourPool(int cities);
  city_t* tour(int k) const { return area + static_cast<long>(k) * (n + 1); }
  // P into the slot, flagged as inserted.
  void put(int slot, const city_t* P);
  // A new tour goes to a free slot; in a full pool it replaces the longest
  // settled tour (the first on ties). When no slot is settled it replaces
  // the longest tour only when it is shorter, so the best tour is never lost.
  void insert(const city_t* P);
  // The tour and flag word of slot from move into slot to.
  void move(int from, int to);
  // The shortest tour, the first on ties.
  const city_t* best() const;

 private:
  template <class Keep>
  int longest(Keep keep) const;
};

// The pass after each insertion: new and changed tours are crossed with all
// others, and a tour that turns out to be the same cycle as another leaves
// the pool; tours changed by a crossover are improved again.
void PostProcess(TourPool& pool, QuiltScratch& scratch, city_t* Pnew);

// Crosses two tours: a window of one that visits the same cities between the
// same two end cities as a window of the other, but more cheaply, replaces
// the other's. 0: no change; 1: P1 changed; 2: P2 changed.
int Quilt(city_t* P1, city_t* P2, int n, QuiltScratch& scratch);

}  // namespace algo::tsp
