// Striped local-score kernels: the Smith-Waterman score with affine gaps in
// reduced precision, 16 unsigned bytes, 8 signed 16-bit integers or 4 floats
// per 128-bit vector (twice and four times as many on AVX2 and AVX-512), after
// Farrar's striped query profile with a lazy correction loop for column
// deletions. Only the score is reported, not where the alignment lies.
//
// Plain C++: residues come as matrix rows, the matrix as an array of doubles;
// nothing here touches the object store or the interpreter, so a caller may
// run scans on threads of its own.
//
// Sequence 1 (the query) is cut into blocks of fixed length (3056, 2032 and
// 896 positions) so that a block's profile and work vectors stay small; the
// last row of a block passes to the next one through two per-column arrays.
// The integer kernels scale the matrix to integers, rounding every score up,
// and saturate: a score that reaches the top of the range is reported as the
// largest double. Their results are never below the exact local score and,
// below the top, exceed it by less than m / factor, m being the number of
// scored positions (pairs and gap positions) of the alignment found.
//
// Every variant (the scalar emulation of the lanes, SSE2, AVX2, AVX-512)
// gives the same scores and cell counts bit for bit; the fastest one the CPU
// runs is chosen at run time, never at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace seq {

// Bytes aligned for the widest vectors, freed with their owner.
struct FreeAligned {
  void operator()(std::byte* p) const;
};
using AlignedBytes = std::unique_ptr<std::byte[], FreeAligned>;
// n bytes (at least one), aligned to 64.
AlignedBytes AllocateAligned(size_t n);

// The element a kernel computes in.
enum class StripedElement { Byte, Short, Float };

// Instruction sets the kernels are built for.
enum class SimdLevel { Scalar, SSE2, AVX2, AVX512 };

// The positions of sequence 1 in a block of the element's kernel.
long StripedBlockLength(StripedElement element);

// Whether this machine runs the variant.
bool SimdLevelAvailable(SimdLevel level);
// The variant scans of the element use: the fastest one this CPU runs, or
// the one forced.
SimdLevel ActiveSimdLevel(StripedElement element);
// Test hook: makes ActiveSimdLevel() answer level for every element (level
// must be available); ResetSimdLevel() goes back to detection.
void ForceSimdLevel(SimdLevel level);
void ResetSimdLevel();
const char* SimdLevelName(SimdLevel level);

// A matrix with affine gap costs in plain form: simi holds dim x dim scores
// (dim at most 255), row-major, row i for residue row i of sequence 1; a gap
// of k costs FixedDel + (k-1) IncDel (both negative). Residues are given as
// rows, each below dim.
struct ScoreMatrix {
  const double* simi;
  int dim;
  double FixedDel, IncDel;
};

// The bound a scan uses when the user gives none (and for 0, where the 16-bit
// factor would be infinite).
constexpr double DEFAULT_SCORE_BOUND = 85;

// The scale of an integer kernel for a bound B: an element e stands for the
// score e / factor (byte) or (e + 32768) / factor (16-bit).
struct StripedScale {
  double factor = 1;  // byte: 255 / (B + |smallest score|); 16-bit: 65535 / B; float: 1
  int bias = 0;       // byte: added to every profile entry so that all are >= 0
  int top = 0;        // the saturation value: 255 - bias, 32767 (unused for float)
  int open = 0;       // gap costs in elements: byte magnitudes, 16-bit negative values
  int incr = 0;
  float fopen = 0, fincr = 0;  // the float kernel's gap costs
  std::vector<int> simif;      // dim x dim scaled scores (byte: bias included)
  std::vector<float> fsimi;    // the float kernel's scores
};

// The scale for bound (<= 0 or not finite means DEFAULT_SCORE_BOUND). False
// when a 16-bit entry does not fit: a pair scoring more than about B / 2.
bool ScaleForBound(StripedElement element, const ScoreMatrix& m, double bound, StripedScale& out);

// The striped profile of a query for one element and variant: per block and
// per residue row, the scaled score of every position, laid out so that
// vector v, lane t holds position v + t * segLength of the block.
class StripedProfile {
 public:
  struct Block {
    long start, len;  // positions of the query
    long seg;         // vectors per residue row (segLength)
    size_t offset;    // of the block's first vector, in bytes
  };

  StripedProfile() = default;
  StripedProfile(const StripedProfile&) = delete;
  StripedProfile& operator=(const StripedProfile&) = delete;

  StripedElement element() const { return element_; }
  SimdLevel level() const { return level_; }
  const StripedScale& scale() const { return scale_; }
  const std::vector<Block>& blocks() const { return blocks_; }
  const std::byte* vectors() const { return vectors_.get(); }
  size_t vector_bytes() const { return vector_bytes_; }

  // Lays out the blocks of a query of ls1 positions and takes the profile's
  // memory (nothing is filled yet).
  void Reserve(StripedElement element, SimdLevel level, long ls1, int dim);
  // Fills the profile from the query's residue rows under scale. Reserve
  // first, with the same length.
  void Fill(const uint8_t* rows1, const StripedScale& scale, int dim);

 private:
  StripedElement element_ = StripedElement::Short;
  SimdLevel level_ = SimdLevel::Scalar;
  StripedScale scale_;
  std::vector<Block> blocks_;
  AlignedBytes vectors_;
  size_t vector_bytes_ = 16;
};

// Builds the profile of a query (rows1[0..ls1) residue rows) for a bound, as
// Reserve, ScaleForBound and Fill. False when the bound is too small for the
// matrix (ScaleForBound).
bool BuildStripedProfile(StripedProfile& p, StripedElement element, SimdLevel level, const uint8_t* rows1,
                         long ls1, const ScoreMatrix& m, double bound);

// The work memory of scans (three rows of vectors as long as a block's
// segment, two rows of elements as long as sequence 2), kept between scans
// so that a scan over many sequences allocates once.
class StripedWork {
 public:
  StripedWork() = default;
  StripedWork(const StripedWork&) = delete;
  StripedWork& operator=(const StripedWork&) = delete;
  // Room for a scan of p against ls2 columns.
  void Reserve(const StripedProfile& p, long ls2);
  std::byte* columns() { return columns_.get(); }
  std::byte* vectors() { return vectors_.get(); }

 private:
  AlignedBytes columns_, vectors_;
  size_t column_bytes_ = 0, vector_bytes_ = 0;
};

struct StripedResult {
  double score = 0;        // the local score (the largest double on saturation)
  double cells = 0;        // cells computed: the block length for every column of every block run
  bool interrupted = false;  // *stop was set; score and cells are not meaningful
};

// The local score of the profile's query against rows2[0..ls2). The float
// kernel ends as soon as a block's best exceeds goal (the integer kernels
// ignore it). stop, when given, is polled once per column.
StripedResult StripedLocalScore(const StripedProfile& p, const uint8_t* rows2, long ls2, double goal,
                                StripedWork& work, const volatile int* stop = nullptr);

}  // namespace seq
