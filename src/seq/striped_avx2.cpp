// The AVX2 variant of the striped kernels: 32 unsigned bytes, 16 signed
// shorts or 8 floats per 256-bit vector. Compiled for AVX2 by the target
// pragma below and run only where the CPU has it (striped.cpp checks).
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#pragma GCC target("avx2")

#include "seq/striped_block.h"

namespace seq::striped {
namespace {

// v with every element moved up by `bytes` (one element) across the two
// halves, the top element of fill's low half entering at the bottom.
template <int bytes>
inline __m256i shift_up(__m256i v, __m256i fill) {
  __m256i below = _mm256_permute2x128_si256(v, fill, 0x02);  // low half: fill's low half; high half: v's low half
  return _mm256_alignr_epi8(v, below, 16 - bytes);
}

struct ByteLanes {
  using E = uint8_t;
  using V = __m256i;
  static constexpr int lanes = 32;
  static constexpr bool is_byte = true, is_float = false;
  static constexpr E floor = 0;
  static V load(const V* p) { return _mm256_load_si256(p); }
  static void store(V* p, V v) { _mm256_store_si256(p, v); }
  static V set1(E x) { return _mm256_set1_epi8(static_cast<char>(x)); }
  static V adds(V a, V b) { return _mm256_adds_epu8(a, b); }
  static V subs(V a, V b) { return _mm256_subs_epu8(a, b); }
  static V max(V a, V b) { return _mm256_max_epu8(a, b); }
  static bool any_gt(V a, V b) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_subs_epu8(a, b), _mm256_setzero_si256())) != -1;
  }
  static bool any_eq(V a, V b) { return _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)) != 0; }
  static V shift_in(V v, E x) { return shift_up<1>(v, set1(x)); }
  static void spill(E* out, V v) { _mm256_store_si256(reinterpret_cast<V*>(out), v); }
};

struct ShortLanes {
  using E = int16_t;
  using V = __m256i;
  static constexpr int lanes = 16;
  static constexpr bool is_byte = false, is_float = false;
  static constexpr E floor = -32768;
  static V load(const V* p) { return _mm256_load_si256(p); }
  static void store(V* p, V v) { _mm256_store_si256(p, v); }
  static V set1(E x) { return _mm256_set1_epi16(x); }
  static V adds(V a, V b) { return _mm256_adds_epi16(a, b); }
  static V max(V a, V b) { return _mm256_max_epi16(a, b); }
  static bool any_gt(V a, V b) { return _mm256_movemask_epi8(_mm256_cmpgt_epi16(a, b)) != 0; }
  static bool any_eq(V a, V b) { return _mm256_movemask_epi8(_mm256_cmpeq_epi16(a, b)) != 0; }
  static V shift_in(V v, E x) { return shift_up<2>(v, set1(x)); }
  static void spill(E* out, V v) { _mm256_store_si256(reinterpret_cast<V*>(out), v); }
};

struct FloatLanes {
  using E = float;
  using V = __m256;
  static constexpr int lanes = 8;
  static constexpr bool is_byte = false, is_float = true;
  static constexpr E floor = 0.0f;
  static V load(const V* p) { return _mm256_load_ps(reinterpret_cast<const float*>(p)); }
  static void store(V* p, V v) { _mm256_store_ps(reinterpret_cast<float*>(p), v); }
  static V set1(E x) { return _mm256_set1_ps(x); }
  static V adds(V a, V b) { return _mm256_add_ps(a, b); }
  static V max(V a, V b) { return _mm256_max_ps(a, b); }
  static bool any_gt(V a, V b) { return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_GT_OQ)) != 0; }
  static bool any_eq(V a, V b) { return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_EQ_OQ)) != 0; }
  static V shift_in(V v, E x) {
    return _mm256_castsi256_ps(shift_up<4>(_mm256_castps_si256(v), _mm256_castps_si256(set1(x))));
  }
  static void spill(E* out, V v) { _mm256_store_ps(out, v); }
};

}  // namespace

const Variant kAVX2Variant = {32, striped_block<ByteLanes>, striped_block<ShortLanes>, striped_block<FloatLanes>};

}  // namespace seq::striped
#endif
