// Fixed sets of the vertex numbers 0 .. 1999, the vertex sets of the
// edge-weight clique search: every operation is a few dozen word operations,
// whatever the density of the graph. Members are visited in ascending order.
#pragma once

#include <cstdint>
#include <cstring>

#include "algo/invariant.h"

namespace algo {

constexpr int BITSET_FIXED_LENGTH = 2000;
constexpr int BITSET_WORDS = (BITSET_FIXED_LENGTH + 63) / 64;

struct bitset_t {
  std::uint64_t w[BITSET_WORDS];
};

inline void bitset_clear(bitset_t* s) { std::memset(s->w, 0, sizeof s->w); }

inline void bitset_set(bitset_t* s, int i) {
  ALGO_ASSERT(i >= 0 && i < BITSET_FIXED_LENGTH);
  s->w[i >> 6] |= std::uint64_t{1} << (i & 63);
}

inline void bitset_unset(bitset_t* s, int i) {
  ALGO_ASSERT(i >= 0 && i < BITSET_FIXED_LENGTH);
  s->w[i >> 6] &= ~(std::uint64_t{1} << (i & 63));
}

inline bool bitset_test(const bitset_t* s, int i) { return (s->w[i >> 6] >> (i & 63)) & 1; }

inline int bitset_count(const bitset_t* s) {
  int c = 0;
  for (std::uint64_t w : s->w) c += __builtin_popcountll(w);
  return c;
}

// r = a ∩ b (r may be a or b).
inline void bitset_and(bitset_t* r, const bitset_t* a, const bitset_t* b) {
  for (int k = 0; k < BITSET_WORDS; k++) r->w[k] = a->w[k] & b->w[k];
}

inline bool bitset_is_zero(const bitset_t* s) {
  for (std::uint64_t w : s->w)
    if (w != 0) return false;
  return true;
}

// The first member after pos (pos -1 for the first), or BITSET_FIXED_LENGTH.
inline int bitset_next(const bitset_t* s, int pos) {
  int i = pos + 1;
  if (i >= BITSET_FIXED_LENGTH) return BITSET_FIXED_LENGTH;
  int k = i >> 6;
  std::uint64_t w = s->w[k] & (~std::uint64_t{0} << (i & 63));
  while (w == 0) {
    if (++k == BITSET_WORDS) return BITSET_FIXED_LENGTH;
    w = s->w[k];
  }
  return k * 64 + __builtin_ctzll(w);
}

}  // namespace algo
