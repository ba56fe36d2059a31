// What the striped driver (striped.cpp) and the variants of the block routine
// (striped_scalar.cpp, striped_sse2.cpp, striped_avx2.cpp, striped_avx512.cpp)
// share: the arguments of one block and the table of a variant's routines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace seq::striped {

// One block of sequence 1 against all of sequence 2. Lane t of vector v is
// position v + t * seg of the block; positions at or beyond len are padding.
template <class E>
struct BlockCall {
  const std::byte* profile;  // the block's dim x seg vectors, residue row by row
  long len, seg;
  const uint8_t* rows2;      // residue rows of sequence 2
  long ls2;
  // Per column j: MaxS[j] the score at the block's last position, DelS[j] the
  // column deletion leaving it. Read when a block precedes (carry_in),
  // written when another block follows (carry_out).
  E* MaxS;
  E* DelS;
  bool carry_in, carry_out;
  std::byte* loadOpt;  // seg vectors each
  std::byte* storeOpt;
  std::byte* rD;
  // Gap costs: byte magnitudes subtracted with saturation, otherwise negative
  // values added. cheaper: the cheaper of opening and extending.
  E open, incr, cheaper;
  E bias;  // byte: subtracted after each profile entry is added
  E goal;  // the top of the range (byte, 16-bit), or the float goal
  const volatile int* stop;
};

template <class E>
struct BlockOutcome {
  E best;        // the largest diagonal value seen (the top when saturated)
  long columns;  // columns computed, the last one included
  bool interrupted;
};

// A variant's block routines, one per element (they add no cells anywhere:
// the driver counts them from the outcome).
struct Variant {
  int vector_bytes;
  BlockOutcome<uint8_t> (*DynProgScoreSS_LBB)(const BlockCall<uint8_t>&);
  BlockOutcome<int16_t> (*DynProgScoreSS_LSB)(const BlockCall<int16_t>&);
  BlockOutcome<float> (*DynProgScoreSS_LFB)(const BlockCall<float>&);
};

extern const Variant kScalarVariant;
#if defined(__x86_64__)
extern const Variant kSSE2Variant;
extern const Variant kAVX2Variant;
extern const Variant kAVX512Variant;
#endif

}  // namespace seq::striped
