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
// soon as no lane can raise a cell any more.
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
// The row deletion entering a cell, max(R + incr, H + open) from the cell
// to its left, is made here from that cell's final value (storeOpt, which
// the lazy loop of the previous column has completed) and kept in rD.
template <class L>
inline __attribute__((always_inline)) void column_pass(ColumnState<L>& s, const BlockConstants<L>& k,
                                                       const Vec<L>* prof, Vec<L>* loadOpt, const Vec<L>* storeOpt,
                                                       Vec<L>* rD, long from, long to) {
  Vec<L> vH = s.vH, vCD = s.vCD, vMax = s.vMax;
  for (long v = from; v < to; v++) {
    Vec<L> left = L::load(storeOpt + v);
    Vec<L> rd = L::max(add_gap<L>(L::load(rD + v), k.incr), add_gap<L>(left, k.open));
    L::store(rD + v, rd);
    vH = add_score<L>(vH, L::load(prof + v), k.bias);
    vMax = L::max(vMax, vH);
    Vec<L> vY = clamp_at_zero<L>(L::max(vH, rd), k.zero);
    L::store(loadOpt + v, L::max(vY, vCD));
    vCD = L::max(add_gap<L>(vY, k.open), add_gap<L>(vCD, k.cheaper));
    vH = left;
  }
  s.vH = vH;
  s.vCD = vCD;
  s.vMax = vMax;
}

// Where the block's last position lies (vector vlast, lane tlast) and the
// per-column arrays it fills for the next block.
template <class E>
struct BlockEnd {
  long vlast, tlast;
  E* MaxS;
  E* DelS;
};

// The lazy loop of a column: carries the column deletion leaving the end of
// each lane into the next lane, raising the cells it beats (the row
// deletions they open follow in the next column's pass). A carry c entering
// a cell whose stored value is h makes it max(h, c), and the deletion leaving
// it max(c + incr, c + open, what left before); only the carry part,
// c + cheaper, travels on. The cells below already hold at least h + open,
// so the loop stops once no carry exceeds that (for floats, nor 0: no
// deletion below 0 can raise a cell). Carries only fall and move one lane up
// per pass, so the loop ends. With CarryOut, DelS[j] takes what leaves the
// block's last position.
template <class L, bool CarryOut>
inline void lazy_deletions(Vec<L> vCD, const BlockConstants<L>& k, long seg, Vec<L>* loadOpt,
                           const BlockEnd<typename L::E>& end, long j) {
  Vec<L> c = L::shift_in(vCD, L::floor), leaving, covered;
  // The carry c entering vector v: raise its cells, and what leaves.
  auto step = [&](long v) {
    Vec<L> h = L::load(loadOpt + v);
    L::store(loadOpt + v, L::max(h, c));
    leaving = add_gap<L>(c, k.cheaper);
    covered = clamp_at_zero<L>(add_gap<L>(h, k.open), k.zero);
    if (CarryOut && v == end.vlast) {
      typename L::E d = lane_of<L>(leaving, end.tlast);
      if (d > end.DelS[j]) end.DelS[j] = d;
    }
  };
  for (;;) {
    for (long v = 0; v < seg - 1; v++) {
      step(v);
      if (!L::any_gt(leaving, covered)) return;
      c = leaving;
    }
    step(seg - 1);
    // Into the next lane.
    c = L::shift_in(leaving, L::floor);
    if (!L::any_gt(c, L::shift_in(covered, L::floor))) return;
  }
}

// The columns of one block. CarryIn: a block precedes, whose last row enters
// through MaxS and DelS; CarryOut: a block follows, which they feed.
template <class L, bool CarryIn, bool CarryOut>
BlockOutcome<typename L::E> block_columns(const BlockCall<typename L::E>& a) {
  using E = typename L::E;
  using V = Vec<L>;
  const long seg = a.seg, ls2 = a.ls2;
  const uint8_t* const rows2 = a.rows2;
  const V* const profile = reinterpret_cast<const V*>(a.profile);
  V* loadOpt = reinterpret_cast<V*>(a.loadOpt);
  V* storeOpt = reinterpret_cast<V*>(a.storeOpt);
  V* const rD = reinterpret_cast<V*>(a.rD);
  static const volatile int never = 0;
  const volatile int* const stop = a.stop != nullptr ? a.stop : &never;
  const V vFloor = L::set1(L::floor);
  const BlockConstants<L> k{L::set1(a.open), L::set1(a.incr), L::set1(a.cheaper), L::set1(a.bias), vFloor};
  const V vGoal = L::set1(a.goal);
  for (long v = 0; v < seg; v++) {
    L::store(loadOpt + v, vFloor);
    L::store(storeOpt + v, vFloor);
    L::store(rD + v, vFloor);
  }
  const BlockEnd<E> end{(a.len - 1) % seg, (a.len - 1) / seg, a.MaxS, a.DelS};
  V vMax = vFloor;
  E prevMax = L::floor;  // the previous block's last position, one column back
  for (long j = 0; j < ls2; j++) {
    if (*stop != 0) return {largest_lane<L>(vMax), j, true};
    const V* prof = profile + static_cast<long>(rows2[j]) * seg;
    ColumnState<L> s{L::shift_in(L::load(storeOpt + seg - 1), prevMax), vFloor, vMax};
    if constexpr (CarryIn) s.vCD = L::shift_in(vFloor, end.DelS[j]);
    V leavingLast = vFloor;
    if constexpr (CarryOut) {
      column_pass<L>(s, k, prof, loadOpt, storeOpt, rD, 0, end.vlast + 1);
      leavingLast = s.vCD;
      column_pass<L>(s, k, prof, loadOpt, storeOpt, rD, end.vlast + 1, seg);
    } else {
      column_pass<L>(s, k, prof, loadOpt, storeOpt, rD, 0, seg);
    }
    vMax = s.vMax;
    bool reached = L::is_float ? L::any_gt(vMax, vGoal) : L::any_eq(vMax, vGoal);
    if (reached) return {largest_lane<L>(vMax), j + 1, false};
    if constexpr (CarryOut) end.DelS[j] = lane_of<L>(leavingLast, end.tlast);
    lazy_deletions<L, CarryOut>(s.vCD, k, seg, loadOpt, end, j);
    if constexpr (CarryIn) prevMax = end.MaxS[j];
    if constexpr (CarryOut) end.MaxS[j] = lane_of<L>(L::load(loadOpt + end.vlast), end.tlast);
    V* t = loadOpt;
    loadOpt = storeOpt;
    storeOpt = t;
  }
  return {largest_lane<L>(vMax), ls2, false};
}

// The block routine (DynProgScoreSS_LBB, _LSB and _LFB by element).
template <class L>
BlockOutcome<typename L::E> striped_block(const BlockCall<typename L::E>& a) {
  if (a.carry_in) return a.carry_out ? block_columns<L, true, true>(a) : block_columns<L, true, false>(a);
  return a.carry_out ? block_columns<L, false, true>(a) : block_columns<L, false, false>(a);
}

}  // namespace
}  // namespace seq::striped
