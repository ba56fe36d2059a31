// The SSE2 variant of the striped kernels, the x86-64 baseline: 16 unsigned
// bytes, 8 signed shorts or 4 floats per 128-bit vector.
#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstdint>

#include "seq/striped_block.h"

namespace seq::striped {
namespace {

// Unsigned bytes saturate at 0 and 255, so score 0 is the floor and needs no clamp; the block
// routine adds each profile entry and then subtracts the bias.
struct ByteLanes {
  using E = uint8_t;
  using V = __m128i;
  static constexpr int lanes = 16;
  static constexpr bool is_byte = true, is_float = false;
  static constexpr E floor = 0;
  static V load(const V* p) { return _mm_load_si128(p); }
  static void store(V* p, V v) { _mm_store_si128(p, v); }
  static V set1(E x) { return _mm_set1_epi8(static_cast<char>(x)); }
  static V adds(V a, V b) { return _mm_adds_epu8(a, b); }
  static V subs(V a, V b) { return _mm_subs_epu8(a, b); }
  static V max(V a, V b) { return _mm_max_epu8(a, b); }
  // a > b unsigned where a - b does not saturate to 0.
  static bool any_gt(V a, V b) { return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(a, b), _mm_setzero_si128())) != 0xFFFF; }
  static bool any_eq(V a, V b) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) != 0; }
  // The whole register moves up one byte, so lane t takes lane t-1 and lane 15 drops out. Lane 0
  // is left zero, and OR-ing in x (zero in its other bytes) fills it: [a0..a15] becomes [x,
  // a0..a14].
  static V shift_in(V v, E x) { return _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(x)); }
  static void spill(E* out, V v) { _mm_store_si128(reinterpret_cast<V*>(out), v); }
};

// -32768, the lowest short, stands for score 0, so saturating additions stop there by themselves.
struct ShortLanes {
  using E = int16_t;
  using V = __m128i;
  static constexpr int lanes = 8;
  static constexpr bool is_byte = false, is_float = false;
  static constexpr E floor = -32768;
  static V load(const V* p) { return _mm_load_si128(p); }
  static void store(V* p, V v) { _mm_store_si128(p, v); }
  static V set1(E x) { return _mm_set1_epi16(x); }
  static V adds(V a, V b) { return _mm_adds_epi16(a, b); }
  static V max(V a, V b) { return _mm_max_epi16(a, b); }
  // The compare is signed, as the elements are. movemask gives two bits per lane, so any greater
  // lane makes it nonzero.
  static bool any_gt(V a, V b) { return _mm_movemask_epi8(_mm_cmpgt_epi16(a, b)) != 0; }
  static bool any_eq(V a, V b) { return _mm_movemask_epi8(_mm_cmpeq_epi16(a, b)) != 0; }
  // A two-byte shift moves each short up one lane, and the insert overwrites lane 0 with x.
  static V shift_in(V v, E x) { return _mm_insert_epi16(_mm_slli_si128(v, 2), x, 0); }
  static void spill(E* out, V v) { _mm_store_si128(reinterpret_cast<V*>(out), v); }
};

// Floats do not saturate, so clamp_at_zero takes the maximum with the 0.0f floor.
struct FloatLanes {
  using E = float;
  using V = __m128;
  static constexpr int lanes = 4;
  static constexpr bool is_byte = false, is_float = true;
  static constexpr E floor = 0.0f;
  static V load(const V* p) { return _mm_load_ps(reinterpret_cast<const float*>(p)); }
  static void store(V* p, V v) { _mm_store_ps(reinterpret_cast<float*>(p), v); }
  static V set1(E x) { return _mm_set1_ps(x); }
  static V adds(V a, V b) { return _mm_add_ps(a, b); }
  static V max(V a, V b) { return _mm_max_ps(a, b); }
  // Ordered compare: a lane holding NaN never counts as greater.
  static bool any_gt(V a, V b) { return _mm_movemask_ps(_mm_cmpgt_ps(a, b)) != 0; }
  static bool any_eq(V a, V b) { return _mm_movemask_ps(_mm_cmpeq_ps(a, b)) != 0; }
  static V shift_in(V v, E x) {
    // The shift is done on the integer view (4 bytes, one float). move_ss then replaces lane 0
    // with x and keeps lanes 1..3.
    V shifted = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4));
    return _mm_move_ss(shifted, _mm_set_ss(x));
  }
  static void spill(E* out, V v) { _mm_store_ps(out, v); }
};

}  // namespace

// 16 is vector_bytes, the width of one vector in bytes.
const Variant kSSE2Variant = {16, striped_block<ByteLanes>, striped_block<ShortLanes>, striped_block<FloatLanes>};

}  // namespace seq::striped
#endif
