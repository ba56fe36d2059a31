// Codon-level dynamic programming: the scaled matrix, one row pass shared by
// the global score, the local matches and the banded pass with links, and
// the reconstruction that follows the links back.
#include "seq/codon_dp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "kernel/errors.h"
#include "seq/alphabet.h"
#include "seq/scratch.h"

namespace seq {

uint8_t CodonBaseCode(char c) {
  int p = BasetoPos[static_cast<unsigned char>(c)];
  if (p < 0) return NO_BASE;
  if (p == UNKNOWN_BASE) return BASE_X;
  return static_cast<uint8_t>(std::min(p, 3));  // U reads as T
}

long CodonBaseRun(const char* s, long limit) {
  long n = 0;
  while (n < limit && CodonBaseCode(s[n]) != NO_BASE) n++;
  return n;
}

std::vector<uint8_t> CodonBaseCodes(const char* s, long n) {
  std::vector<uint8_t> codes = Scratch<uint8_t>(static_cast<size_t>(n));
  for (long k = 0; k < n; k++) codes[static_cast<size_t>(k)] = CodonBaseCode(s[k]);
  return codes;
}

bool MakeIntMatrix64(const double* simi, double FixedDel, double IncDel, IntMatrix& im) {
  if (!(FixedDel < 0 && IncDel < 0)) return false;
  double M = std::fabs(FixedDel);
  for (int i = 0; i < 64; i++) M = std::max(M, std::fabs(simi[i * 64 + i]) / 3);
  if (!(M > 0)) return false;
  const double factor = std::floor(1073741823.5 / (M * MAXDNALEN));
  if (!(factor >= 1 && factor <= 2147483647.0)) return false;
  auto scaled = [factor](double v, int64_t& out) {
    double s = std::rint(factor * v);
    if (!(std::fabs(s) <= 2147483647.0)) return false;
    out = static_cast<int64_t>(s);
    return true;
  };
  im.Factor = static_cast<int64_t>(factor);
  if (!scaled(FixedDel, im.FixedDel) || !scaled(IncDel, im.IncDel)) return false;
  for (int i = 0; i < 64; i++)
    for (int j = 0; j < 64; j++)
      if (!scaled(simi[i * 64 + j], im.similarity[i][j])) return false;
  return true;
}

namespace {

constexpr uint64_t NO_START = UINT64_MAX;

// A cell as one number that orders cells row by row.
uint64_t cell_code(long c, long r) { return (static_cast<uint64_t>(r) << 32) | static_cast<uint64_t>(c); }
int32_t code_col(uint64_t k) { return static_cast<int32_t>(k & 0xFFFFFFFFu); }
int32_t code_row(uint64_t k) { return static_cast<int32_t>(k >> 32); }
bool on_border(uint64_t k) { return code_col(k) == 0 || code_row(k) == 0; }

enum class Pass { Score, Local, Sprint };

// Where the pending pairs of a state were taken (a, then b), or, for the
// in-phase gap values, the cell the gap left from (a).
struct PairLocs {
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
};

// What a pass carries with each value besides it: nothing, the start of the
// local match, or the cells of the reconstruction.
template <Pass K>
struct PayloadOf {
  using type = uint8_t;
};
template <>
struct PayloadOf<Pass::Local> {
  using type = uint64_t;
};
template <>
struct PayloadOf<Pass::Sprint> {
  using type = PairLocs;
};

// The score each two-pair state earns on completion by a cell's base pair:
// v[4b + a][16 p1 + p2].
struct CompletionScores {
  int64_t v[MaxPair][MaxPair * MaxPair];
  explicit CompletionScores(const IntMatrix& im) {
    for (int p = 0; p < MaxPair; p++) {
      const int a = p & 3, b = p >> 2;
      for (int p1 = 0; p1 < MaxPair; p1++)
        for (int p2 = 0; p2 < MaxPair; p2++) {
          int cx = 16 * (p1 & 3) + 4 * (p2 & 3) + a, cy = 16 * (p1 >> 2) + 4 * (p2 >> 2) + b;
          v[p][MaxPair * p1 + p2] = im.similarity[cx][cy];
        }
    }
  }
};

// Cell records hold the TotCosts states padded to whole vectors of eight;
// the padding states stay unreachable.
constexpr int kStride = 280;
static_assert(kStride >= TotCosts && kStride % 8 == 0, "whole vectors of states");

// Eight values or starts. The helpers below are always inlined into the
// kernels, each built for its instruction set, so no vector ever crosses a
// call: the instruction sets pass them differently. Loads and stores copy
// bytes, which assumes no alignment of the cell records and no aliasing
// between the vector and element types; the compiler makes each one a
// single unaligned vector move.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef int64_t v8 __attribute__((vector_size(64)));
typedef uint64_t u8 __attribute__((vector_size(64)));
#define VECTOR_HELPER inline __attribute__((always_inline))
template <class V, class T>
VECTOR_HELPER V load_bytes(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
VECTOR_HELPER v8 load(const int64_t* p) { return load_bytes<v8>(p); }
VECTOR_HELPER u8 load(const uint64_t* p) { return load_bytes<u8>(p); }
VECTOR_HELPER void store(int64_t* p, v8 v) { std::memcpy(p, &v, sizeof v); }
VECTOR_HELPER void store(uint64_t* p, u8 v) { std::memcpy(p, &v, sizeof v); }
// Sums of values in wrapping arithmetic: no sum a pass forms leaves the range
// (see CODON_MIN), and the sanitizer's overflow check would take every
// vector apart into single values.
VECTOR_HELPER v8 plus(v8 a, int64_t b) { return reinterpret_cast<v8>(reinterpret_cast<u8>(a) + static_cast<uint64_t>(b)); }
VECTOR_HELPER v8 plus(v8 a, v8 b) { return reinterpret_cast<v8>(reinterpret_cast<u8>(a) + reinterpret_cast<u8>(b)); }

// The states of the cells around the one being computed: the left cell
// and the horizontal gaps along the row, the cell above and the vertical
// gaps entering from it, and where the new cell and vertical gaps go
// (vin and vout may be one array: each state is read before it is written).
template <class T>
struct AroundCell {
  const T* left;
  T* hgap;
  const T* up;
  const T* vin;
  T* vout;
  T* cell;
};
using GapRows = AroundCell<int64_t>;
using StartRows = AroundCell<uint64_t>;

// Every state keeps through a gap: a gap opens from a cell's state (+ F)
// unless extending the running gap (+ I) does at least as well, and the cell
// takes the better of its two gaps, the one along the row on a tie.
__attribute__((target_clones("avx512f", "avx2", "default"))) void gap_step(const int64_t* L, int64_t* H,
                                                                           const int64_t* U, const int64_t* Vin,
                                                                           int64_t* Vout, int64_t* C, int64_t F,
                                                                           int64_t I) {
  for (int s = 0; s < kStride; s += 8) {
    const v8 hopen = plus(load(L + s), F), hext = plus(load(H + s), I);
    const v8 vopen = plus(load(U + s), F), vext = plus(load(Vin + s), I);
    const v8 h = hext >= hopen ? hext : hopen, v = vext >= vopen ? vext : vopen;
    store(H + s, h);
    store(Vout + s, v);
    store(C + s, v > h ? v : h);
  }
}

// The same, each value carrying the start of its local match.
__attribute__((target_clones("avx512f", "avx2", "default"))) void gap_step_starts(GapRows g, StartRows p, int64_t F,
                                                                                  int64_t I) {
  for (int s = 0; s < kStride; s += 8) {
    const v8 hopen = plus(load(g.left + s), F), hext = plus(load(g.hgap + s), I);
    const v8 vopen = plus(load(g.up + s), F), vext = plus(load(g.vin + s), I);
    const v8 keep_h = hext >= hopen, keep_v = vext >= vopen;
    const v8 h = keep_h ? hext : hopen, v = keep_v ? vext : vopen;
    const u8 hp = keep_h ? load(p.hgap + s) : load(p.left + s);
    const u8 vp = keep_v ? load(p.vin + s) : load(p.up + s);
    const v8 take_v = v > h;
    store(g.hgap + s, h);
    store(g.vout + s, v);
    store(g.cell + s, take_v ? v : h);
    store(p.hgap + s, hp);
    store(p.vout + s, vp);
    store(p.cell + s, take_v ? vp : hp);
  }
}

// The greatest completion of the two-pair states d[0..256) with the scores
// sc of their codon pairs.
__attribute__((target_clones("avx512f", "avx2", "default"))) int64_t best_completion(const int64_t* d,
                                                                                     const int64_t* sc) {
  v8 best = plus(load(d), load(sc));
  for (int k = 8; k < MaxPair * MaxPair; k += 8) {
    const v8 t = plus(load(d + k), load(sc + k));
    best = t > best ? t : best;
  }
  int64_t m = best[0];
  for (int l = 1; l < 8; l++) m = std::max(m, best[l]);
  return m;
}

// The completion by a base pair with an X: no score.
const int64_t kNoScores[MaxPair * MaxPair] = {};

// One local match while the pass runs: its start, its best end and cost, and
// the key that orders the matches as they were made.
struct OpenMatch {
  int64_t cost;
  uint64_t from, to, key;
};

// A cell whose in-phase value may reach the threshold of the local matches,
// kept until the rows it lies in are finished.
struct Candidate {
  uint64_t cell;
  int64_t value;
  uint64_t start;
};

// Rows are computed in tiles of this many, column by column within a tile,
// so that the cells a tile works on stay in the processor's caches.
constexpr long kTileRows = 16;
// A tile polls for the interrupt key every this many columns.
constexpr long kPollColumns = 256;
// The long gaps are kept for this many rows: a tile and the three above it.
constexpr long kRingRows = 32;
static_assert(kTileRows + 3 <= kRingRows, "the ring holds a tile and three rows above it");

// The arrays of one kind of cell data (the values, or their payloads): two
// row arrays, two column buffers, the vertical and horizontal gaps, the ring
// of the long gaps and the in-phase values, a cell of minus infinity for the
// neighbours outside the band and the chain of vertical gaps down a column.
template <class T>
struct CellArrays {
  std::vector<T> rows[2], columns[2], vgap, hgap, ex, ey, s0;
  T outside[kStride], vchain[kStride];
  void allocate(size_t row, size_t tile, size_t ring, const T& fill) {
    for (int k = 0; k < 2; k++) {
      ScratchAssign(rows[k], row, fill);
      ScratchAssign(columns[k], tile, fill);
    }
    ScratchAssign(vgap, row, fill);
    ScratchAssign(hgap, tile, fill);
    for (auto* e : {&ex, &ey, &s0}) ScratchAssign(*e, ring, fill);
    std::fill(std::begin(outside), std::end(outside), fill);
    std::fill(std::begin(vchain), std::end(vchain), fill);
  }
};

// The row pass of kind K over x (columns) and y (rows), optionally within the
// band of half-width w (w < 0: every cell).
//
// The last row of a tile is kept in a row array (the next tile's top row);
// the other rows of a tile live in two column buffers, the column being
// computed and the one to its left. The vertical gap values sit in one
// array, each column's chain carried down the tile in one cell; the
// horizontal ones in one cell's worth per tile row. The long gaps of the
// partial-codon transitions (eX along a row, eY down a column) and the
// in-phase values they start from are kept in a ring of rows.
//
// Local matches are defined by the cells in row order: where a start first
// reaches the threshold and where it reaches its best. The cells that may
// count are kept as candidates and taken in row order when a tile is done.
template <Pass K>
class CodonPass {
 public:
  using Pay = typename PayloadOf<K>::type;
  static constexpr bool kPay = K != Pass::Score;

  CodonPass(const uint8_t* x, long lX, const uint8_t* y, long lY, const IntMatrix& im, long w, PollFn poll)
      : x_(x), y_(y), lX_(lX), lY_(lY), w_(w), d_(lY - lX), banded_(w >= 0), scores_(im), F_(im.FixedDel),
        I_(im.IncDel), poll_(poll) {
    for (long r = 0; r <= lY; r++) width_ = std::max(width_, hi(r) - lo(r) + 1);
    const size_t row = static_cast<size_t>(width_) * kStride, tile = static_cast<size_t>(kTileRows) * kStride;
    const size_t ring = static_cast<size_t>(kRingRows * (lX + 1));
    v_.allocate(row, tile, ring, CODON_MIN);
    if constexpr (kPay) p_.allocate(row, tile, ring, no_payload());
  }

  // Local matches: the integer goal, and whether only the best is wanted
  // (the goal then rises with every new best value).
  void set_goal(int64_t goal, bool best_only) {
    threshold_ = goal;
    best_only_ = best_only;
  }
  // Track the greatest in-phase value of any cell (from 0 at (0, 0)).
  void track_best() { track_best_ = true; }
  void set_links(SprintBand* band) { band_ = band; }

  void run() {
    run_tile(0, 0);
    for (long r0 = 1; r0 <= lY_; r0 += kTileRows) run_tile(r0, std::min(lY_, r0 + kTileRows - 1));
  }

  // The in-phase value of a cell of the last row.
  int64_t last_row_value(long c) const { return v_.rows[top_][slot(lY_, c) * kStride + Cost0]; }
  int64_t best() const { return best_; }
  long best_col() const { return code_col(best_cell_); }
  long best_row() const { return code_row(best_cell_); }
  std::vector<CodonMatch> matches() const;

 private:
  static Pay no_payload() {
    if constexpr (K == Pass::Local) return NO_START;
    else return Pay{};
  }
  long lo(long r) const { return banded_ ? std::max(0L, r - d_ - w_) : 0; }
  long hi(long r) const { return banded_ ? std::min(lX_, r + w_) : lX_; }
  bool in_band(long c, long r) const { return r >= 0 && c >= lo(r) && c <= hi(r); }
  // The index of cell (c, r) in a row array. A row of the band starts one
  // column further right than the row above, or at the same column, so the
  // vertical gap values of a tile's last row overwrite only values of the row
  // above the tile that were read already.
  size_t slot(long r, long c) const { return static_cast<size_t>(c - lo(r)); }
  size_t ring(long r, long c) const { return static_cast<size_t>((r % kRingRows) * (lX_ + 1) + c); }

  // Where the states of cell (c, r) of the tile r0..r1 (or the row above it)
  // are kept.
  size_t cell_at(long c, long r, int& array) const {
    if (r == r0_ - 1 || r == r1_) {
      array = r == r1_ ? 1 - top_ : top_;
      return slot(r, c) * kStride;
    }
    array = -1 - static_cast<int>(c & 1);
    return static_cast<size_t>(r - r0_) * kStride;
  }
  template <class T>
  T* cell_in(std::vector<T> (&rows)[2], std::vector<T> (&columns)[2], long c, long r) const {
    int array;
    size_t at = cell_at(c, r, array);
    return array >= 0 ? &rows[array][at] : &columns[-1 - array][at];
  }
  int64_t* values(long c, long r) { return cell_in(v_.rows, v_.columns, c, r); }
  Pay* payloads(long c, long r) { return cell_in(p_.rows, p_.columns, c, r); }

  void run_tile(long r0, long r1) {
    r0_ = r0;
    r1_ = r1;
    std::fill(v_.hgap.begin(), v_.hgap.end(), CODON_MIN);
    if constexpr (kPay) std::fill(p_.hgap.begin(), p_.hgap.end(), no_payload());
    if constexpr (K == Pass::Local) std::fill(std::begin(rowmax_), std::end(rowmax_), 0);
    for (long c = lo(r0); c <= hi(r1); c++) {
      // Rows of tens of thousands of columns take long: poll within them.
      if (poll_ != nullptr && c % kPollColumns == 0) poll_();
      for (long r = r0; r <= r1; r++) {
        if (!in_band(c, r)) continue;
        if (c == 0 || r == 0) border_cell(c, r);
        else cell(c, r);
      }
    }
    top_ = 1 - top_;
    if constexpr (K == Pass::Local) replay_candidates();
  }

  // The vertical gap values entering cell (c, r) (from the row array at
  // the top of the tile, else from the chain down its column) and leaving it.
  template <class T>
  T* vgap_in(std::vector<T>& row, T* chain, T* outside, long c, long r) const {
    if (!in_band(c, r - 1)) return outside;
    return r == r0_ ? &row[slot(r - 1, c) * kStride] : chain;
  }
  template <class T>
  T* vgap_out(std::vector<T>& row, T* chain, long c, long r) const {
    return r == r1_ ? &row[slot(r, c) * kStride] : chain;
  }

  // The payload a gap takes when it opens from state s of cell (c, r).
  Pay opened(const Pay* from, int s, long c, long r) const {
    if constexpr (K == Pass::Sprint) {
      if (s == Cost0) return PairLocs{static_cast<int32_t>(c), static_cast<int32_t>(r), 0, 0};
    }
    return from[s];
  }

  void border_cell(long c, long r) {
    int64_t* C = values(c, r);
    int64_t* V = vgap_out(v_.vgap, v_.vchain, c, r);
    for (int s = 0; s < kStride; s++) C[s] = V[s] = CODON_MIN;
    const long k = c + r;
    C[Cost0] = K == Pass::Local || k == 0 ? 0 : F_ + (k - 1) * I_;
    Pay start{};
    if constexpr (kPay) {
      Pay* Cp = payloads(c, r);
      Pay* Vp = vgap_out(p_.vgap, p_.vchain, c, r);
      for (int s = 0; s < kStride; s++) Cp[s] = Vp[s] = no_payload();
      if constexpr (K == Pass::Local) Cp[Cost0] = start = cell_code(c, r);
    }
    if constexpr (K == Pass::Sprint) {
      if (k > 0) band_->at(c, r) = SprintLink{SprintLink::Gap, 0, 0, 0, 0};
    }
    if (track_best_) note_best(C[Cost0], c, r);
    update_long_gaps(c, r, C[Cost0], start);
  }

  void cell(long c, long r) {
    // Neighbours outside the band are minus infinity.
    int64_t* C = values(c, r);
    const int64_t* L = in_band(c - 1, r) ? values(c - 1, r) : v_.outside;
    const int64_t* U = in_band(c, r - 1) ? values(c, r - 1) : v_.outside;
    const int64_t* D = in_band(c - 1, r - 1) ? values(c - 1, r - 1) : v_.outside;
    const int64_t* Vin = vgap_in(v_.vgap, v_.vchain, v_.outside, c, r);
    int64_t* Vout = vgap_out(v_.vgap, v_.vchain, c, r);
    int64_t* H = &v_.hgap[static_cast<size_t>(r - r0_) * kStride];
    Pay *Cp = nullptr, *Vpout = nullptr, *Hp = nullptr;
    const Pay *Lp = nullptr, *Up = nullptr, *Dp = nullptr, *Vpin = nullptr;
    if constexpr (kPay) {
      Cp = payloads(c, r);
      Lp = in_band(c - 1, r) ? payloads(c - 1, r) : p_.outside;
      Up = in_band(c, r - 1) ? payloads(c, r - 1) : p_.outside;
      Dp = in_band(c - 1, r - 1) ? payloads(c - 1, r - 1) : p_.outside;
      Vpin = vgap_in(p_.vgap, p_.vchain, p_.outside, c, r);
      Vpout = vgap_out(p_.vgap, p_.vchain, c, r);
      Hp = &p_.hgap[static_cast<size_t>(r - r0_) * kStride];
    }

    // Gaps keep the state.
    if constexpr (K == Pass::Score) {
      gap_step(L, H, U, Vin, Vout, C, F_, I_);
    } else if constexpr (K == Pass::Local) {
      gap_step_starts(GapRows{L, H, U, Vin, Vout, C}, StartRows{Lp, Hp, Up, Vpin, Vpout, Cp}, F_, I_);
    } else {
      for (int s = 0; s < TotCosts; s++) {
        const int64_t hopen = L[s] + F_, hext = H[s] + I_;
        const int64_t vopen = U[s] + F_, vext = Vin[s] + I_;
        const int64_t h = hext >= hopen ? hext : hopen;
        const int64_t v = vext >= vopen ? vext : vopen;
        if (hext < hopen) Hp[s] = opened(Lp, s, c - 1, r);
        Vpout[s] = vext >= vopen ? Vpin[s] : opened(Up, s, c, r - 1);
        Cp[s] = v > h ? Vpout[s] : Hp[s];
        H[s] = h;
        Vout[s] = v;
        C[s] = v > h ? v : h;
      }
    }
    SprintLink how;
    if constexpr (K == Pass::Sprint) how = SprintLink{SprintLink::Gap, Cp[Cost0].ax, Cp[Cost0].ay, 0, 0};

    // Diagonal steps with the cell's base pair.
    const int a = x_[c - 1], b = y_[r - 1];
    const int64_t* D2 = D + Cost2;
    int64_t completed;
    int k_best = 0;
    if (a < MaxBase && b < MaxBase) {
      const int p = MaxBase * b + a;
      if (D[Cost0] > C[Cost1 + p]) {
        C[Cost1 + p] = D[Cost0];
        if constexpr (K == Pass::Local) Cp[Cost1 + p] = Dp[Cost0];
        if constexpr (K == Pass::Sprint)
          Cp[Cost1 + p] = PairLocs{static_cast<int32_t>(c), static_cast<int32_t>(r), 0, 0};
      }
      for (int p1 = 0; p1 < MaxPair; p1++) {
        const int s = Cost2 + MaxPair * p1 + p;
        if (D[Cost1 + p1] > C[s]) {
          C[s] = D[Cost1 + p1];
          if constexpr (K == Pass::Local) Cp[s] = Dp[Cost1 + p1];
          if constexpr (K == Pass::Sprint)
            Cp[s] = PairLocs{Dp[Cost1 + p1].ax, Dp[Cost1 + p1].ay, static_cast<int32_t>(c), static_cast<int32_t>(r)};
        }
      }
      const int64_t* sc = scores_.v[p];
      completed = best_completion(D2, sc);
      if (kPay && completed > C[Cost0])
        while (D2[k_best] + sc[k_best] != completed) k_best++;
    } else {
      // An X completes a codon pair, unscored; it starts or continues none.
      completed = best_completion(D2, kNoScores);
      if (kPay && completed > C[Cost0])
        while (D2[k_best] != completed) k_best++;
    }
    if (completed > C[Cost0]) {
      C[Cost0] = completed;
      if constexpr (K == Pass::Local) Cp[Cost0] = Dp[Cost2 + k_best];
      if constexpr (K == Pass::Sprint) {
        const PairLocs& q = Dp[Cost2 + k_best];
        how = SprintLink{SprintLink::Codon, q.ax, q.ay, q.bx, q.by};
      }
    }

    // Whole-codon gaps that end beside one or two unscored bases.
    offer_long_gap(C, Cp, how, v_.ex, p_.ex, c, r - 1, I_);
    offer_long_gap(C, Cp, how, v_.ex, p_.ex, c, r - 2, 2 * I_);
    offer_long_gap(C, Cp, how, v_.ey, p_.ey, c - 1, r, I_);
    offer_long_gap(C, Cp, how, v_.ey, p_.ey, c - 2, r, 2 * I_);

    Pay start{};
    if constexpr (K == Pass::Local) {
      if (C[Cost0] < 0) {
        C[Cost0] = 0;
        Cp[Cost0] = cell_code(c, r);
      }
      start = Cp[Cost0];
      consider(C[Cost0], start, c, r);
    }
    if constexpr (K == Pass::Sprint) band_->at(c, r) = how;
    if (track_best_) note_best(C[Cost0], c, r);
    update_long_gaps(c, r, C[Cost0], start);
  }

  // Offers the long gap held in e (eX or eY) at cell (gc, gr), less the
  // gap cost it has not spent, to the in-phase state of the cell.
  void offer_long_gap(int64_t* C, Pay* Cp, SprintLink& how, const std::vector<int64_t>& e, const std::vector<Pay>& ep,
                      long gc, long gr, int64_t unspent) {
    if (gc < 0 || !in_band(gc, gr)) return;
    const int64_t v = e[ring(gr, gc)] - unspent;
    if (v <= C[Cost0]) return;
    C[Cost0] = v;
    if constexpr (K == Pass::Local) Cp[Cost0] = ep[ring(gr, gc)];
    if constexpr (K == Pass::Sprint) how = SprintLink{SprintLink::Gap, ep[ring(gr, gc)].ax, ep[ring(gr, gc)].ay, 0, 0};
  }

  // eY(r, c) from three rows up, eX(r, c) from three columns left, then the
  // cell's in-phase value v0 for the rows and columns to come.
  void update_long_gaps(long c, long r, int64_t v0, const Pay& p0) {
    const size_t at = ring(r, c);
    if (r >= 3 && in_band(c, r - 3)) extend_long_gap(v_.ey, p_.ey, at, ring(r - 3, c), c, r - 3);
    else v_.ey[at] = CODON_MIN;
    if (c >= 3 && in_band(c - 3, r)) extend_long_gap(v_.ex, p_.ex, at, ring(r, c - 3), c - 3, r);
    else v_.ex[at] = CODON_MIN;
    v_.s0[at] = v0;
    if constexpr (kPay) p_.s0[at] = p0;
  }

  // e[to] = max(e[from] + IncDel, S0[from] + FixedDel) + 2 IncDel, the
  // in-phase value at from being that of cell (fc, fr).
  void extend_long_gap(std::vector<int64_t>& e, std::vector<Pay>& ep, size_t to, size_t from, long fc, long fr) {
    const int64_t ext = e[from] + I_, open = v_.s0[from] + F_;
    if (ext >= open) {
      e[to] = ext + 2 * I_;
      if constexpr (kPay) ep[to] = ep[from];
    } else {
      e[to] = open + 2 * I_;
      if constexpr (kPay) ep[to] = opened(&p_.s0[from], 0, fc, fr);
    }
  }

  // The first cell, in row order, with the greatest value.
  void note_best(int64_t v, long c, long r) {
    const uint64_t here = cell_code(c, r);
    if (v > best_ || (v == best_ && here < best_cell_)) {
      best_ = v;
      best_cell_ = here;
    }
  }

  // Keeps cell (c, r) as a candidate when its in-phase value v may reach the
  // threshold as the cells before it in row order leave it: the goal, or
  // with the best only, at least the greatest value before it among the
  // cells known (those of the tiles above and of its own row to its left).
  void consider(int64_t v, uint64_t start, long c, long r) {
    if (c == 1 && r == 1) first_ = start;
    if (!best_only_) {
      if (v >= threshold_) candidates_.push_back(Candidate{cell_code(c, r), v, start});
      return;
    }
    int64_t& row_best = rowmax_[r - r0_];
    const int64_t known = std::max(above_best_, row_best);
    // Before the first positive value every start is a match of cost 0 made
    // where it reached 0; only the first is ever reported, and the order of
    // the others is their start (kept implicitly, in open_match), but for
    // starts on the border, which reach 0 elsewhere.
    if (v >= known && (v > 0 || on_border(start))) candidates_.push_back(Candidate{cell_code(c, r), v, start});
    row_best = std::max(row_best, v);
    tile_best_ = std::max(tile_best_, v);
  }

  void replay_candidates() {
    std::sort(candidates_.begin(), candidates_.end(),
              [](const Candidate& a, const Candidate& b) { return a.cell < b.cell; });
    for (const Candidate& k : candidates_)
      if (k.value >= threshold_) reach(k.value, k.start, k.cell);
    candidates_.clear();
    above_best_ = std::max(above_best_, tile_best_);
  }

  // A cell's in-phase value v reached the threshold with the match start.
  void reach(int64_t v, uint64_t start, uint64_t here) {
    if (start == NO_START) kernel::userror("NoMatch assertion failed");
    if (best_only_ && !positive_) {
      if (v == 0) {
        open_match(start, here);
        return;
      }
      positive_ = true;
      first_positive_ = here;
    }
    OpenMatch& m = open_match(start, here);
    if (v > m.cost) {
      m.cost = v;
      m.to = here;
    }
    if (best_only_ && v > threshold_) threshold_ = v;
  }

  OpenMatch& open_match(uint64_t start, uint64_t here) {
    auto [it, made] = index_.try_emplace(start, open_.size());
    if (made) {
      // A start that reached 0 before the first positive value was a match
      // from then on.
      uint64_t key = best_only_ && positive_ && !on_border(start) && start < first_positive_ ? start : here;
      open_.push_back(OpenMatch{0, start, start, key});
    }
    return open_[it->second];
  }

  const uint8_t *x_, *y_;
  long lX_, lY_, w_, d_;
  bool banded_;
  CompletionScores scores_;
  const int64_t F_, I_;
  PollFn poll_;
  long width_ = 0;

  long r0_ = 0, r1_ = 0;  // the tile being computed
  int top_ = 0;           // the row array holding the row above the tile
  CellArrays<int64_t> v_;  // the values
  CellArrays<Pay> p_;      // their payloads (none in the score pass)

  bool track_best_ = false;
  int64_t best_ = 0;
  uint64_t best_cell_ = 0;

  int64_t threshold_ = 0;
  bool best_only_ = false, positive_ = false;
  uint64_t first_positive_ = 0, first_ = NO_START;
  int64_t rowmax_[kTileRows] = {}, tile_best_ = 0, above_best_ = 0;
  std::vector<Candidate> candidates_;
  std::vector<OpenMatch> open_;
  std::unordered_map<uint64_t, size_t> index_;

  SprintBand* band_ = nullptr;
};

template <Pass K>
std::vector<CodonMatch> CodonPass<K>::matches() const {
  auto match_of = [](const OpenMatch& m) {
    return CodonMatch{m.cost, code_col(m.from), code_col(m.to), code_row(m.from), code_row(m.to)};
  };
  std::vector<CodonMatch> out;
  if (!best_only_) {
    for (const OpenMatch& m : open_) out.push_back(match_of(m));
    return out;
  }
  if (!positive_) {
    // The first cell made the first match.
    if (first_ != NO_START) out.push_back(match_of(OpenMatch{0, first_, first_, 0}));
    return out;
  }
  const OpenMatch* first = nullptr;
  for (const OpenMatch& m : open_)
    if (m.cost == threshold_ && (first == nullptr || m.key < first->key)) first = &m;
  out.push_back(match_of(*first));
  return out;
}

// The scaled goal: rint(Factor goal), held below overflow.
int64_t scaled_goal(double goal, int64_t factor) {
  double g = std::rint(static_cast<double>(factor) * goal);
  return g >= 4e18 ? INT64_MAX : static_cast<int64_t>(g);
}

}  // namespace

std::vector<CodonMatch> AllMatchesDP(const uint8_t* x, long lX, const uint8_t* y, long lY, const IntMatrix& im,
                                     double goal, PollFn poll) {
  CodonPass<Pass::Local> pass(x, lX, y, lY, im, -1, poll);
  bool best_only = !(goal >= 0);
  pass.set_goal(best_only ? 0 : scaled_goal(goal, im.Factor), best_only);
  // A low goal makes a match of nearly every start.
  return RefusingExhaustion([&pass] {
    pass.run();
    return pass.matches();
  });
}

double SimpleDP(const uint8_t* x, long lX, const uint8_t* y, long lY, const IntMatrix& im, long len[2], PollFn poll) {
  const bool anywhere = len[0] < 0;
  if (!anywhere) {
    lX = len[0];
    lY = len[1];
  }
  CodonPass<Pass::Score> pass(x, lX, y, lY, im, -1, poll);
  if (anywhere) pass.track_best();
  pass.run();
  if (!anywhere) return static_cast<double>(pass.last_row_value(lX)) / static_cast<double>(im.Factor);
  len[0] = pass.best_col();
  len[1] = pass.best_row();
  return static_cast<double>(pass.best()) / static_cast<double>(im.Factor);
}

double BaseDynProgr(const uint8_t* x, long lX, const uint8_t* y, long lY, const IntMatrix& im, long len[2],
                    PollFn poll) {
  if (lY >= lX) return SimpleDP(x, lX, y, lY, im, len, poll);
  long swapped[2] = {len[1], len[0]};
  double score = SimpleDP(y, lY, x, lX, im, swapped, poll);
  len[0] = swapped[1];
  len[1] = swapped[0];
  return score;
}

// ---- reconstruction ------------------------------------------------------------

SprintBand::SprintBand(long lX, long lY, long w) : lX_(lX), lY_(lY), w_(w), width_(0) {
  for (long r = 0; r <= lY; r++) width_ = std::max(width_, hi(r) - lo(r) + 1);
  ScratchAssign(links_, static_cast<size_t>((lY + 1) * width_));
}

long SprintBand::lo(long r) const { return std::max(0L, r - (lY_ - lX_) - w_); }
long SprintBand::hi(long r) const { return std::min(lX_, r + w_); }

int64_t DoBaseSprint(const uint8_t* x, long lX, const uint8_t* y, long lY, long w, const IntMatrix& im,
                     SprintBand& band, PollFn poll) {
  CodonPass<Pass::Sprint> pass(x, lX, y, lY, im, w, poll);
  pass.set_links(&band);
  pass.run();
  return pass.last_row_value(lX);
}

namespace {

// The aligned columns, gathered from the end backwards.
struct Columns {
  const char *sx, *sy;
  std::string& s1;
  std::string& s2;
  void pair(long c, long r) { s1 += sx[c], s2 += sy[r]; }
  void x_against(long c, char other) { s1 += sx[c], s2 += other; }
  void y_against(long r, char other) { s1 += other, s2 += sy[r]; }
  // x[from..to) against "_", last base first.
  void x_gap(long from, long to) {
    for (long c = to - 1; c >= from; c--) x_against(c, '_');
  }
  void y_gap(long from, long to) {
    for (long r = to - 1; r >= from; r--) y_against(r, '_');
  }
};

// A gap from the in-phase cell (fx, fy) to (c, r): along one sequence, or 3n
// bases of one ending beside k = 1 or 2 bases of the other, which face the
// last k bases of the gap's last codon, "-" facing the rest of that codon.
void gap_columns(Columns& out, long fx, long fy, long c, long r) {
  const long dx = c - fx, dy = r - fy;
  if (dy == 0) return out.x_gap(fx, c);
  if (dx == 0) return out.y_gap(fy, r);
  if (dy < dx) {
    for (long t = 0; t < dy; t++) out.pair(c - 1 - t, r - 1 - t);
    for (long t = dy; t < 3; t++) out.x_against(c - 1 - t, '-');
    return out.x_gap(fx, c - 3);
  }
  for (long t = 0; t < dx; t++) out.pair(c - 1 - t, r - 1 - t);
  for (long t = dx; t < 3; t++) out.y_against(r - 1 - t, '-');
  out.y_gap(fy, r - 3);
}

}  // namespace

bool EncodeBaseSprint(const char* sx, long lX, const char* sy, long lY, const SprintBand& band, std::string& s1,
                      std::string& s2) {
  s1.clear();
  s2.clear();
  Columns out{sx, sy, s1, s2};
  long c = lX, r = lY;
  while (c > 0 || r > 0) {
    const SprintLink& link = band.at(c, r);
    ASSERT(link.kind != SprintLink::None);
    if (link.kind == SprintLink::Gap) {
      gap_columns(out, link.ax, link.ay, c, r);
      c = link.ax;
      r = link.ay;
      continue;
    }
    // A codon pair: its three base pairs end at a, b and this cell, with
    // gaps between them.
    const long gaps[4] = {c - link.bx - 1, r - link.by - 1, link.bx - link.ax - 1, link.by - link.ay - 1};
    for (long g : gaps)
      if (g >= MaxDelLen) return false;
    out.pair(c - 1, r - 1);
    out.y_gap(link.by, r - 1);
    out.x_gap(link.bx, c - 1);
    out.pair(link.bx - 1, link.by - 1);
    out.y_gap(link.ay, link.by - 1);
    out.x_gap(link.ax, link.bx - 1);
    out.pair(link.ax - 1, link.ay - 1);
    c = link.ax - 1;
    r = link.ay - 1;
  }
  std::reverse(s1.begin(), s1.end());
  std::reverse(s2.begin(), s2.end());
  return true;
}

}  // namespace seq
