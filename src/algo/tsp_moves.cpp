// The edge-exchange moves and the improvement cascade (see tsp_moves.h).
#include "algo/tsp_moves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace algo::tsp {

int TSP4Switch = 0;
long Cut4PasteCalls = 0;

namespace {

// A stretch of positions lo .. hi (lo <= hi), written forwards or reversed.
struct Run {
  int lo, hi;
  bool reversed;
};

// Writes the runs one after the other from position start+1 on, through Pnew
// (the runs are read from the tour being rewritten).
void rewrite_runs(city_t* P, city_t* Pnew, int n, int start, const Run* runs, int count) {
  int w = 0;
  for (int r = 0; r < count; r++) {
    if (runs[r].reversed)
      for (int p = runs[r].hi; p >= runs[r].lo; p--) Pnew[w++] = P[p];
    else
      for (int p = runs[r].lo; p <= runs[r].hi; p++) Pnew[w++] = P[p];
  }
  std::copy(Pnew, Pnew + w, P + start + 1);
  P[n + 1] = P[1];
}

// The end cities of the runs, numbered as in tsp_moves.h: a 0, b 1, c 2,
// d 3, e 4, f 5, g 6, h 7. Run k (1 .. 3) goes from end 2k-1 to end 2k.
constexpr int run_first(int k) { return 2 * k - 1; }
constexpr int run_last(int k) { return 2 * k; }

// One way of putting the runs back after a: the runs in their new order,
// each forwards or reversed, and the new edges this makes, from a to the
// first run, between the runs, and from the last run to the city after the
// stretch (f behind two runs, h behind three).
struct Reconnection {
  int count = 0;
  int run[3] = {};
  bool reversed[3] = {};
  int edge[4][2] = {};
};

// The reconnection written as its runs, "S2r S1" for S2 reversed, then S1.
constexpr Reconnection reconnection(const char* text) {
  Reconnection r;
  for (const char* p = text; *p != '\0';) {
    if (*p == ' ') {
      p++;
      continue;
    }
    r.run[r.count] = p[1] - '0';
    r.reversed[r.count] = p[2] == 'r';
    p += r.reversed[r.count] ? 3 : 2;
    r.count++;
  }
  int from = 0;
  for (int q = 0; q < r.count; q++) {
    int first = run_first(r.run[q]), last = run_last(r.run[q]);
    if (r.reversed[q]) std::swap(first, last);
    r.edge[q][0] = from;
    r.edge[q][1] = first;
    from = last;
  }
  r.edge[r.count][0] = from;
  r.edge[r.count][1] = 2 * r.count + 1;
  return r;
}

// Priced in this order; the first of equally cheap ones is taken.
constexpr std::array<Reconnection, 4> kThreeEdge = {
    reconnection("S2 S1"), reconnection("S2r S1"), reconnection("S2 S1r"), reconnection("S1r S2r")};

constexpr std::array<Reconnection, 22> kFourEdge = {
    reconnection("S1r S3 S2"),   reconnection("S2r S3 S1"),   reconnection("S3r S2 S1"),
    reconnection("S2 S3r S1"),   reconnection("S3 S1r S2"),   reconnection("S3 S2r S1"),
    reconnection("S1r S3r S2"),  reconnection("S2r S3r S1"),  reconnection("S3r S1r S2"),
    reconnection("S2 S1 S3r"),   reconnection("S3 S1 S2r"),   reconnection("S3 S2 S1r"),
    reconnection("S1r S3 S2r"),  reconnection("S2r S1 S3r"),  reconnection("S2r S3 S1r"),
    reconnection("S3r S1 S2r"),  reconnection("S2 S1r S3r"),  reconnection("S2 S3r S1r"),
    reconnection("S3 S1r S2r"),  reconnection("S1r S2r S3r"), reconnection("S2r S3r S1r"),
    reconnection("S3r S1r S2r")};

// Distances between the end cities, filled pair by pair as the loops fix them.
struct EndDistances {
  int city[8];
  double d[8][8];
  // Sets end k to city c and the distances from it to the ends before it.
  void set(int k, int c) {
    city[k] = c;
    for (int u = 0; u < k; u++) d[u][k] = d[k][u] = D(city[u], c);
  }
};

// The cheapest reconnection of the table that is strictly cheaper than the
// old edges, its cost in *cost; -1 when there is none.
template <size_t K>
int cheapest(const std::array<Reconnection, K>& table, const EndDistances& ends, double old, double* cost) {
  int choice = -1;
  double best = old;
  for (size_t r = 0; r < K; r++) {
    const Reconnection& rc = table[r];
    double sum = 0;
    for (int q = 0; q <= rc.count; q++) sum += ends.d[rc.edge[q][0]][rc.edge[q][1]];
    if (sum < best) {
      best = sum;
      choice = static_cast<int>(r);
    }
  }
  *cost = best;
  return choice;
}

// A saving worth a move: relative to the costs, beyond rounding.
bool pays(double old, double cost) { return old - cost >= 2.220446049250313e-15 * (old + cost); }

// Puts back the runs between position i1 and the end of the last run as the
// reconnection says; bounds[k] is the last position of run k (bounds[0] = i1).
void apply_reconnection(city_t* P, city_t* Pnew, int n, const Reconnection& rc, const int* bounds) {
  Run runs[3];
  for (int q = 0; q < rc.count; q++) {
    int k = rc.run[q];
    runs[q] = Run{bounds[k - 1] + 1, bounds[k], rc.reversed[q]};
  }
  rewrite_runs(P, Pnew, n, bounds[0], runs, rc.count);
}

// The first three-edge move at position i1 that pays; its anchor or 0.
int cut3_at(city_t* P, city_t* Pnew, int n, int i1) {
  EndDistances ends;
  ends.set(0, P[i1]);
  ends.set(1, P[i1 + 1]);
  for (int i2 = i1 + 1; i2 <= n - 1; i2++) {
    ends.set(2, P[i2]);
    ends.set(3, P[i2 + 1]);
    for (int i3 = i2 + 1; i3 <= n; i3++) {
      ends.set(4, P[i3]);
      ends.set(5, P[i3 + 1]);
      double old = ends.d[0][1] + ends.d[2][3] + ends.d[4][5];
      double cost;
      int r = cheapest(kThreeEdge, ends, old, &cost);
      if (r >= 0 && pays(old, cost)) {
        const int bounds[3] = {i1, i2, i3};
        apply_reconnection(P, Pnew, n, kThreeEdge[static_cast<size_t>(r)], bounds);
        return i1;
      }
    }
  }
  return 0;
}

// The first four-edge move at position i1 that pays; its anchor or 0.
int cut4_at(city_t* P, city_t* Pnew, int n, int i1) {
  EndDistances ends;
  ends.set(0, P[i1]);
  ends.set(1, P[i1 + 1]);
  for (int i2 = i1 + 1; i2 <= n - 2; i2++) {
    ends.set(2, P[i2]);
    ends.set(3, P[i2 + 1]);
    for (int i3 = i2 + 1; i3 <= n - 1; i3++) {
      ends.set(4, P[i3]);
      ends.set(5, P[i3 + 1]);
      for (int i4 = i3 + 1; i4 <= n; i4++) {
        ends.set(6, P[i4]);
        ends.set(7, P[i4 + 1]);
        double old = ends.d[0][1] + ends.d[2][3] + ends.d[4][5] + ends.d[6][7];
        double cost;
        int r = cheapest(kFourEdge, ends, old, &cost);
        if (r >= 0 && pays(old, cost)) {
          const int bounds[4] = {i1, i2, i3, i4};
          apply_reconnection(P, Pnew, n, kFourEdge[static_cast<size_t>(r)], bounds);
          return i1;
        }
      }
    }
  }
  return 0;
}

// The double bridge at position i1, if one pays: the first exchange replaces
// (a,b) and (c,d) by (a,d) and (b,c), which splits the tour into the cycles
// b .. c and d .. a, and must pay on its own; the best second exchange joins
// them again by replacing an edge (e,f) of the first cycle and an edge (g,h)
// of the second by (e,h) and (f,g). Its anchor or 0.
int double_bridge_at(city_t* P, city_t* Pnew, int n, int i1, double L0) {
  const double ulp = std::ldexp(1.0, -52);
  int a = P[i1], b = P[i1 + 1];
  for (int i2 = i1 + 2; i2 <= n; i2++) {
    int c = P[i2], d = P[i2 + 1];
    if (!(D(b, c) + D(a, d) < D(c, d) + D(a, b))) continue;
    double g1 = D(c, d) + D(a, b) - D(b, c) - D(a, d);
    double best = 0;
    int best3 = 0, best4 = 0;
    for (int i3 = i1 + 1; i3 <= i2 - 1; i3++) {
      int e = P[i3], f = P[i3 + 1];
      for (int q = i2 + 1; pos(q, n) != i1; q++) {
        int i4 = pos(q, n);
        int g = P[i4], h = P[i4 + 1];
        double total = g1 + D(e, f) + D(g, h) - D(e, h) - D(f, g);
        double noise = ulp * (std::fabs(D(e, f) + D(g, h)) + std::fabs(D(e, h) + D(f, g)) + std::fabs(g1) + std::fabs(L0));
        if (total > best + noise) {
          best = total;
          best3 = i3;
          best4 = i4;
        }
      }
    }
    if (best3 == 0) continue;
    // The new edges (a,d), (g,f), (c,b), (e,h) make the cycle
    // a d .. g f .. c b .. e h .. a. With i4 behind i2 the tour reads
    // a | b .. e | f .. c | d .. g | h, and the three runs between a and h
    // change places: a | d .. g | f .. c | b .. e | h, positions i1+1 .. i4.
    // With i4 before i1 the tour, read from g at position i4, is
    // g | h .. a | b .. e | f .. c | d; the same cycle read from g is
    // g | f .. c | b .. e | h .. a | d, so again the three runs between the
    // fixed ends change places, now over positions i4+1 .. i2, and the
    // positions from i2+1 round to i4 (d .. g) stay.
    int i3 = best3, i4 = best4;
    if (i4 > i2) {
      const Run runs[3] = {{i2 + 1, i4, false}, {i3 + 1, i2, false}, {i1 + 1, i3, false}};
      rewrite_runs(P, Pnew, n, i1, runs, 3);
    } else {
      const Run runs[3] = {{i3 + 1, i2, false}, {i1 + 1, i3, false}, {i4 + 1, i1, false}};
      rewrite_runs(P, Pnew, n, i4, runs, 3);
    }
    return std::min(i1, i4);
  }
  return 0;
}

}  // namespace

int Cut2Paste(city_t* P, int n) {
  bool changed = ScanPositions(n, true, [&](int i) {
    int a = P[i], b = P[i + 1];
    for (int j = i + 2; j <= n; j++) {
      int c = P[j], d = P[j + 1];
      if (D(a, b) + D(c, d) > D(a, c) + D(b, d)) {
        std::reverse(P + i + 1, P + j + 1);
        P[n + 1] = P[1];
        return i;
      }
    }
    return 0;
  });
  VerifyPermutation(P, n, "exiting Cut2Paste");
  return changed ? 1 : 0;
}

int TwoTwoNeighbours(city_t* P, city_t* Pnew, int n) {
  double L0 = TourLength(P, n);
  bool changed = ScanPositions(n, true, [&](int i1) { return double_bridge_at(P, Pnew, n, i1, L0); });
  VerifyPermutation(P, n, "exiting TwoTwoNei");
  return changed ? 1 : 0;
}

int Cut3Paste(city_t* P, city_t* Pnew, int n) {
  bool changed = ScanPositions(n, true, [&](int i1) { return cut3_at(P, Pnew, n, i1); });
  VerifyPermutation(P, n, "exiting Cut3Paste");
  return changed ? 1 : 0;
}

int Cut4Paste(city_t* P, city_t* Pnew, int n) {
  Cut4PasteCalls++;
  bool changed = ScanPositions(n, false, [&](int i1) { return cut4_at(P, Pnew, n, i1); });
  VerifyPermutation(P, n, "exiting Cut4Paste");
  return changed ? 1 : 0;
}

namespace {

enum InnerMove { kReorder7Seq, kCut2Paste, kTwoTwoNeighbours, kCut3Paste, kGraft1into4, kInnerMoves };

int run_inner(int move, city_t* P, int n, city_t* Pnew) {
  switch (move) {
    case kReorder7Seq: return Reorder7Seq(P, n);
    case kCut2Paste: return Cut2Paste(P, n);
    case kTwoTwoNeighbours: return TwoTwoNeighbours(P, Pnew, n);
    case kCut3Paste: return Cut3Paste(P, Pnew, n);
    default: return Graft1into4(P, n);
  }
}

// The state of the cascade: which moves may run. A move that has just
// improved the tour has run to its own end and is disabled until another
// move changes the tour.
struct Cascade {
  bool inner[kInnerMoves];
  bool graft2 = true, cut4 = true;
  bool changed = false;

  void enable_inner() { std::fill(inner, inner + kInnerMoves, true); }

  // Runs the inner moves until none of the enabled ones improves the tour;
  // false when the interrupt flag stopped it.
  bool run_inner_group(city_t* P, int n, city_t* Pnew) {
    for (;;) {
      if (kernel::InterruptNow != 0) return false;
      int improved = -1;
      for (int m = 0; m < kInnerMoves && improved < 0; m++)
        if (inner[m] && run_inner(m, P, n, Pnew) != 0) improved = m;
      if (improved < 0) return true;
      changed = true;
      enable_inner();
      inner[improved] = false;
      graft2 = cut4 = true;
    }
  }

  // One outer step; false when nothing improved.
  bool run_outer(city_t* P, int n, city_t* Pnew) {
    if (graft2 && Graft2into4(P, n) != 0) {
      graft2 = false;
      cut4 = true;
    } else if (cut4 && TSP4Switch != 0 && Cut4Paste(P, Pnew, n) != 0) {
      cut4 = false;
      graft2 = true;
    } else {
      return false;
    }
    changed = true;
    return true;
  }
};

}  // namespace

int OptimizePermut(city_t* P, int n, city_t* Pnew) {
  Cascade cascade;
  do cascade.enable_inner();
  while (cascade.run_inner_group(P, n, Pnew) && cascade.run_outer(P, n, Pnew));
  VerifyPermutation(P, n, "after heuristics");
  return cascade.changed ? 1 : 0;
}

}  // namespace algo::tsp
