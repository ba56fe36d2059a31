// The striped kernels' driver: the scale of a bound, the query profile, the
// loop over blocks of sequence 1 and the choice of variant by CPU.
#include "seq/striped.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

#include "seq/striped_variant.h"

namespace seq {

using striped::BlockCall;
using striped::Variant;

namespace {

constexpr size_t kAlignment = 64;

size_t element_size(StripedElement e) { return e == StripedElement::Byte ? 1 : e == StripedElement::Short ? 2 : 4; }

const Variant& variant_of(SimdLevel level) {
  switch (level) {
#if defined(__x86_64__)
    case SimdLevel::SSE2: return striped::kSSE2Variant;
    case SimdLevel::AVX2: return striped::kAVX2Variant;
    case SimdLevel::AVX512: return striped::kAVX512Variant;
#endif
    default: return striped::kScalarVariant;
  }
}

// ceil(y) as the scaled scores round: the integer part, plus one when it
// lies below y (every rounding raises the score it stands for).
double round_up(double y) {
  double t = std::trunc(y);
  return t < y ? t + 1 : t;
}

double clamp(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }

// A double as a float, saturating at the largest finite floats.
float to_float(double x) { return static_cast<float>(clamp(x, -FLT_MAX, FLT_MAX)); }

// Within the bound, a factor that overflows (a bound near 0) is held at the
// largest double: the scaled scores then saturate instead of becoming NaN.
double finite_factor(double f) { return std::isfinite(f) ? f : DBL_MAX; }

bool short_scale(const ScoreMatrix& m, double B, StripedScale& out) {
  out.factor = finite_factor(65535 / B);
  out.top = 32767;
  size_t n = static_cast<size_t>(m.dim) * static_cast<size_t>(m.dim);
  out.simif.resize(n);
  for (size_t x = 0; x < n; x++) {
    double y = out.factor * m.simi[x];
    if (y > 32767) return false;
    out.simif[x] = static_cast<int>(clamp(round_up(y), -32768, 32767));
  }
  out.open = static_cast<int>(clamp(round_up(out.factor * m.FixedDel), -32768, 0));
  out.incr = static_cast<int>(clamp(round_up(out.factor * m.IncDel), -32768, 0));
  return true;
}

void byte_scale(const ScoreMatrix& m, double B, StripedScale& out) {
  size_t n = static_cast<size_t>(m.dim) * static_cast<size_t>(m.dim);
  double smallest = 1e38;
  for (size_t x = 0; x < n; x++) smallest = m.simi[x] < smallest ? m.simi[x] : smallest;
  out.factor = finite_factor(255 / (B + std::fabs(smallest)));
  std::vector<double> raw(n);
  double lowest = 0;
  for (size_t x = 0; x < n; x++) {
    raw[x] = round_up(out.factor * m.simi[x]);
    lowest = raw[x] < lowest ? raw[x] : lowest;
  }
  out.bias = static_cast<int>(clamp(-lowest, 0, 255));
  out.top = 255 - out.bias;
  out.simif.resize(n);
  for (size_t x = 0; x < n; x++) out.simif[x] = static_cast<int>(clamp(raw[x] + out.bias, 0, 255));
  out.open = static_cast<int>(clamp(std::trunc(-m.FixedDel * out.factor), 0, 255));
  out.incr = static_cast<int>(clamp(std::trunc(-m.IncDel * out.factor), 0, 255));
}

void float_scale(const ScoreMatrix& m, StripedScale& out) {
  size_t n = static_cast<size_t>(m.dim) * static_cast<size_t>(m.dim);
  out.fsimi.resize(n);
  for (size_t x = 0; x < n; x++) out.fsimi[x] = to_float(m.simi[x]);
  out.fopen = to_float(m.FixedDel);
  out.fincr = to_float(m.IncDel);
}

// The profile of every block: for residue row c of sequence 2, vector v,
// lane t, the entry of the block's position v + t * seg against c (0 for
// padding). entries holds, column by column, dim + 1 values: the rows of
// sequence 1, then 0 for padding.
template <class E>
void fill_blocks(std::byte* vectors, const std::vector<StripedProfile::Block>& blocks, size_t lanes,
                 const uint8_t* rows1, int dim, const std::vector<E>& entries) {
  std::vector<uint8_t> row_at;  // the row of each element of a vector row, in striped order
  for (const StripedProfile::Block& b : blocks) {
    const size_t seg = static_cast<size_t>(b.seg), n = seg * lanes;
    row_at.resize(n);
    for (size_t v = 0; v < seg; v++) {
      for (size_t t = 0; t < lanes; t++) {
        long pos = static_cast<long>(v + t * seg);
        row_at[v * lanes + t] = pos < b.len ? rows1[b.start + pos] : static_cast<uint8_t>(dim);
      }
    }
    E* out = reinterpret_cast<E*>(vectors + b.offset);
    for (int c = 0; c < dim; c++) {
      const E* column = entries.data() + static_cast<size_t>(c) * static_cast<size_t>(dim + 1);
      E* o = out + static_cast<size_t>(c) * n;
      for (size_t k = 0; k < n; k++) o[k] = column[row_at[k]];
    }
  }
}

// The scaled entries by column of sequence 2, with a padding row of 0.
template <class E, class Entry>
std::vector<E> entries_by_column(int dim, Entry entry) {
  std::vector<E> out(static_cast<size_t>(dim) * static_cast<size_t>(dim + 1), E(0));
  for (int c = 0; c < dim; c++)
    for (int row = 0; row < dim; row++) out[static_cast<size_t>(c * (dim + 1) + row)] = entry(static_cast<size_t>(row * dim + c));
  return out;
}

template <class E>
constexpr E floor_of() {
  if constexpr (sizeof(E) == 2) return static_cast<E>(-32768);
  return E(0);
}

// The loop over blocks for element E with the variant's block routine.
template <class E>
StripedResult scan_blocks(const StripedProfile& p, striped::BlockOutcome<E> (*block)(const BlockCall<E>&),
                          const uint8_t* rows2, long ls2, double goal, StripedWork& work,
                          const volatile int* stop) {
  constexpr bool is_float = sizeof(E) == 4;
  const StripedScale& sc = p.scale();
  work.Reserve(p, ls2);
  E* MaxS = reinterpret_cast<E*>(work.columns());
  E* DelS = MaxS + ls2;
  const auto& blocks = p.blocks();
  long seg0 = blocks.empty() ? 0 : blocks[0].seg;
  size_t vb = p.vector_bytes();
  std::byte* vectors = work.vectors();
  BlockCall<E> call{};
  call.rows2 = rows2;
  call.ls2 = ls2;
  call.MaxS = MaxS;
  call.DelS = DelS;
  call.loadOpt = vectors;
  call.storeOpt = vectors + static_cast<size_t>(seg0) * vb;
  call.rD = vectors + 2 * static_cast<size_t>(seg0) * vb;
  call.stop = stop;
  if constexpr (is_float) {
    call.open = sc.fopen;
    call.incr = sc.fincr;
    call.cheaper = sc.fopen > sc.fincr ? sc.fopen : sc.fincr;
    call.goal = goal > FLT_MAX ? std::numeric_limits<float>::infinity() : to_float(goal);
  } else {
    call.open = static_cast<E>(sc.open);
    call.incr = static_cast<E>(sc.incr);
    // Byte costs are magnitudes: the cheaper one is the smaller.
    bool byte = sizeof(E) == 1;
    call.cheaper = static_cast<E>(byte ? (sc.open < sc.incr ? sc.open : sc.incr) : (sc.open > sc.incr ? sc.open : sc.incr));
    call.bias = static_cast<E>(sc.bias);
    call.goal = static_cast<E>(sc.top);
  }

  StripedResult result;
  E best = floor_of<E>();
  for (size_t b = 0; b < blocks.size(); b++) {
    call.profile = p.vectors() + blocks[b].offset;
    call.len = blocks[b].len;
    call.seg = blocks[b].seg;
    call.carry_in = b > 0;
    call.carry_out = b + 1 < blocks.size();
    striped::BlockOutcome<E> r = block(call);
    result.cells += static_cast<double>(r.columns) * static_cast<double>(blocks[b].len);
    if (r.interrupted) {
      result.interrupted = true;
      return result;
    }
    if constexpr (is_float) {
      if (static_cast<double>(r.best) > static_cast<double>(best) && static_cast<double>(r.best) > goal) {
        best = r.best;
        break;
      }
    } else if (r.best == call.goal) {
      result.score = DBL_MAX;
      return result;
    }
    best = r.best > best ? r.best : best;
  }
  if constexpr (is_float) {
    // A float score beyond the range of floats has saturated as well.
    result.score = std::isinf(best) ? DBL_MAX : static_cast<double>(best);
  } else if constexpr (sizeof(E) == 1) {
    result.score = static_cast<double>(best) / sc.factor;
  } else {
    result.score = (static_cast<double>(best) + 32768) / sc.factor;
  }
  return result;
}

struct LevelChoice {
  bool forced = false;
  SimdLevel level = SimdLevel::Scalar;
};
LevelChoice forced_level;

// The fastest variant of the element on this CPU. AVX-512 pays for floats
// only: with 32 shorts or 64 bytes to a vector, a protein of a few hundred
// residues makes so few vectors per column that the work between columns
// costs more than the wider vectors save.
SimdLevel detected_level(StripedElement element) {
  static const bool avx512 = SimdLevelAvailable(SimdLevel::AVX512), avx2 = SimdLevelAvailable(SimdLevel::AVX2),
                    sse2 = SimdLevelAvailable(SimdLevel::SSE2);
  if (element == StripedElement::Float && avx512) return SimdLevel::AVX512;
  if (avx2) return SimdLevel::AVX2;
  return sse2 ? SimdLevel::SSE2 : SimdLevel::Scalar;
}

}  // namespace

// Whole 128-bit segments (191 x 16 bytes, 254 x 8 shorts, 224 x 4 floats),
// the same for every variant.
long StripedBlockLength(StripedElement element) {
  switch (element) {
    case StripedElement::Byte: return 3056;
    case StripedElement::Short: return 2032;
    case StripedElement::Float: return 896;
  }
  return 0;
}

void FreeAligned::operator()(std::byte* p) const { ::operator delete[](p, std::align_val_t(kAlignment)); }

AlignedBytes AllocateAligned(size_t n) {
  return AlignedBytes(static_cast<std::byte*>(::operator new[](n == 0 ? 1 : n, std::align_val_t(kAlignment))));
}

bool SimdLevelAvailable(SimdLevel level) {
  switch (level) {
    case SimdLevel::Scalar: return true;
#if defined(__x86_64__)
    case SimdLevel::SSE2: return true;
    case SimdLevel::AVX2: return __builtin_cpu_supports("avx2");
    case SimdLevel::AVX512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
    default: return false;
  }
}

SimdLevel ActiveSimdLevel(StripedElement element) {
  return forced_level.forced ? forced_level.level : detected_level(element);
}

void ForceSimdLevel(SimdLevel level) { forced_level = LevelChoice{true, level}; }

void ResetSimdLevel() { forced_level = LevelChoice{}; }

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Scalar: return "scalar";
    case SimdLevel::SSE2: return "sse2";
    case SimdLevel::AVX2: return "avx2";
    case SimdLevel::AVX512: return "avx512";
  }
  return "?";
}

bool ScaleForBound(StripedElement element, const ScoreMatrix& m, double bound, StripedScale& out) {
  double B = bound > 0 && std::isfinite(bound) ? bound : DEFAULT_SCORE_BOUND;
  out = StripedScale{};
  switch (element) {
    case StripedElement::Byte: byte_scale(m, B, out); return true;
    case StripedElement::Short: return short_scale(m, B, out);
    case StripedElement::Float: float_scale(m, out); return true;
  }
  return false;
}

void StripedProfile::Reserve(StripedElement element, SimdLevel level, long ls1, int dim) {
  element_ = element;
  level_ = level;
  vector_bytes_ = static_cast<size_t>(variant_of(level).vector_bytes);
  long lanes = static_cast<long>(vector_bytes_ / element_size(element));
  long L = StripedBlockLength(element);
  blocks_.clear();
  size_t bytes = 0;
  for (long start = 0; start < ls1; start += L) {
    long len = ls1 - start < L ? ls1 - start : L;
    long seg = (len + lanes - 1) / lanes;
    blocks_.push_back(Block{start, len, seg, bytes});
    bytes += static_cast<size_t>(dim) * static_cast<size_t>(seg) * vector_bytes_;
  }
  vectors_ = AllocateAligned(bytes);
}

void StripedProfile::Fill(const uint8_t* rows1, const StripedScale& scale, int dim) {
  scale_ = scale;
  size_t lanes = vector_bytes_ / element_size(element_);
  const StripedScale& s = scale_;
  switch (element_) {
    case StripedElement::Byte:
      fill_blocks<uint8_t>(vectors_.get(), blocks_, lanes, rows1, dim,
                           entries_by_column<uint8_t>(dim, [&](size_t x) { return static_cast<uint8_t>(s.simif[x]); }));
      break;
    case StripedElement::Short:
      fill_blocks<int16_t>(vectors_.get(), blocks_, lanes, rows1, dim,
                           entries_by_column<int16_t>(dim, [&](size_t x) { return static_cast<int16_t>(s.simif[x]); }));
      break;
    case StripedElement::Float:
      fill_blocks<float>(vectors_.get(), blocks_, lanes, rows1, dim,
                         entries_by_column<float>(dim, [&](size_t x) { return s.fsimi[x]; }));
      break;
  }
}

bool BuildStripedProfile(StripedProfile& p, StripedElement element, SimdLevel level, const uint8_t* rows1, long ls1,
                         const ScoreMatrix& m, double bound) {
  StripedScale scale;
  if (!ScaleForBound(element, m, bound, scale)) return false;
  p.Reserve(element, level, ls1, m.dim);
  p.Fill(rows1, scale, m.dim);
  return true;
}

void StripedWork::Reserve(const StripedProfile& p, long ls2) {
  size_t cols = 2 * static_cast<size_t>(ls2) * element_size(p.element());
  if (cols > column_bytes_ || columns_ == nullptr) {
    columns_ = AllocateAligned(cols);
    column_bytes_ = cols;
  }
  long seg0 = p.blocks().empty() ? 0 : p.blocks()[0].seg;
  size_t vecs = 3 * static_cast<size_t>(seg0) * p.vector_bytes();
  if (vecs > vector_bytes_ || vectors_ == nullptr) {
    vectors_ = AllocateAligned(vecs);
    vector_bytes_ = vecs;
  }
}

StripedResult StripedLocalScore(const StripedProfile& p, const uint8_t* rows2, long ls2, double goal,
                                StripedWork& work, const volatile int* stop) {
  const Variant& v = variant_of(p.level());
  switch (p.element()) {
    case StripedElement::Byte: return scan_blocks<uint8_t>(p, v.DynProgScoreSS_LBB, rows2, ls2, goal, work, stop);
    case StripedElement::Short: return scan_blocks<int16_t>(p, v.DynProgScoreSS_LSB, rows2, ls2, goal, work, stop);
    case StripedElement::Float: return scan_blocks<float>(p, v.DynProgScoreSS_LFB, rows2, ls2, goal, work, stop);
  }
  return StripedResult{};
}

}  // namespace seq
