// The scalar emulation of the striped kernels: 128-bit vectors as arrays of
// 16 bytes, 8 shorts or 4 floats, each operation lane by lane with the
// saturation and maximum of the vector instructions. It is the reference the
// vector variants are tested against, and the stand-in where none runs.
#include <cstdint>

#include "seq/striped_block.h"

namespace seq::striped {
namespace {

template <class T, int N>
struct alignas(16) Lanes {
  T e[N];
};

inline uint8_t saturate_byte(int x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); }
inline int16_t saturate_short(int x) { return static_cast<int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }

template <class T, int N, bool Byte, bool Float, int Floor>
struct ScalarLanes {
  using E = T;
  using V = Lanes<T, N>;
  static constexpr int lanes = N;
  static constexpr bool is_byte = Byte;
  static constexpr bool is_float = Float;
  static constexpr E floor = static_cast<E>(Floor);

  static V load(const V* p) { return *p; }
  static void store(V* p, V v) { *p = v; }
  static V set1(E x) {
    V r;
    for (int t = 0; t < N; t++) r.e[t] = x;
    return r;
  }
  static V adds(V a, V b) {
    V r;
    for (int t = 0; t < N; t++) {
      if constexpr (Float) r.e[t] = a.e[t] + b.e[t];
      else if constexpr (Byte) r.e[t] = saturate_byte(a.e[t] + b.e[t]);
      else r.e[t] = saturate_short(a.e[t] + b.e[t]);
    }
    return r;
  }
  static V subs(V a, V b) {
    V r;
    for (int t = 0; t < N; t++) r.e[t] = saturate_byte(a.e[t] - b.e[t]);
    return r;
  }
  static V max(V a, V b) {
    V r;
    for (int t = 0; t < N; t++) r.e[t] = a.e[t] > b.e[t] ? a.e[t] : b.e[t];
    return r;
  }
  static bool any_gt(V a, V b) {
    for (int t = 0; t < N; t++)
      if (a.e[t] > b.e[t]) return true;
    return false;
  }
  static bool any_eq(V a, V b) {
    for (int t = 0; t < N; t++)
      if (a.e[t] == b.e[t]) return true;
    return false;
  }
  static V shift_in(V v, E x) {
    V r;
    r.e[0] = x;
    for (int t = 1; t < N; t++) r.e[t] = v.e[t - 1];
    return r;
  }
  static void spill(E* out, V v) {
    for (int t = 0; t < N; t++) out[t] = v.e[t];
  }
};

using ByteLanes = ScalarLanes<uint8_t, 16, true, false, 0>;
using ShortLanes = ScalarLanes<int16_t, 8, false, false, -32768>;
using FloatLanes = ScalarLanes<float, 4, false, true, 0>;

}  // namespace

const Variant kScalarVariant = {16, striped_block<ByteLanes>, striped_block<ShortLanes>, striped_block<FloatLanes>};

}  // namespace seq::striped
