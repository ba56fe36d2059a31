// The two-lane local kernel. Sequence 1 is cut into two halves of segLength
// positions; element v of a lane pair holds positions v and v + segLength, so
// one pass down the segment computes two cells of a column at once. Lane 1's
// first position gets its diagonal from lane 0's last position of the previous
// column, and a column deletion leaving lane 0 is carried into lane 1 after
// each column. The scalar and SSE2 forms run one template over two lane-pair
// types whose operations give the same doubles.
#include "dynprog_kernel.h"

#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernel/errors.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "seq/dayhoff.h"
#include "seq/dynprog.h"

namespace seq {

using namespace kernel;

namespace {

struct alignas(16) Pair {
  double lane0, lane1;
};

// Lane pairs in plain doubles. max(x, y) is x > y ? x : y, as the packed
// maximum computes it.
struct ScalarLanes {
  using V = Pair;
  static V load(const Pair* p) { return *p; }
  static void store(Pair* p, V v) { *p = v; }
  static V set(double l0, double l1) { return Pair{l0, l1}; }
  static V add(V x, V y) { return Pair{x.lane0 + y.lane0, x.lane1 + y.lane1}; }
  static V max(V x, V y) { return Pair{x.lane0 > y.lane0 ? x.lane0 : y.lane0, x.lane1 > y.lane1 ? x.lane1 : y.lane1}; }
  static double lane0(V v) { return v.lane0; }
  static double lane1(V v) { return v.lane1; }
};

#if defined(__SSE2__)
struct SSE2Lanes {
  using V = __m128d;
  static V load(const Pair* p) { return _mm_load_pd(&p->lane0); }
  static void store(Pair* p, V v) { _mm_store_pd(&p->lane0, v); }
  static V set(double l0, double l1) { return _mm_set_pd(l1, l0); }
  static V add(V x, V y) { return _mm_add_pd(x, y); }
  static V max(V x, V y) { return _mm_max_pd(x, y); }
  static double lane0(V v) { return _mm_cvtsd_f64(v); }
  static double lane1(V v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};
#endif

// One or two rows: the general recurrence row by row, the best starting at 0
// (a matrix that scores nothing above 0 leaves the end cell unwritten).
double short_local(const char* s1, long ls1, const std::vector<int>& a2, long ls2, int* Max1, int* Max2,
                   double goal) {
  ALGEB dmx = Align().DM;
  const DayMatrixRec* dm = DM_of(dmx);
  const double F = dm->FixedDel, I = dm->IncDel;
  std::vector<double> S(static_cast<size_t>(ls2 + 1), 0.0), coldel(static_cast<size_t>(ls2 + 1), MINUSINF);
  double MaxScore = 0;
  for (long i = 1; i <= ls1; i++) {
    const double* sc = DM_of(dmx)->Simi() + static_cast<long>(ResidueRow(s1[i - 1])) * dm->dim;
    double Sj1 = 0, rowdel = MINUSINF, left = 0;
    for (long j = 1; j <= ls2; j++) {
      size_t u = static_cast<size_t>(j);
      double t2 = S[u];
      double cd = coldel[u] + I, open = t2 + F;
      cd = open > cd ? open : cd;
      coldel[u] = cd;
      double ro = left + F, re = rowdel + I;
      rowdel = ro > re ? ro : re;
      double m = Sj1 + sc[a2[u - 1]];
      double t = rowdel > m ? rowdel : m;
      t = cd > t ? cd : t;
      t = t > 0.0 ? t : 0.0;
      if (t > MaxScore) {
        *Max1 = static_cast<int>(i);
        *Max2 = static_cast<int>(j);
        if (t >= goal) {
          totcells += static_cast<double>(j);
          return t;
        }
        MaxScore = t;
      }
      S[u] = t;
      left = t;
      Sj1 = t2;
    }
    totcells += static_cast<double>(ls2);
  }
  return MaxScore;
}

template <class L>
double two_lane(const char* s1, long ls1, const char* s2, long ls2, int* Max1, int* Max2, double goal) {
  using V = typename L::V;
  ALGEB dmx = Align().DM;
  std::vector<int> a2(static_cast<size_t>(ls2));
  for (long j = 0; j < ls2; j++) a2[static_cast<size_t>(j)] = ResidueRow(s2[j]);
  if (ls1 <= 2) return short_local(s1, ls1, a2, ls2, Max1, Max2, goal);

  const long seg = (ls1 + 1) / 2;
  std::vector<int> a1(static_cast<size_t>(ls1));
  for (long i = 0; i < ls1; i++) a1[static_cast<size_t>(i)] = ResidueRow(s1[i]);
  const DayMatrixRec* dm = DM_of(dmx);
  const int dim = dm->dim;
  const double* simi = DM_of(dmx)->Simi();
  // profile[c][v]: the scores of positions v and v + seg against residue c;
  // the padding position of an odd ls1 scores 0.
  std::vector<Pair> profile(static_cast<size_t>(dim * seg));
  for (long v = 0; v < seg; v++) {
    const double* r0 = simi + static_cast<long>(a1[static_cast<size_t>(v)]) * dim;
    const double* r1 = v + seg < ls1 ? simi + static_cast<long>(a1[static_cast<size_t>(v + seg)]) * dim : nullptr;
    for (int c = 0; c < dim; c++) profile[static_cast<size_t>(c * seg + v)] = Pair{r0[c], r1 != nullptr ? r1[c] : 0.0};
  }
  std::vector<Pair> opt_a(static_cast<size_t>(seg)), opt_b(static_cast<size_t>(seg)), rd_buf(static_cast<size_t>(seg));
  Pair* new_opt = opt_a.data();  // the previous column, read
  Pair* old_opt = opt_b.data();  // this column, written
  Pair* new_rd = rd_buf.data();  // row deletions
  const double F = dm->FixedDel, I = dm->IncDel;
  const double G = F > I ? F : I;
  const V vF = L::set(F, F), vI = L::set(I, I), vG = L::set(G, G), vZero = L::set(0.0, 0.0);
  V vMax = vZero;
  double MaxScore = 0;
  for (long l = 1; l <= ls2; l++) {
    if (InterruptNow != 0) PollInterrupt();
    const Pair* prof = profile.data() + static_cast<long>(a2[static_cast<size_t>(l - 1)]) * seg;
    V vH = L::set(0.0, new_opt[seg - 1].lane0);
    V vCD = vZero;
    // The column deletion entering v + 1 is max(cd + I, H + F) with
    // H = max(Y, cd): that is max(Y + F, cd + max(F, I)), one addition and one
    // maximum on the chain down the segment.
    for (long v = 0; v < seg; v++) {
      vH = L::add(vH, L::load(prof + v));
      vMax = L::max(vMax, vH);
      V rd = L::load(new_rd + v);
      V vY = L::max(L::max(vH, rd), vZero);
      V vHF = L::add(L::max(vY, vCD), vF);
      L::store(old_opt + v, L::max(vY, vCD));
      L::store(new_rd + v, L::max(L::add(rd, vI), vHF));
      vCD = L::max(L::add(vY, vF), L::add(vCD, vG));
      vH = L::load(new_opt + v);
    }
    totcells += static_cast<double>(ls1);

    // The end cell: the first row, in the first lane, reaching a new best.
    double m0 = L::lane0(vMax), m1 = L::lane1(vMax);
    double best = MaxScore;
    int lane = -1;
    if (m0 > best) best = m0, lane = 0;
    if (m1 > best) best = m1, lane = 1;
    if (lane >= 0) {
      double running = MaxScore;
      for (long v = 0; v < seg; v++) {
        double h = lane == 0 ? old_opt[v].lane0 : old_opt[v].lane1;
        if (h > running) {
          running = h;
          *Max1 = static_cast<int>(v + 1 + lane * seg);
          *Max2 = static_cast<int>(l);
        }
      }
    }
    MaxScore = best;
    if (MaxScore > goal) return MaxScore;

    // The column deletion leaving lane 0 enters lane 1 at its top. It runs
    // down while it beats a deletion opened from the cell above; a cell it
    // raises opens deletions of its own.
    double f = L::lane0(vCD), g = old_opt[seg - 1].lane0 + F;
    for (long v = 0; v < seg && f >= g; v++) {
      double h = old_opt[v].lane1;
      bool raised = f > h;
      if (raised) old_opt[v].lane1 = h = f;
      g = h + F;
      f = f + I;
      if (raised && g > f) f = g;
      if (g > new_rd[v].lane1) new_rd[v].lane1 = g;
    }
    std::swap(new_opt, old_opt);
  }
  return MaxScore;
}

}  // namespace

double DynProgScoreSS_Local_Scalar(const char* s1, long ls1, const char* s2, long ls2, int* Max1, int* Max2,
                                   double goal) {
  return two_lane<ScalarLanes>(s1, ls1, s2, ls2, Max1, Max2, goal);
}

#if defined(__SSE2__)
double DynProgScoreSS_Local_SSE2(const char* s1, long ls1, const char* s2, long ls2, int* Max1, int* Max2,
                                 double goal) {
  return two_lane<SSE2Lanes>(s1, ls1, s2, ls2, Max1, Max2, goal);
}
#endif

double DynProgScoreSS_Local(const char* s1, long ls1, const char* s2, long ls2, int* Max1, int* Max2, int /*mode*/,
                            double goal) {
#if defined(__SSE2__)
  return DynProgScoreSS_Local_SSE2(s1, ls1, s2, ls2, Max1, Max2, goal);
#else
  return DynProgScoreSS_Local_Scalar(s1, ls1, s2, ls2, Max1, Max2, goal);
#endif
}

}  // namespace seq
