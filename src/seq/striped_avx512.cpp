// The AVX-512 variant of the striped kernels: 64 unsigned bytes, 32 signed
// shorts or 16 floats per 512-bit vector. Compiled for AVX-512 (F and BW) by
// the target pragma below and run only where the CPU has both (striped.cpp
// checks).
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#pragma GCC target("avx512f,avx512bw")
// The compiler's AVX-512 headers start results from a deliberately undefined
// vector, which its flow analysis takes for an uninitialised one.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "seq/striped_block.h"

namespace seq::striped {
namespace {

// v with every element moved up by `bytes` (one element) across the four
// 128-bit lanes, the top element of fill entering at the bottom.
template <int bytes>
inline __m512i shift_up(__m512i v, __m512i fill) {
  __m512i below = _mm512_alignr_epi64(v, fill, 6);  // 128-bit lanes: fill's top one, then v's lanes 0..2
  return _mm512_alignr_epi8(v, below, 16 - bytes);
}

struct ByteLanes {
  using E = uint8_t;
  using V = __m512i;
  static constexpr int lanes = 64;
  static constexpr bool is_byte = true, is_float = false;
  static constexpr E floor = 0;
  static V load(const V* p) { return _mm512_load_si512(p); }
  static void store(V* p, V v) { _mm512_store_si512(p, v); }
  static V set1(E x) { return _mm512_set1_epi8(static_cast<char>(x)); }
  static V adds(V a, V b) { return _mm512_adds_epu8(a, b); }
  static V subs(V a, V b) { return _mm512_subs_epu8(a, b); }
  static V max(V a, V b) { return _mm512_max_epu8(a, b); }
  static bool any_gt(V a, V b) { return _mm512_cmpgt_epu8_mask(a, b) != 0; }
  static bool any_eq(V a, V b) { return _mm512_cmpeq_epi8_mask(a, b) != 0; }
  static V shift_in(V v, E x) { return shift_up<1>(v, set1(x)); }
  static void spill(E* out, V v) { _mm512_store_si512(out, v); }
};

struct ShortLanes {
  using E = int16_t;
  using V = __m512i;
  static constexpr int lanes = 32;
  static constexpr bool is_byte = false, is_float = false;
  static constexpr E floor = -32768;
  static V load(const V* p) { return _mm512_load_si512(p); }
  static void store(V* p, V v) { _mm512_store_si512(p, v); }
  static V set1(E x) { return _mm512_set1_epi16(x); }
  static V adds(V a, V b) { return _mm512_adds_epi16(a, b); }
  static V max(V a, V b) { return _mm512_max_epi16(a, b); }
  static bool any_gt(V a, V b) { return _mm512_cmpgt_epi16_mask(a, b) != 0; }
  static bool any_eq(V a, V b) { return _mm512_cmpeq_epi16_mask(a, b) != 0; }
  static V shift_in(V v, E x) { return shift_up<2>(v, set1(x)); }
  static void spill(E* out, V v) { _mm512_store_si512(out, v); }
};

struct FloatLanes {
  using E = float;
  using V = __m512;
  static constexpr int lanes = 16;
  static constexpr bool is_byte = false, is_float = true;
  static constexpr E floor = 0.0f;
  static V load(const V* p) { return _mm512_load_ps(p); }
  static void store(V* p, V v) { _mm512_store_ps(p, v); }
  static V set1(E x) { return _mm512_set1_ps(x); }
  static V adds(V a, V b) { return _mm512_add_ps(a, b); }
  static V max(V a, V b) { return _mm512_max_ps(a, b); }
  static bool any_gt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ) != 0; }
  static bool any_eq(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ) != 0; }
  static V shift_in(V v, E x) {
    return _mm512_castsi512_ps(shift_up<4>(_mm512_castps_si512(v), _mm512_castps_si512(set1(x))));
  }
  static void spill(E* out, V v) { _mm512_store_ps(out, v); }
};

}  // namespace

const Variant kAVX512Variant = {64, striped_block<ByteLanes>, striped_block<ShortLanes>, striped_block<FloatLanes>};

}  // namespace seq::striped
#endif
