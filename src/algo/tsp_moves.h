// Travelling-salesman orderings: the moves that remove two, three or four
// edges of a tour and reconnect the pieces, and the cascade that runs every
// move until none improves the tour. Tours, positions and D are those of
// tsp_tour.h.
//
// For positions i1 < i2 < i3 (< i4) the moves name a = P[i1], b = P[i1+1],
// c = P[i2], d = P[i2+1], e = P[i3], f = P[i3+1] (g = P[i4], h = P[i4+1]);
// the runs S1 = b .. c, S2 = d .. e and S3 = f .. g lie between them.
#pragma once

#include "algo/tsp_tour.h"

namespace algo::tsp {

// While nonzero the cascade also runs the four-edge move Cut4Paste (quartic
// in n). Only a QuarticMoves guard sets it.
extern int TSP4Switch;

// Sets TSP4Switch for its lifetime: clear again whichever way the call ends.
class QuarticMoves {
 public:
  QuarticMoves() { TSP4Switch = 1; }
  ~QuarticMoves() { TSP4Switch = 0; }
  QuarticMoves(const QuarticMoves&) = delete;
  QuarticMoves& operator=(const QuarticMoves&) = delete;
};

// How many times Cut4Paste has run since the process started (tests and
// benchmarks read it to see which moves a call used).
extern long Cut4PasteCalls;

// Each improves P in place and returns 1 when it applied a move. Pnew is
// scratch of n + 2 cities for the moves that rebuild a stretch.
// Cut2Paste: 2-opt, a reversed run.
int Cut2Paste(city_t* P, int n);
// A double bridge found as a paying two-edge exchange, which splits the tour
// in two cycles, joined again by a second exchange.
int TwoTwoNeighbours(city_t* P, city_t* Pnew, int n);
// The four reconnections of S1 and S2 that replace all three edges.
int Cut3Paste(city_t* P, city_t* Pnew, int n);
// 22 of the reconnections of S1, S2 and S3 that replace all four edges.
int Cut4Paste(city_t* P, city_t* Pnew, int n);

// The cascade: the inner moves Reorder7Seq, Cut2Paste, TwoTwoNeighbours,
// Cut3Paste and Graft1into4 until none improves, then Graft2into4 or (with
// TSP4Switch) Cut4Paste, and again, until nothing improves or the interrupt
// flag is set. Returns 1 when the tour changed.
int OptimizePermut(city_t* P, int n, city_t* Pnew);

}  // namespace algo::tsp
