// The striped block routine, written once over lane traits. Each variant
// source includes this after it has chosen its instruction set, defines the
// traits of its vectors and instantiates the routine for its three elements;
// the code uses no library templates, so nothing compiled for a wider
// instruction set can be shared with the rest of the program.
//
// Lane traits L provide: E (element), V (vector), lanes, floor (the element
// standing for score 0), load, store, set1, adds (saturating add; float: add),
// subs (byte only: saturating subtract), max(a, b) (a > b ? a : b per lane),
// any_gt(a, b), any_eq(a, b), shift_in(v, x) (lane t takes lane t-1, lane 0
// takes x) and spill(out, v) (the lanes into out[0..lanes)).
//
// Within a column, sequence 1 runs down the lanes: vector v holds positions
// v, v + seg, v + 2 seg, ... so one pass over the seg vectors computes a
// column, except that the column deletion leaving the end of a lane has not
// entered the next lane. The lazy loop afterwards carries it in, and stops as
// soon as no lane can raise a cell any more (in most columns at once).
#pragma once

#include "seq/striped_variant.h"

namespace seq::striped {
namespace {

template <class L>
using Vec = typename L::V;

// Byte entries carry a bias that is taken off after each addition; the
// other elements add plain values.
template <class L>
inline __attribute__((always_inline)) Vec<L> add_score(Vec<L> h, Vec<L> p, Vec<L> bias) {
  if constexpr (L::is_byte) return L::subs(L::adds(h, p), bias);
  (void)bias;
  return L::adds(h, p);
}

// A gap cost applied: a saturating subtraction of a byte magnitude, else an
// addition of the negative cost.
template <class L>
inline __attribute__((always_inline)) Vec<L> add_gap(Vec<L> x, Vec<L> gap) {
  if constexpr (L::is_byte) return L::subs(x, gap);
  return L::adds(x, gap);
}

// The local clamp: the integer elements saturate at score 0 by themselves.
template <class L>
inline __attribute__((always_inline)) Vec<L> clamp_at_zero(Vec<L> h, Vec<L> zero) {
  if constexpr (L::is_float) return L::max(h, zero);
  (void)zero;
  return h;
}

template <class L>
inline typename L::E lane_of(Vec<L> v, long t) {
  alignas(64) typename L::E out[L::lanes];
  L::spill(out, v);
  return out[t];
}

template <class L>
inline typename L::E largest_lane(Vec<L> v) {
  alignas(64) typename L::E out[L::lanes];
  L::spill(out, v);
  typename L::E m = out[0];
  for (int t = 1; t < L::lanes; t++) m = out[t] > m ? out[t] : m;
  return m;
}

// Running values of one column's pass down the segment.
template <class L>
struct ColumnState {
  Vec<L> vH;    // the diagonal entering the current vector
  Vec<L> vCD;   // the column deletion entering it
  Vec<L> vMax;  // the largest diagonal value so far
};

// The constants of a block.
template <class L>
struct BlockConstants {
  Vec<L> open, incr, cheaper, bias, zero;
};

// Vectors from..to-1 of one column. The column deletion entering v + 1 is
// max(cd + incr, H + open) with H = max(Y, cd), Y the cell without it; that
// is max(Y + open, cd + cheaper), which keeps one addition and one maximum
// on the chain running down the segment (the same elements either way).
template <class L>
inline __attribute__((always_inline)) void column_pass(ColumnState<L>& s, const BlockConstants<L>& k,
                                                       const Vec<L>* prof, Vec<L>* loadOpt, const Vec<L>* storeOpt,
                                                       Vec<L>* rD, long from, long to) {
  Vec<L> vH = s.vH, vCD = s.vCD, vMax = s.vMax;
  for (long v = from; v < to; v++) {
    vH = add_score<L>(vH, L::load(prof + v), k.bias);
    vMax = L::max(vMax, vH);
    Vec<L> rd = L::load(rD + v);
    Vec<L> vY = clamp_at_zero<L>(L::max(vH, rd), k.zero);
    Vec<L> h = L::max(vY, vCD);
    L::store(loadOpt + v, h);
    L::store(rD + v, L::max(add_gap<L>(rd, k.incr), add_gap<L>(h, k.open)));
    vCD = L::max(add_gap<L>(vY, k.open), add_gap<L>(vCD, k.cheaper));
    vH = L::load(storeOpt + v);
  }
  s.vH = vH;
  s.vCD = vCD;
  s.vMax = vMax;
}

// The lazy loop of column j: carries the column deletion leaving the end of
// each lane into the next lane, raising the cells and row deletions it
// beats. A carry c entering a cell whose stored value is h makes it
// max(h, c), and the deletion leaving it max(c + incr, c + open, what left
// before); only the carry part, c + cheaper, travels on. The cells below
// already hold at least h + open, so the loop stops once no carry exceeds
// that (for floats, nor 0: no deletion below 0 can raise a cell). Carries
// only fall and move one lane up per pass, so the loop ends. vlast, tlast:
// the block's last position, where DelS[j] takes what leaves.
template <class L>
inline void lazy_deletions(Vec<L> vCD, const BlockConstants<L>& k, const BlockCall<typename L::E>& a,
                           Vec<L>* loadOpt, Vec<L>* rD, long j, long vlast, long tlast) {
  const long seg = a.seg;
  Vec<L> c = L::shift_in(vCD, L::floor);
  long v = 0;
  for (;;) {
    Vec<L> h = L::load(loadOpt + v);
    Vec<L> hn = L::max(h, c);
    L::store(loadOpt + v, hn);
    L::store(rD + v, L::max(L::load(rD + v), add_gap<L>(hn, k.open)));
    Vec<L> leaving = add_gap<L>(c, k.cheaper);
    Vec<L> covered = clamp_at_zero<L>(add_gap<L>(h, k.open), k.zero);
    if (a.carry_out && v == vlast) {
      typename L::E d = lane_of<L>(leaving, tlast);
      if (d > a.DelS[j]) a.DelS[j] = d;
    }
    if (v < seg - 1) {
      if (!L::any_gt(leaving, covered)) return;
      c = leaving;
      v++;
    } else {
      c = L::shift_in(leaving, L::floor);
      if (!L::any_gt(c, L::shift_in(covered, L::floor))) return;
      v = 0;
    }
  }
}

// The block routine (DynProgScoreSS_LBB, _LSB and _LFB by element).
template <class L>
BlockOutcome<typename L::E> striped_block(const BlockCall<typename L::E>& a) {
  using E = typename L::E;
  using V = Vec<L>;
  const long seg = a.seg;
  const V* profile = reinterpret_cast<const V*>(a.profile);
  V* loadOpt = reinterpret_cast<V*>(a.loadOpt);
  V* storeOpt = reinterpret_cast<V*>(a.storeOpt);
  V* rD = reinterpret_cast<V*>(a.rD);
  const V vFloor = L::set1(L::floor);
  const BlockConstants<L> k{L::set1(a.open), L::set1(a.incr), L::set1(a.cheaper), L::set1(a.bias), vFloor};
  const V vGoal = L::set1(a.goal);
  for (long v = 0; v < seg; v++) {
    L::store(loadOpt + v, vFloor);
    L::store(storeOpt + v, vFloor);
    L::store(rD + v, vFloor);
  }
  const long vlast = (a.len - 1) % seg, tlast = (a.len - 1) / seg;
  V vMax = vFloor;
  E prevMax = L::floor;  // the previous block's last position, one column back
  for (long j = 0; j < a.ls2; j++) {
    if (a.stop != nullptr && *a.stop != 0) return {largest_lane<L>(vMax), j, true};
    const V* prof = profile + static_cast<long>(a.rows2[j]) * seg;
    ColumnState<L> s{L::shift_in(L::load(storeOpt + seg - 1), prevMax), L::shift_in(vFloor, a.DelS[j]), vMax};
    column_pass<L>(s, k, prof, loadOpt, storeOpt, rD, 0, vlast + 1);
    V leavingLast = s.vCD;
    column_pass<L>(s, k, prof, loadOpt, storeOpt, rD, vlast + 1, seg);
    vMax = s.vMax;
    bool reached = L::is_float ? L::any_gt(vMax, vGoal) : L::any_eq(vMax, vGoal);
    if (reached) return {largest_lane<L>(vMax), j + 1, false};
    if (a.carry_out) a.DelS[j] = lane_of<L>(leavingLast, tlast);
    lazy_deletions<L>(s.vCD, k, a, loadOpt, rD, j, vlast, tlast);
    prevMax = a.MaxS[j];
    if (a.carry_out) a.MaxS[j] = lane_of<L>(L::load(loadOpt + vlast), tlast);
    V* t = loadOpt;
    loadOpt = storeOpt;
    storeOpt = t;
  }
  return {largest_lane<L>(vMax), a.ls2, false};
}

}  // namespace
}  // namespace seq::striped
