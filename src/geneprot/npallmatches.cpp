// The local codon-phase recurrence in two codings, the kept ends of every
// row, and the drawing of the matches. The generic coding follows the
// recurrence step by step over cells that carry their start (the
// reference); the unrolled one keeps scores and starts in separate arrays,
// runs the gap and intron steps over all states at once and scores codons
// from a per-row table, with one straight block per base. Both compute the
// same scores, starts and kept ends, ties included.
#include "npallmatches.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "kernel/session.h"
#include "seq/alphabet.h"

namespace geneprot {

namespace {

inline MatchStart start_at(long j, long i) { return MatchStart{static_cast<uint32_t>(j), static_cast<uint32_t>(i)}; }

// What both codings share: the regions, the image, the goal (whose
// threshold rises in best-only mode) and the kept ends of rows 1 .. lPep.
struct Search {
  const NPIntMatrix& im;
  const char* nuc;
  long lNuc;
  const char* pep;
  long lPep;
  NPMatchGoal goal;
  std::vector<AllBest> kept;

  // A codon boundary at column j of row i reached with c >= 0 from m.
  void offer(NPScore c, MatchStart m, long j, long i) {
    if (c < goal.threshold) return;
    if (goal.bestOnly) goal.threshold = c;
    FillBest(c, m, j, kept[static_cast<size_t>(i - 1)]);
  }
  IntronValues intron_values(long j) const {
    return im.introns() ? ForwardIntronValues(im, 0, j) : IntronValues{-kIntronScoreLimit, 0, -kIntronScoreLimit};
  }
};

// ---- the generic coding ----------------------------------------------------------

// One state of one cell: a score and the start of the match reaching it.
struct CostMatch {
  NPScore c;
  MatchStart m;
};
inline CostMatch plus(CostMatch x, NPScore d) { return CostMatch{x.c + d, x.m}; }
// The better of two candidates, the first on equal scores.
inline CostMatch first_max(CostMatch a, CostMatch b) { return b.c > a.c ? b : a; }

struct GenericState {
  CostMatch M[MAXINTRONMINLEN][TotCosts], J[MAXINTRONMINLEN][TotCosts];
  std::vector<CostMatch> lastM, lastP;  // column j at j: the Cost0 cell and the peptide gap of the row above
  explicit GenericState(long lNuc) : lastM(static_cast<size_t>(lNuc) + 1), lastP(static_cast<size_t>(lNuc) + 1) {}
};

void generic_row(Search& sr, GenericState& st, long i) {
  const NPIntMatrix& im = sr.im;
  const bool introns = im.introns();
  const int* S = im.Sim[PepCode(sr.pep[i - 1])];
  // Impossible cells before the row's first column.
  const CostMatch none{Min, start_at(0, i)};
  CostMatch N[TotCosts];
  std::fill_n(N, TotCosts, none);
  for (long c = 1 - im.lalpha; c <= 0; c++) std::fill_n(st.M[Circular(c)], TotCosts, none);
  for (long c = 1 - im.lomega; c <= 0; c++) std::fill_n(st.J[Circular(c)], TotCosts, none);
  st.M[0][Cost0] = CostMatch{0, start_at(0, i)};
  st.lastM[0] = CostMatch{0, start_at(0, i - 1)};
  std::vector<CostMatch>& lastM = st.lastM;
  std::vector<CostMatch>& lastP = st.lastP;
  for (long j = 1; j <= sr.lNuc; j++) {
    const int b = NucCode(sr.nuc[j - 1]);
    const IntronValues iv = sr.intron_values(j);
    CostMatch* Mc = st.M[Circular(j)];
    const CostMatch* Mp = st.M[Circular(j - 1)];
    const CostMatch* Mopen = st.M[Circular(j - im.lalpha)];  // an intron starts right after it
    CostMatch* Jc = st.J[Circular(j)];
    const CostMatch* Jp = st.J[Circular(j - 1)];
    const CostMatch* Jclose = st.J[Circular(j - im.lomega)];  // an intron that ends here
    // 1. A peptide gap grows, or opens below the row above.
    lastP[j] = first_max(plus(lastP[j], im.Ip), plus(lastM[j], im.Fp));
    // 2. A nucleotide gap at the codon boundary.
    N[Cost0] = first_max(plus(N[Cost0], im.In), plus(Mp[Cost0], im.Fn));
    // 3. The boundary candidates: a peptide gap, possibly ending in a frame
    // shift over one or two nucleotides, a nucleotide gap, an intron's end.
    CostMatch E = lastP[j];
    E = first_max(E, N[Cost0]);
    E = first_max(E, plus(lastP[j - 1], -static_cast<NPScore>(im.In)));
    if (j >= 2) E = first_max(E, plus(lastP[j - 2], -2 * static_cast<NPScore>(im.In)));
    if (introns) E = first_max(E, plus(Jclose[Cost0], iv.omega));
    // 4. An intron at the codon boundary.
    if (introns) Jc[Cost0] = first_max(plus(Jp[Cost0], iv.delta), plus(Mopen[Cost0], iv.alpha));
    // 5. Inside a codon: gaps and introns keep the bases read so far.
    for (int s = Cost1; s < TotCosts; s++) {
      N[s] = first_max(plus(N[s], im.In), plus(Mp[s], im.Fn));
      Mc[s] = N[s];
      if (introns) {
        Mc[s] = first_max(Mc[s], plus(Jclose[s], iv.omega));
        Jc[s] = first_max(plus(Jp[s], iv.delta), plus(Mopen[s], iv.alpha));
      }
    }
    // 6. A codon completes with base b.
    for (int p = 0; p < 16; p++) {
      int c = b < kBaseX ? seq::CodonToA[4 * p + b] : im.endXGenCode[p];
      E = first_max(E, plus(Mp[Cost2 + p], S[c]));
    }
    E = first_max(E, Mp[XCost2]);
    // 7. A second base.
    for (int b1 = 0; b1 < 4; b1++) {
      int t = b < kBaseX ? Cost2 + 4 * b1 + b : XCost2;
      Mc[t] = first_max(Mc[t], Mp[Cost1 + b1]);
    }
    Mc[XCost2] = first_max(Mc[XCost2], Mp[XCost1]);
    // 8. A first base, right after the row above's amino acid.
    const int first = b < kBaseX ? Cost1 + b : XCost1;
    Mc[first] = first_max(Mc[first], lastM[j - 1]);
    // 9. The row's value of the previous column, for the next row.
    lastM[j - 1] = Mp[Cost0];
    // 10. A negative boundary starts afresh; any other may end a match.
    if (E.c < 0) {
      Mc[Cost0] = CostMatch{0, start_at(j, i)};
    } else {
      Mc[Cost0] = E;
      sr.offer(E.c, E.m, j, i);
    }
  }
  lastM[sr.lNuc] = st.M[Circular(sr.lNuc)][Cost0];
}

void generic_search(Search& sr) {
  auto st = std::make_unique<GenericState>(sr.lNuc);
  for (long j = 0; j <= sr.lNuc; j++) {
    st->lastM[j] = CostMatch{0, start_at(j, 0)};
    st->lastP[j] = CostMatch{Min, start_at(j, 0)};
  }
  for (long i = 1; i <= sr.lPep; i++) {
    kernel::PollInterrupt();
    generic_row(sr, *st, i);
  }
}

// ---- the unrolled coding ---------------------------------------------------------

// The rows of the unrolled coding are compiled for the vector units the
// processor has (their steps inlined into each); every clone computes the
// same integers.
#define NP_ROWS __attribute__((target_clones("avx512f", "avx2", "default")))
#define NP_INLINE inline __attribute__((always_inline))

// A start in one word: equal words are equal starts.
using PackedStart = uint64_t;
inline PackedStart pack(MatchStart m) { return m.nuc | static_cast<uint64_t>(m.pep) << 32; }
inline MatchStart unpack(PackedStart p) {
  return MatchStart{static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32)};
}

// The states of a cell, scores and starts apart, padded to whole vectors.
constexpr int kStates = 24;
static_assert(kStates >= TotCosts);
struct alignas(64) Cells {
  NPScore c[kStates];
  PackedStart m[kStates];
};

struct UnrolledState {
  Cells M[MAXINTRONMINLEN], J[MAXINTRONMINLEN];
  std::vector<NPScore> lastMc, lastPc;
  std::vector<PackedStart> lastMm, lastPm;
  std::vector<uint8_t> base;  // the code of nucleotide j at j - 1
  UnrolledState(const char* nuc, long lNuc)
      : lastMc(static_cast<size_t>(lNuc) + 1), lastPc(static_cast<size_t>(lNuc) + 1),
        lastMm(static_cast<size_t>(lNuc) + 1), lastPm(static_cast<size_t>(lNuc) + 1), base(static_cast<size_t>(lNuc)) {
    for (long j = 0; j < lNuc; j++) base[static_cast<size_t>(j)] = static_cast<uint8_t>(NucCode(nuc[j]));
  }
};

inline void clear(Cells& x, PackedStart none) {
  std::fill_n(x.c, kStates, Min);
  std::fill_n(x.m, kStates, none);
}

// Takes (c, m) into (to, tom) when strictly better, without a branch.
NP_INLINE void take(NPScore& to, PackedStart& tom, NPScore c, PackedStart m) {
  const bool better = c > to;
  to = better ? c : to;
  tom = better ? m : tom;
}

// A score with its start, and the better of two, the first on equal scores.
struct Scored {
  NPScore c;
  PackedStart m;
};
NP_INLINE Scored first_best(Scored a, Scored b) {
  const bool better = b.c > a.c;
  return Scored{better ? b.c : a.c, better ? b.m : a.m};
}

// Steps 2, 4 and 5 over all states: nucleotide gaps, and introns that keep
// the bases read so far. The boundary state's M is left to step 10.
// The scores and starts of one state vector.
struct StateRef {
  NPScore* __restrict c;
  PackedStart* __restrict m;
};
struct ConstStateRef {
  const NPScore* __restrict c;
  const PackedStart* __restrict m;
};

template <bool kIntrons>
NP_INLINE void gaps_and_introns(StateRef N, StateRef Mc, ConstStateRef Mp, StateRef Jc, ConstStateRef Jp,
                                ConstStateRef Mopen, ConstStateRef Jclose, NPScore Fn, NPScore In,
                                const IntronValues& iv) {
  // Every load is made whatever the choice, so that the choices become
  // vector blends.
  for (int s = 0; s < kStates; s++) {
    const NPScore grow = N.c[s] + In, open = Mp.c[s] + Fn;
    const PackedStart grown = N.m[s], opened = Mp.m[s];
    const bool opens = open > grow;
    const NPScore n = opens ? open : grow;
    const PackedStart nm = opens ? opened : grown;
    N.c[s] = n;
    N.m[s] = nm;
    if constexpr (kIntrons) {
      const NPScore closed = Jclose.c[s] + iv.omega;
      const PackedStart closedm = Jclose.m[s];
      const bool closes = closed > n;
      Mc.c[s] = closes ? closed : n;
      Mc.m[s] = closes ? closedm : nm;
      const NPScore inside = Jp.c[s] + iv.delta, started = Mopen.c[s] + iv.alpha;
      const PackedStart insidem = Jp.m[s], startedm = Mopen.m[s];
      const bool starts = started > inside;
      Jc.c[s] = starts ? started : inside;
      Jc.m[s] = starts ? startedm : insidem;
    } else {
      Mc.c[s] = n;
      Mc.m[s] = nm;
    }
  }
}

// Steps 6-8 for base b: a codon completes into E (the first best pair on
// equal scores), a second base, a first base. The base is a value, not a
// case: random bases would defeat the prediction of a switch; only an X
// takes a branch of its own.
NP_INLINE void codon_steps(int b, Cells& Mc, const Cells& Mp, NPScore diag, PackedStart diagm, NPScore& E,
                           PackedStart& Em, const CodonScores& cs) {
  // A tournament in which the earlier pair wins ties gives the first best.
  const NPScore* score = cs.by_base[b];
  Scored round[8];
  for (int q = 0; q < 8; q++)
    round[q] = first_best(Scored{Mp.c[Cost2 + 2 * q] + score[2 * q], Mp.m[Cost2 + 2 * q]},
                          Scored{Mp.c[Cost2 + 2 * q + 1] + score[2 * q + 1], Mp.m[Cost2 + 2 * q + 1]});
  for (int width = 4; width >= 1; width /= 2)
    for (int q = 0; q < width; q++) round[q] = first_best(round[2 * q], round[2 * q + 1]);
  take(E, Em, round[0].c, round[0].m);
  take(E, Em, Mp.c[XCost2], Mp.m[XCost2]);
  if (b < kBaseX) [[likely]] {
    for (int k = 0; k < 4; k++) take(Mc.c[Cost2 + 4 * k + b], Mc.m[Cost2 + 4 * k + b], Mp.c[Cost1 + k], Mp.m[Cost1 + k]);
    take(Mc.c[XCost2], Mc.m[XCost2], Mp.c[XCost1], Mp.m[XCost1]);
  } else {
    for (int s = Cost1; s <= XCost1; s++) take(Mc.c[XCost2], Mc.m[XCost2], Mp.c[s], Mp.m[s]);
  }
  take(Mc.c[Cost1 + b], Mc.m[Cost1 + b], diag, diagm);
}

template <bool kIntrons>
NP_INLINE void unrolled_rows(Search& sr, UnrolledState& st) {
  const NPIntMatrix& im = sr.im;
  const NPScore Fp = im.Fp, Ip = im.Ip, Fn = im.Fn, In = im.In;
  NPScore* lastMc = st.lastMc.data();
  NPScore* lastPc = st.lastPc.data();
  PackedStart* lastMm = st.lastMm.data();
  PackedStart* lastPm = st.lastPm.data();
  const uint8_t* base = st.base.data();
  for (long i = 1; i <= sr.lPep; i++) {
    kernel::PollInterrupt();
    const PackedStart none = pack(start_at(0, i));
    for (long c = 1 - im.lalpha; c <= 0; c++) clear(st.M[Circular(c)], none);
    for (long c = 1 - im.lomega; c <= 0; c++) clear(st.J[Circular(c)], none);
    st.M[0].c[Cost0] = 0;
    lastMc[0] = 0;
    lastMm[0] = pack(start_at(0, i - 1));
    NPScore Nc[kStates];
    PackedStart Nm[kStates];
    std::fill_n(Nc, kStates, Min);
    std::fill_n(Nm, kStates, none);
    const CodonScores cs = ForwardCodonScores(im, im.Sim[PepCode(sr.pep[i - 1])]);
    // The peptide gaps of this row at the two columns before.
    NPScore P1 = lastPc[0], P2 = Min;
    PackedStart P1m = lastPm[0], P2m = 0;
    for (long j = 1; j <= sr.lNuc; j++) {
      const int b = base[j - 1];
      Cells& Mc = st.M[Circular(j)];
      const Cells& Mp = st.M[Circular(j - 1)];
      const NPScore diag = lastMc[j - 1];
      const PackedStart diagm = lastMm[j - 1];
      NPScore P = lastPc[j] + Ip;
      PackedStart Pm = lastPm[j];
      take(P, Pm, lastMc[j] + Fp, lastMm[j]);
      lastPc[j] = P;
      lastPm[j] = Pm;
      IntronValues iv{0, 0, 0};
      if constexpr (kIntrons) {
        iv = ForwardIntronValues(im, 0, j);
        Cells& Jc = st.J[Circular(j)];
        const Cells &Jp = st.J[Circular(j - 1)], &Mopen = st.M[Circular(j - im.lalpha)],
                    &Jclose = st.J[Circular(j - im.lomega)];
        gaps_and_introns<true>({Nc, Nm}, {Mc.c, Mc.m}, {Mp.c, Mp.m}, {Jc.c, Jc.m}, {Jp.c, Jp.m},
                               {Mopen.c, Mopen.m}, {Jclose.c, Jclose.m}, Fn, In, iv);
      } else {
        gaps_and_introns<false>({Nc, Nm}, {Mc.c, Mc.m}, {Mp.c, Mp.m}, {}, {}, {}, {}, Fn, In, iv);
      }
      NPScore E = P;
      PackedStart Em = Pm;
      take(E, Em, Nc[Cost0], Nm[Cost0]);
      take(E, Em, P1 - In, P1m);
      if (j >= 2) take(E, Em, P2 - 2 * In, P2m);
      if constexpr (kIntrons) {
        const Cells& Jclose = st.J[Circular(j - im.lomega)];
        take(E, Em, Jclose.c[Cost0] + iv.omega, Jclose.m[Cost0]);
      }
      P2 = P1;
      P2m = P1m;
      P1 = P;
      P1m = Pm;
      codon_steps(b, Mc, Mp, diag, diagm, E, Em, cs);
      lastMc[j - 1] = Mp.c[Cost0];
      lastMm[j - 1] = Mp.m[Cost0];
      if (E < 0) {
        Mc.c[Cost0] = 0;
        Mc.m[Cost0] = pack(start_at(j, i));
      } else {
        Mc.c[Cost0] = E;
        Mc.m[Cost0] = Em;
        sr.offer(E, unpack(Em), j, i);
      }
    }
    const Cells& last = st.M[Circular(sr.lNuc)];
    lastMc[sr.lNuc] = last.c[Cost0];
    lastMm[sr.lNuc] = last.m[Cost0];
  }
}

NP_ROWS void unrolled_search_plain(Search& sr, UnrolledState& st) { unrolled_rows<false>(sr, st); }
NP_ROWS void unrolled_search_introns(Search& sr, UnrolledState& st) { unrolled_rows<true>(sr, st); }

void unrolled_search(Search& sr) {
  auto st = std::make_unique<UnrolledState>(sr.nuc, sr.lNuc);
  for (long j = 0; j <= sr.lNuc; j++) {
    st->lastMc[j] = 0;
    st->lastPc[j] = Min;
    st->lastMm[j] = st->lastPm[j] = pack(start_at(j, 0));
  }
  if (sr.im.introns()) unrolled_search_introns(sr, *st);
  else unrolled_search_plain(sr, *st);
}

}  // namespace

void FillBest(NPScore c, MatchStart m, long tox, AllBest& best) {
  // The slots hold decreasing scores: a candidate that beats none of them
  // changes nothing.
  if (c <= best[MaxBest - 1].c) return;
  Best cand{c, m, static_cast<int32_t>(tox)};
  for (Best& slot : best) {
    if (cand.c > slot.c) std::swap(cand, slot);
    if (slot.m == cand.m || slot.tox == cand.tox) return;
  }
}

std::vector<DrawnEnd> DrawMatches(const std::vector<AllBest>& kept, NPScore threshold, bool bestOnly) {
  struct Candidate {
    NPScore c;
    long row;
    int slot;
  };
  std::vector<Candidate> order;
  for (size_t r = 0; r < kept.size(); r++)
    for (int k = 0; k < MaxBest; k++)
      if (kept[r][k].c > 0 && kept[r][k].c >= threshold) order.push_back(Candidate{kept[r][k].c, static_cast<long>(r) + 1, k});
  std::sort(order.begin(), order.end(), [](const Candidate& x, const Candidate& y) {
    if (x.c != y.c) return x.c > y.c;
    return x.row != y.row ? x.row < y.row : x.slot < y.slot;
  });
  // What the matches drawn so far rule out: their starts, and their rows
  // with their end columns.
  std::unordered_set<uint64_t> starts, rowEnds;
  auto start_key = [](MatchStart m) { return m.nuc | static_cast<uint64_t>(m.pep) << 32; };
  auto row_end_key = [](long row, int32_t tox) { return static_cast<uint64_t>(row) << 32 | static_cast<uint32_t>(tox); };
  std::vector<DrawnEnd> out;
  for (const Candidate& x : order) {
    const Best& end = kept[static_cast<size_t>(x.row - 1)][x.slot];
    if (starts.count(start_key(end.m)) != 0 || rowEnds.count(row_end_key(x.row, end.tox)) != 0) continue;
    out.push_back(DrawnEnd{x.row, end});
    if (bestOnly) break;
    starts.insert(start_key(end.m));
    rowEnds.insert(row_end_key(x.row, end.tox));
  }
  return out;
}

NPMatchGoal MatchGoal(const NPIntMatrix& im, double goal) {
  if (!(goal >= 0)) return NPMatchGoal{0, true};
  // Beyond any score a match can reach.
  constexpr double kLimit = 4e18;
  return NPMatchGoal{static_cast<NPScore>(std::min(kLimit, std::rint(im.Factor * goal))), false};
}

std::vector<NPLocalMatch> AllNucPepMatches(const NPIntMatrix& im, const char* nuc, long lNuc, const char* pep,
                                           long lPep, NPMatchGoal goal, NPCoding coding) {
  if (lNuc <= 0 || lPep <= 0) return {};
  Search sr{im, nuc, lNuc, pep, lPep, goal, std::vector<AllBest>(static_cast<size_t>(lPep))};
  if (coding == NPCoding::Generic) generic_search(sr);
  else unrolled_search(sr);
  std::vector<NPLocalMatch> out;
  for (const DrawnEnd& d : DrawMatches(sr.kept, sr.goal.threshold, goal.bestOnly))
    out.push_back(NPLocalMatch{d.end.c, d.end.m.nuc, d.end.m.pep, d.end.tox, d.row});
  return out;
}

}  // namespace geneprot
