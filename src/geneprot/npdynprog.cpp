// The forward and backwards codon-phase passes, each in two codings: a
// generic loop over the states that follows the recurrence step by step (the
// reference), and an unrolled coding that keeps the running values in
// scalars, scores codons from a per-row table and has one straight block per
// base. Both compute the same scores, rows, origins and lengths.
#include "npdynprog.h"

#include <algorithm>

#include "kernel/session.h"
#include "seq/alphabet.h"

namespace geneprot {

namespace {

// M and J of the current row for the last MAXINTRONMINLEN columns; a slot
// holds every state, padded to a whole number of vectors.
constexpr int kSlotStates = 28;
struct Buffers {
  NPScore M[MAXINTRONMINLEN][kSlotStates];
  NPScore J[MAXINTRONMINLEN][kSlotStates];
};
inline long slot(long j) { return Circular(j); }

// The band of columns each row covers: dNuc 0 is the whole matrix; otherwise
// both edges move right by dNuc / (lPep - 1) columns a row.
struct Band {
  long lNuc, lPep, dNuc;
  long first(long i) const { return i < 3 || dNuc == 0 ? 1 : 1 + (i - 2) * dNuc / (lPep - 1); }
  long last(long i) const { return i >= lPep - 1 || dNuc == 0 ? lNuc : lNuc - (lPep - 1 - i) * dNuc / (lPep - 1); }
};

// Everything a pass reads, and its running best for free ends.
struct Pass {
  const NPIntMatrix& im;
  const char* nuc;
  long nucOfs, lNuc;
  const char* pep;
  long lPep;
  Band band;
  NPEnds* ends;
  NPRows& rows;
  bool backwards;
  NPScore best = 0;

  NPScore* lastM() { return rows.lastM.data(); }
  NPScore* lastP() { return rows.lastP.data(); }
  int32_t* lastPFrom() { return rows.lastPFrom.data(); }
  // The amino acid of row i and the nucleotide of column j.
  int aa(long i) const { return PepCode(backwards ? pep[lPep - i] : pep[i - 1]); }
  int base(long j) const { return NucCode(backwards ? nuc[lNuc - j] : nuc[j - 1]); }
  // A better cell for free ends.
  void consider(NPScore m, long j, long i) {
    if (ends != nullptr && m > best) {
      best = m;
      *ends = NPEnds{j, i};
    }
  }
};

// The intron values of column j: the start, inside and end scores.
IntronValues intron_values(const Pass& ps, long j) {
  const NPIntMatrix& im = ps.im;
  if (!ps.backwards) return ForwardIntronValues(im, ps.nucOfs, j);
  long p = ps.nucOfs + ps.lNuc - j;
  return {im.alpha[p], im.delta[p], j >= im.lomega ? im.omega[p + im.lomega - 1] : -kIntronScoreLimit};
}

// Row 0 and the peptide-gap row: the start of every pass.
void set_up(Pass& ps) {
  const NPIntMatrix& im = ps.im;
  long lNuc = ps.lNuc, dNuc = ps.band.dNuc;
  NPScore* lastM = ps.lastM();
  InitlastM(im, lastM, ps.backwards ? ps.nucOfs + dNuc : ps.nucOfs, lNuc - dNuc, ps.backwards);
  for (long k = lNuc - dNuc + 2; k <= lNuc + 1; k++) lastM[k] = Min;
  ps.lastP()[1] = im.Fp - im.Ip;
  for (long k = 2; k <= lNuc + 1; k++) ps.lastP()[k] = Min;
  ps.lastPFrom()[1] = 0;
  if (ps.ends != nullptr) {
    ps.best = lastM[1];
    *ps.ends = NPEnds{0, 0};
    for (long k = 1; k <= lNuc; k++) ps.consider(lastM[k + 1], k, 0);
  }
}

// Clears the slots of the columns left of the band that the row's intron
// steps and its first column look back to; column 0 holds the amino acids
// deleted before any nucleotide.
void reset_left_columns(const Pass& ps, Buffers& buf, long i, long fj) {
  long reach = std::max(ps.im.lalpha, ps.im.lomega);
  for (long c = fj - reach; c < fj; c++) {
    std::fill_n(buf.M[slot(c)], kSlotStates, Min);
    std::fill_n(buf.J[slot(c)], kSlotStates, Min);
  }
  if (fj == 1) buf.M[0][Cost0] = ps.im.Fp + (i - 1) * static_cast<NPScore>(ps.im.Ip);
}

// The cell's row value lastM keeps once the row is done with it.
void write_last_columns(Pass& ps, const Buffers& buf, long fj, long lj) {
  if (ps.backwards && lj >= fj) ps.lastM()[lj] = buf.M[slot(lj - 1)][Cost0];
  ps.lastM()[lj + 1] = buf.M[slot(lj)][Cost0];
}

NPScore pass_result(Pass& ps) { return ps.ends != nullptr ? ps.best : ps.lastM()[ps.lNuc + 1]; }

// ---- the generic coding ----------------------------------------------------------

// Step 5 of both directions for the states 1 .. nstates - 1: a nucleotide
// gap, or an intron that keeps the bases read so far. An intron opens from
// Mopen with the score `opening` (forward its start, backwards its end) and
// closes from Jclose with `closing`.
void inside_codon(const NPIntMatrix& im, int nstates, NPScore* N, NPScore* Mc, const NPScore* Mp, NPScore* Jc,
                  const NPScore* Jp, const NPScore* Mopen, const NPScore* Jclose, NPScore opening, NPScore inside,
                  NPScore closing) {
  for (int s = 1; s < nstates; s++) {
    N[s] = std::max(Mp[s] + im.Fn, N[s] + im.In);
    Mc[s] = N[s];
    if (im.introns()) {
      Mc[s] = std::max(Mc[s], Jclose[s] + closing);
      Jc[s] = std::max(Jp[s] + inside, Mopen[s] + opening);
    }
  }
}

// What the generic coding reads and writes at column j: its base, intron
// values and buffer slots. An intron opens from Mopen (forward lalpha
// columns back, backwards lomega) and closes from Jclose.
struct Column {
  int b;
  IntronValues iv;
  const NPScore *Mp, *Mopen, *Jp, *Jclose;
  NPScore *Mc, *Jc;
};
Column column(const Pass& ps, Buffers& buf, long j) {
  const NPIntMatrix& im = ps.im;
  long open = ps.backwards ? im.lomega : im.lalpha, close = ps.backwards ? im.lalpha : im.lomega;
  return Column{ps.base(j),
                im.introns() ? intron_values(ps, j) : IntronValues{0, 0, 0},
                buf.M[slot(j - 1)],
                buf.M[slot(j - open)],
                buf.J[slot(j - 1)],
                buf.J[slot(j - close)],
                buf.M[slot(j)],
                buf.J[slot(j)]};
}

// The start of row i: the columns left of the band cleared, and the
// peptide gaps left of it one amino acid longer.
void generic_prologue(Pass& ps, Buffers& buf, long i, long fj) {
  reset_left_columns(ps, buf, i, fj);
  for (long k = 1; k <= fj; k++) ps.lastP()[k] += ps.im.Ip;
}

// One row of the generic coding. The two directions share the frame of the
// recurrence; they differ in where a frame shift beside a peptide gap is
// scored (forward among the codon boundary's candidates, backwards as the
// gap opens, recording its origin), in which end of an intron is met first,
// and in how a codon completes (forward with its third base, backwards with
// its first).
template <bool Backwards>
void generic_row(Pass& ps, Buffers& buf, long i) {
  constexpr int nstates = Backwards ? TotCosts2 : TotCosts;
  const NPIntMatrix& im = ps.im;
  const bool introns = im.introns();
  NPScore* lastM = ps.lastM();
  NPScore* lastP = ps.lastP();
  int32_t* lastPFrom = ps.lastPFrom();
  long fj = ps.band.first(i), lj = ps.band.last(i);
  generic_prologue(ps, buf, i, fj);
  NPScore N[nstates];
  std::fill_n(N, nstates, Min);
  const int* S = im.Sim[ps.aa(i)];
  const int32_t origin = static_cast<int32_t>(i - 1);
  for (long j = fj; j <= lj; j++) {
    Column col = column(ps, buf, j);
    const int b = col.b;
    const IntronValues iv = col.iv;
    // An intron opens at its start forward and at its end backwards.
    const NPScore opening = Backwards ? iv.omega : iv.alpha, closing = Backwards ? iv.alpha : iv.omega;
    const NPScore up = lastM[j + 1], diag = lastM[j];
    const NPScore *Mp = col.Mp, *Mo = col.Mopen, *Jp = col.Jp, *Jcl = col.Jclose;
    NPScore *Mc = col.Mc, *Jc = col.Jc;
    // 1. A peptide gap grows, or opens below the row above; backwards also
    // with a frame shift over one or two nucleotides, while the rewrite of
    // lastM trails by two columns.
    NPScore P = lastP[j + 1] + im.Ip;
    int32_t from = lastPFrom[j + 1];
    if (up + im.Fp > P) {
      P = up + im.Fp;
      from = origin;
    }
    if constexpr (Backwards) {
      if (diag + im.Fp - im.In > P) {
        P = diag + im.Fp - im.In;
        from = origin | (1 << NUCINSBIT);
      }
      if (j > fj) {
        NPScore shifted = lastM[j - 1] + im.Fp - 2 * static_cast<NPScore>(im.In);
        if (shifted > P) {
          P = shifted;
          from = origin | (2 << NUCINSBIT);
        }
        lastM[j - 1] = buf.M[slot(j - 2)][Cost0];
      }
    }
    lastP[j + 1] = P;
    lastPFrom[j + 1] = from;
    // 2. A nucleotide gap at the codon boundary.
    N[Cost0] = std::max(Mp[Cost0] + im.Fn, N[Cost0] + im.In);
    // 3. The boundary candidates: a peptide gap (forward possibly ending in a
    // frame shift over one or two nucleotides), or a nucleotide gap.
    NPScore E = std::max(P, N[Cost0]);
    if constexpr (!Backwards) {
      E = std::max(E, lastP[j] - im.In);
      if (j > fj) E = std::max(E, lastP[j - 1] - 2 * static_cast<NPScore>(im.In));
    }
    // 4. An intron at the codon boundary.
    if (introns) Jc[Cost0] = std::max(Jp[Cost0] + iv.delta, Mo[Cost0] + opening);
    // 5. Inside a codon: gaps and introns keep the bases read so far.
    inside_codon(im, nstates, N, Mc, Mp, Jc, Jp, Mo, Jcl, opening, iv.delta, closing);
    // 6. The codon boundary: an intron ends, E, or a codon completes.
    NPScore m0 = E;
    if (introns) m0 = std::max(m0, Jcl[Cost0] + closing);
    if constexpr (Backwards) {
      if (b < kBaseX) {
        for (int q = 0; q < 16; q++) m0 = std::max(m0, Mp[Cost2 + q] + S[im.rGenCode[4 * q + b]]);
        m0 = std::max(m0, Mp[XCost2]);
        for (int m = 0; m < 4; m++) m0 = std::max(m0, Mp[Cost2EndX + m] + S[im.endXGenCode[4 * b + m]]);
      } else {
        for (int s = Cost2; s < TotCosts2; s++) m0 = std::max(m0, Mp[s]);
      }
    } else {
      for (int p = 0; p < 16; p++) {
        int c = b < kBaseX ? seq::CodonToA[4 * p + b] : im.endXGenCode[p];
        m0 = std::max(m0, Mp[Cost2 + p] + S[c]);
      }
      m0 = std::max(m0, Mp[XCost2]);
    }
    Mc[Cost0] = m0;
    // 7. The codon's second base.
    if constexpr (Backwards) {
      if (b < kBaseX) {
        for (int k = 0; k < 4; k++) Mc[Cost2 + 4 * k + b] = std::max(Mc[Cost2 + 4 * k + b], Mp[Cost1 + k]);
        Mc[Cost2EndX + b] = std::max(Mc[Cost2EndX + b], Mp[XCost1]);
      } else {
        for (int s = Cost1; s <= XCost1; s++) Mc[XCost2] = std::max(Mc[XCost2], Mp[s]);
      }
    } else {
      for (int k = 0; k < 4; k++) {
        int to = b < kBaseX ? Cost2 + 4 * k + b : XCost2;
        Mc[to] = std::max(Mc[to], Mp[Cost1 + k]);
      }
      Mc[XCost2] = std::max(Mc[XCost2], Mp[XCost1]);
    }
    // 8. The codon's other end (forward its first base, backwards its third),
    // right after the row above's amino acid.
    Mc[Cost1 + b] = std::max(Mc[Cost1 + b], diag);
    // 9. Forward, the row's value of the previous column.
    if constexpr (!Backwards) lastM[j] = Mp[Cost0];
    ps.consider(Mc[Cost0], j, i);
  }
  write_last_columns(ps, buf, fj, lj);
}

// ---- the unrolled coding ---------------------------------------------------------

// The peptide-gap row left of the band: every row adds Ip to all of it, but a
// row reads only its entry firstj (column firstj - 1). The additions are
// counted per entry and made once, at the end of the pass.
class LeftGaps {
 public:
  explicit LeftGaps(const Pass& ps) : ps_(ps) {}
  // P(i, firstj - 1) for row i with band start fj (rows come in order).
  NPScore before_band(long i, long fj) {
    if (fj > fj_) {
      fj_ = fj;
      since_ = i;
    }
    return ps_.rows.lastP[fj] + (i - since_ + 1) * static_cast<NPScore>(ps_.im.Ip);
  }
  // Makes the additions of all rows.
  void settle(Pass& ps) const {
    long done = 0;
    for (long i = 1; i <= ps.lPep; i++) {
      long fj = ps.band.first(i);
      for (long k = done + 1; k <= fj; k++) ps.lastP()[k] += (ps.lPep - i + 1) * static_cast<NPScore>(ps.im.Ip);
      done = std::max(done, fj);
    }
  }

 private:
  const Pass& ps_;
  long fj_ = 0, since_ = 0;
};

inline NPScore max4(NPScore a, NPScore b, NPScore c, NPScore d) { return std::max(std::max(a, b), std::max(c, d)); }

CodonScores backwards_codon_scores(const NPIntMatrix& im, const int* S) {
  CodonScores cs;
  for (int b = 0; b < 4; b++) {
    for (int q = 0; q < 16; q++) cs.by_base[b][q] = S[im.rGenCode[4 * q + b]];
    for (int m = 0; m < 4; m++) cs.endx[b][m] = S[im.endXGenCode[4 * b + m]];
  }
  return cs;
}

// The best completion of a codon from the pair states of the previous column.
inline NPScore best_pair(const NPScore* pairs, const NPScore* score) {
  NPScore m[4];
  for (int k = 0; k < 4; k++)
    m[k] = max4(pairs[4 * k] + score[4 * k], pairs[4 * k + 1] + score[4 * k + 1], pairs[4 * k + 2] + score[4 * k + 2],
                pairs[4 * k + 3] + score[4 * k + 3]);
  return max4(m[0], m[1], m[2], m[3]);
}

// Forward steps 6-8 for base B.
template <int B>
inline void forward_base(NPScore* Mc, const NPScore* Mp, NPScore diag, NPScore m0, const CodonScores& cs) {
  m0 = std::max(m0, best_pair(Mp + Cost2, cs.by_base[B]));
  Mc[Cost0] = std::max(m0, Mp[XCost2]);
  if constexpr (B < kBaseX) {
    Mc[Cost2 + B] = std::max(Mc[Cost2 + B], Mp[Cost1]);
    Mc[Cost2 + 4 + B] = std::max(Mc[Cost2 + 4 + B], Mp[Cost1 + 1]);
    Mc[Cost2 + 8 + B] = std::max(Mc[Cost2 + 8 + B], Mp[Cost1 + 2]);
    Mc[Cost2 + 12 + B] = std::max(Mc[Cost2 + 12 + B], Mp[Cost1 + 3]);
    Mc[XCost2] = std::max(Mc[XCost2], Mp[XCost1]);
  } else {
    Mc[XCost2] = std::max(Mc[XCost2], std::max(max4(Mp[Cost1], Mp[Cost1 + 1], Mp[Cost1 + 2], Mp[Cost1 + 3]), Mp[XCost1]));
  }
  Mc[Cost1 + B] = std::max(Mc[Cost1 + B], diag);
}

// Backwards steps 5-7 for base B (the codon's first base, read last).
template <int B>
inline void backwards_base(NPScore* Mc, const NPScore* Mp, NPScore diag, NPScore m0, const CodonScores& cs) {
  if constexpr (B < kBaseX) {
    m0 = std::max(m0, best_pair(Mp + Cost2, cs.by_base[B]));
    m0 = std::max(m0, Mp[XCost2]);
    const NPScore* ex = cs.endx[B];
    m0 = std::max(m0, max4(Mp[Cost2EndX] + ex[0], Mp[Cost2EndX + 1] + ex[1], Mp[Cost2EndX + 2] + ex[2],
                           Mp[Cost2EndX + 3] + ex[3]));
    Mc[Cost0] = m0;
    Mc[Cost2 + B] = std::max(Mc[Cost2 + B], Mp[Cost1]);
    Mc[Cost2 + 4 + B] = std::max(Mc[Cost2 + 4 + B], Mp[Cost1 + 1]);
    Mc[Cost2 + 8 + B] = std::max(Mc[Cost2 + 8 + B], Mp[Cost1 + 2]);
    Mc[Cost2 + 12 + B] = std::max(Mc[Cost2 + 12 + B], Mp[Cost1 + 3]);
    Mc[Cost2EndX + B] = std::max(Mc[Cost2EndX + B], Mp[XCost1]);
  } else {
    NPScore pairs = *std::max_element(Mp + Cost2, Mp + TotCosts2);
    Mc[Cost0] = std::max(m0, pairs);
    Mc[XCost2] = std::max(Mc[XCost2], std::max(max4(Mp[Cost1], Mp[Cost1 + 1], Mp[Cost1 + 2], Mp[Cost1 + 3]), Mp[XCost1]));
  }
  Mc[Cost1 + B] = std::max(Mc[Cost1 + B], diag);
}

// Steps 2, 4 and 5 over all states: nucleotide gaps, and introns that keep
// the bases read so far. At the codon boundary this leaves the better of the
// gap and the intron's end, which the boundary step then completes.
template <bool kIntrons, int kStates>
inline void gaps_and_introns(NPScore* __restrict N, NPScore* __restrict Mc, const NPScore* __restrict Mp,
                             NPScore* __restrict Jc, const NPScore* __restrict Jp, const NPScore* __restrict Mstart,
                             const NPScore* __restrict Jend, NPScore Fn, NPScore In, NPScore start, NPScore inside,
                             NPScore end) {
  for (int s = 0; s < kStates; s++) {
    NPScore n = std::max(Mp[s] + Fn, N[s] + In);
    N[s] = n;
    if constexpr (kIntrons) {
      Mc[s] = std::max(n, Jend[s] + end);
      Jc[s] = std::max(Jp[s] + inside, Mstart[s] + start);
    } else {
      Mc[s] = n;
    }
  }
}

// States the unrolled loops run over: whole vectors of four.
constexpr int kForwardStates = 24, kBackwardsStates = 28;
static_assert(kForwardStates >= TotCosts && kBackwardsStates >= TotCosts2 && kBackwardsStates <= kSlotStates);

// The rows of the unrolled coding are compiled for the vector units the
// processor has; each clone computes the same integers.
#define NP_ROWS __attribute__((target_clones("avx512f", "avx2", "default")))
#define NP_INLINE inline __attribute__((always_inline))

template <bool kIntrons>
NP_INLINE void unrolled_forward_rows(Pass& ps, Buffers& buf) {
  const NPIntMatrix& im = ps.im;
  NPScore* lastM = ps.lastM();
  NPScore* lastP = ps.lastP();
  int32_t* lastPFrom = ps.lastPFrom();
  const NPScore Fp = im.Fp, Ip = im.Ip, Fn = im.Fn, In = im.In;
  LeftGaps left(ps);
  for (long i = 1; i <= ps.lPep; i++) {
    kernel::PollInterrupt();
    long fj = ps.band.first(i), lj = ps.band.last(i);
    reset_left_columns(ps, buf, i, fj);
    NPScore P1 = left.before_band(i, fj), P2 = Min;  // P(i, j - 1) and P(i, j - 2)
    const CodonScores cs = ForwardCodonScores(im, im.Sim[ps.aa(i)]);
    NPScore N[kSlotStates];
    std::fill_n(N, kSlotStates, Min);
    const int32_t origin = static_cast<int32_t>(i - 1);
    for (long j = fj; j <= lj; j++) {
      const int b = NucCode(ps.nuc[j - 1]);
      const NPScore* Mp = buf.M[slot(j - 1)];
      NPScore* Mc = buf.M[slot(j)];
      NPScore up = lastM[j + 1], diag = lastM[j];
      NPScore P = lastP[j + 1] + Ip;
      if (up + Fp > P) {
        P = up + Fp;
        lastPFrom[j + 1] = origin;
      }
      lastP[j + 1] = P;
      if constexpr (kIntrons) {
        IntronValues iv = intron_values(ps, j);
        gaps_and_introns<true, kForwardStates>(N, Mc, Mp, buf.J[slot(j)], buf.J[slot(j - 1)],
                                               buf.M[slot(j - im.lalpha)], buf.J[slot(j - im.lomega)], Fn, In,
                                               iv.alpha, iv.delta, iv.omega);
      } else {
        gaps_and_introns<false, kForwardStates>(N, Mc, Mp, nullptr, nullptr, nullptr, nullptr, Fn, In, 0, 0, 0);
      }
      NPScore E = std::max(std::max(P, Mc[Cost0]), P1 - In);
      if (j > fj) E = std::max(E, P2 - 2 * In);
      P2 = P1;
      P1 = P;
      switch (b) {
        case 0: forward_base<0>(Mc, Mp, diag, E, cs); break;
        case 1: forward_base<1>(Mc, Mp, diag, E, cs); break;
        case 2: forward_base<2>(Mc, Mp, diag, E, cs); break;
        case 3: forward_base<3>(Mc, Mp, diag, E, cs); break;
        default: forward_base<kBaseX>(Mc, Mp, diag, E, cs); break;
      }
      lastM[j] = Mp[Cost0];
      ps.consider(Mc[Cost0], j, i);
    }
    write_last_columns(ps, buf, fj, lj);
  }
  left.settle(ps);
}

template <bool kIntrons>
NP_INLINE void unrolled_backwards_rows(Pass& ps, Buffers& buf) {
  const NPIntMatrix& im = ps.im;
  NPScore* lastM = ps.lastM();
  NPScore* lastP = ps.lastP();
  int32_t* lastPFrom = ps.lastPFrom();
  const NPScore Fp = im.Fp, Ip = im.Ip, Fn = im.Fn, In = im.In;
  const char* nucEnd = ps.nuc + ps.lNuc;
  // No backwards step reads the peptide-gap row left of the band: only its
  // additions remain to be made, at the end.
  LeftGaps left(ps);
  for (long i = 1; i <= ps.lPep; i++) {
    kernel::PollInterrupt();
    long fj = ps.band.first(i), lj = ps.band.last(i);
    reset_left_columns(ps, buf, i, fj);
    const CodonScores cs = backwards_codon_scores(im, im.Sim[ps.aa(i)]);
    NPScore N[kSlotStates];
    std::fill_n(N, kSlotStates, Min);
    const int32_t origin = static_cast<int32_t>(i - 1);
    for (long j = fj; j <= lj; j++) {
      const int b = NucCode(nucEnd[-j]);
      const NPScore* Mp = buf.M[slot(j - 1)];
      NPScore* Mc = buf.M[slot(j)];
      NPScore up = lastM[j + 1], diag = lastM[j];
      NPScore P = lastP[j + 1] + Ip;
      int32_t from = lastPFrom[j + 1];
      if (up + Fp > P) {
        P = up + Fp;
        from = origin;
      }
      if (diag + Fp - In > P) {
        P = diag + Fp - In;
        from = origin | (1 << NUCINSBIT);
      }
      if (j > fj) {
        NPScore shifted = lastM[j - 1] + Fp - 2 * In;
        if (shifted > P) {
          P = shifted;
          from = origin | (2 << NUCINSBIT);
        }
        lastM[j - 1] = buf.M[slot(j - 2)][Cost0];
      }
      lastP[j + 1] = P;
      lastPFrom[j + 1] = from;
      if constexpr (kIntrons) {
        IntronValues iv = intron_values(ps, j);
        gaps_and_introns<true, kBackwardsStates>(N, Mc, Mp, buf.J[slot(j)], buf.J[slot(j - 1)],
                                                 buf.M[slot(j - im.lomega)], buf.J[slot(j - im.lalpha)], Fn, In,
                                                 iv.omega, iv.delta, iv.alpha);
      } else {
        gaps_and_introns<false, kBackwardsStates>(N, Mc, Mp, nullptr, nullptr, nullptr, nullptr, Fn, In, 0, 0, 0);
      }
      NPScore E = std::max(P, Mc[Cost0]);
      switch (b) {
        case 0: backwards_base<0>(Mc, Mp, diag, E, cs); break;
        case 1: backwards_base<1>(Mc, Mp, diag, E, cs); break;
        case 2: backwards_base<2>(Mc, Mp, diag, E, cs); break;
        case 3: backwards_base<3>(Mc, Mp, diag, E, cs); break;
        default: backwards_base<kBaseX>(Mc, Mp, diag, E, cs); break;
      }
      ps.consider(Mc[Cost0], j, i);
    }
    write_last_columns(ps, buf, fj, lj);
  }
  left.settle(ps);
}

NP_ROWS void unrolled_forward(Pass& ps, Buffers& buf) { unrolled_forward_rows<false>(ps, buf); }
NP_ROWS void unrolled_forward_introns(Pass& ps, Buffers& buf) { unrolled_forward_rows<true>(ps, buf); }
NP_ROWS void unrolled_backwards(Pass& ps, Buffers& buf) { unrolled_backwards_rows<false>(ps, buf); }
NP_ROWS void unrolled_backwards_introns(Pass& ps, Buffers& buf) { unrolled_backwards_rows<true>(ps, buf); }

NPScore run_pass(Pass& ps, NPCoding coding) {
  set_up(ps);
  Buffers buf;
  if (coding == NPCoding::Generic) {
    for (long i = 1; i <= ps.lPep; i++) {
      kernel::PollInterrupt();
      if (ps.backwards) generic_row<true>(ps, buf, i);
      else generic_row<false>(ps, buf, i);
    }
  } else if (ps.backwards) {
    if (ps.im.introns()) unrolled_backwards_introns(ps, buf);
    else unrolled_backwards(ps, buf);
  } else {
    if (ps.im.introns()) unrolled_forward_introns(ps, buf);
    else unrolled_forward(ps, buf);
  }
  return pass_result(ps);
}

}  // namespace

CodonScores ForwardCodonScores(const NPIntMatrix& im, const int* S) {
  CodonScores cs;
  for (int p = 0; p < 16; p++) {
    for (int b = 0; b < 4; b++) cs.by_base[b][p] = S[seq::CodonToA[4 * p + b]];
    cs.by_base[kBaseX][p] = S[im.endXGenCode[p]];
  }
  return cs;
}

void InitlastM(const NPIntMatrix& im, NPScore* lastM, long nucOfs, long lNuc, bool backwards) {
  lastM[1] = 0;
  if (!im.introns()) {
    for (long k = 1; k <= lNuc; k++) lastM[k + 1] = im.Fn + (k - 1) * static_cast<NPScore>(im.In);
    return;
  }
  // Read in the pass's direction, an intron shows first the part scored by
  // `first` (over lfirst nucleotides) and last the part scored by `last`.
  const std::vector<int>& first = backwards ? im.omega : im.alpha;
  const std::vector<int>& last = backwards ? im.alpha : im.omega;
  const long lfirst = backwards ? im.lomega : im.lalpha, llast = backwards ? im.lalpha : im.lomega;
  // The position in the vectors of the j-th nucleotide read (0-based).
  auto at = [&](long j) { return backwards ? nucOfs + lNuc - 1 - j : nucOfs + j; };
  // Where an intron's first part, covering nucleotides j - lfirst + 1 .. j
  // as read, is scored: its start forward, its end backwards.
  auto first_at = [&](long j) { return backwards ? at(j) + lfirst - 1 : at(j + 1 - lfirst); };
  std::vector<NPScore> J(static_cast<size_t>(lNuc), Min);
  auto J_at = [&](long j) { return j < 0 ? Min : J[j]; };
  NPScore N = Min;
  for (long j = 0; j < lNuc; j++) {
    N = std::max(lastM[j + 1] + im.Fn, N + im.In);
    lastM[j + 2] = std::max(N, last[at(j)] + J_at(j - llast));
    if (j >= lfirst - 1) {
      NPScore opened = first[first_at(j)] + lastM[j + 2 - lfirst];
      J[j] = j >= lfirst ? std::max(J[j - 1] + im.delta[at(j)], opened) : opened;
    }
  }
}

NPScore NPForwardDP(const NPIntMatrix& im, const char* nuc, long nucOfs, long lNuc, const char* pep, long lPep,
                    long dNuc, NPEnds* ends, NPRows& rows, NPCoding coding) {
  Pass ps{im, nuc, nucOfs, lNuc, pep, lPep, Band{lNuc, lPep, dNuc}, ends, rows, false};
  return run_pass(ps, coding);
}

NPScore NPBackwardsDP(const NPIntMatrix& im, const char* nuc, long nucOfs, long lNuc, const char* pep, long lPep,
                      long dNuc, NPEnds* ends, NPRows& rows, NPCoding coding) {
  Pass ps{im, nuc, nucOfs, lNuc, pep, lPep, Band{lNuc, lPep, dNuc}, ends, rows, true};
  return run_pass(ps, coding);
}

NPScore NucPepDynProg(const NPIntMatrix& im, const char* nuc, long lNuc, const char* pep, long lPep, NPEnds* ends,
                      bool backwards, NPCoding coding) {
  NPRows rows(lNuc);
  auto pass = backwards ? NPBackwardsDP : NPForwardDP;
  return pass(im, nuc, 0, lNuc, pep, lPep, 0, ends, rows, coding);
}

}  // namespace geneprot
