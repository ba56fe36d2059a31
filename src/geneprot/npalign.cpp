// Divide and conquer over the peptide with the codon-phase passes, and the
// direct solutions of its small pieces.
#include "npalign.h"

#include <algorithm>
#include <cstdlib>

#include "kernel/errors.h"
#include "kernel/stackguard.h"
#include "seq/alphabet.h"

namespace geneprot {

namespace {

// A state of the one-amino-acid pass with the columns (1-based, 0 for none)
// of the bases it has read: the codon of a completed amino acid, the first
// base of a one-base state, the first two of a two-base state.
struct SprintCosts {
  NPScore c[TotCosts];
  long from0[3];
  long from1A[5];               // Cost1 .. XCost1
  long from2A[17], from2B[17];  // Cost2 .. XCost2

  void clear() {
    std::fill_n(c, TotCosts, Min);
    std::fill_n(from0, 3, 0);
    std::fill_n(from1A, 5, 0);
    std::fill_n(from2A, 17, 0);
    std::fill_n(from2B, 17, 0);
  }
  // State s becomes score, reached from src's state s (its columns come along).
  void take(int s, const SprintCosts& src, NPScore score) {
    c[s] = score;
    if (s == Cost0) {
      std::copy_n(src.from0, 3, from0);
    } else if (s <= XCost1) {
      from1A[s - Cost1] = src.from1A[s - Cost1];
    } else {
      from2A[s - Cost2] = src.from2A[s - Cost2];
      from2B[s - Cost2] = src.from2B[s - Cost2];
    }
  }
};

}  // namespace

void AlignmentShortOfExpected() { kernel::userror("AlignNucPepMatch assertion failed"); }

void NPCheckExpected(NPScore s, NPScore& expected) {
  if (s + 2 < expected) AlignmentShortOfExpected();
  expected = s;
}

NPAligner::NPAligner(const NPIntMatrix& im, const char* nuc, long lNuc, const char* pep, long lPep,
                     NPCoding (*coding)())
    : im_(im), nuc_(nuc), pep_(pep), lNuc_(lNuc), lPep_(lPep), coding_(coding), forward_(lNuc), backwards_(lNuc) {}

NPScore NPAligner::Align(NPScore expected) {
  NPAlignRecurse(nuc_, 0, lNuc_, pep_, lPep_, expected);
  return expected;
}

void NPAligner::AddNucGap(long from, long to) { out_.nucGaps.push_back(NPRange{from, to}); }

void NPAligner::AddPepGap(long from, long to) {
  if (to < from) return;
  if (!out_.pepGaps.empty() && out_.pepGaps.back().to == from - 1) out_.pepGaps.back().to = to;
  else out_.pepGaps.push_back(NPRange{from, to});
}

void NPAligner::NPAlignRecurse(const char* nuc, long nucOfs, long lNuc, const char* pep, long lPep,
                               NPScore& expected) {
  kernel::CheckStack();
  if (lPep == 0) {
    NPCheckExpected(NPnGap(nucOfs, lNuc, true), expected);
    return;
  }
  if (lNuc == 0) {
    AddPepGap(pep_position(pep), pep_position(pep) + lPep - 1);
    NPCheckExpected(im_.Fp + (lPep - 1) * static_cast<NPScore>(im_.Ip), expected);
    return;
  }
  if (lNuc == 3 * lPep) {
    NPScore direct = codon_for_codon(nuc, pep, lPep);
    if (direct >= expected) {
      expected = direct;
      return;
    }
  }
  if (lPep == 1) align_one_amino_acid(nuc, nucOfs, lNuc, pep, expected);
  else split(nuc, nucOfs, lNuc, pep, lPep, expected);
}

NPScore NPAligner::codon_for_codon(const char* nuc, const char* pep, long lPep) const {
  NPScore sum = 0;
  for (long k = 0; k < lPep; k++) {
    const char* codon = nuc + 3 * k;
    int b1 = NucCode(codon[0]), b2 = NucCode(codon[1]), b3 = NucCode(codon[2]);
    if (b1 == kBaseX || b2 == kBaseX) continue;
    int c = b3 == kBaseX ? im_.endXGenCode[4 * b1 + b2] : seq::CodonToA[16 * b1 + 4 * b2 + b3];
    sum += im_.Sim[PepCode(pep[k])][c];
  }
  return sum;
}

void NPAligner::align_one_amino_acid(const char* nuc, long nucOfs, long lNuc, const char* pep, NPScore& expected) {
  // The amino acid on a codon, or deleted with a frame shift over the first
  // or last one or two nucleotides, or with none; in this order.
  struct Placement {
    bool codon;
    long l, r;
    NPScore score;
  };
  std::vector<Placement> tries;
  long pos[3];
  NPScore codon = NP1PepDP(nuc, nucOfs, lNuc, im_.Sim[PepCode(pep[0])], pos);
  if (pos[0] >= 0) tries.push_back(Placement{true, 0, 0, codon});
  for (auto [l, r] : {std::pair{2L, 0L}, {1L, 0L}, {0L, 0L}, {0L, 1L}, {0L, 2L}})
    if (l <= lNuc && r <= lNuc)
      tries.push_back(Placement{false, l, r, NPnGap(nucOfs + l, lNuc - l - r, false) + im_.Fp - (l + r) * im_.In});
  // The first that reaches the expected score; when none does, the best (the
  // first on ties), which must come within 2 of it.
  auto chosen = std::find_if(tries.begin(), tries.end(), [&](const Placement& p) { return p.score >= expected; });
  if (chosen == tries.end())
    chosen = std::max_element(tries.begin(), tries.end(),
                              [](const Placement& a, const Placement& b) { return a.score < b.score; });
  NPCheckExpected(chosen->score, expected);
  if (chosen->codon) {
    // The nucleotides around and between the codon's bases.
    const long pieces[4][2] = {{0, pos[0]}, {pos[0] + 1, pos[1]}, {pos[1] + 1, pos[2]}, {pos[2] + 1, lNuc}};
    for (auto& piece : pieces) NPnGap(nucOfs + piece[0], piece[1] - piece[0], true);
    return;
  }
  if (chosen->l > 0) AddNucGap(nuc_position(nuc), chosen->l - 3);
  NPnGap(nucOfs + chosen->l, lNuc - chosen->l - chosen->r, true);
  if (chosen->r > 0) AddNucGap(nuc_position(nuc + lNuc - chosen->r), chosen->r - 3);
  if (chosen->l == 0 && chosen->r == 0) AddPepGap(pep_position(pep), pep_position(pep));
}

void NPAligner::split(const char* nuc, long nucOfs, long lNuc, const char* pep, long lPep, NPScore& expected) {
  const long hPep = lPep / 2, hNuc = lNuc / 2;
  const NPScore Fp = im_.Fp, Ip = im_.Ip, In = im_.In;
  long w = std::labs(lNuc - 3 * lPep) + 1;
  for (;;) {
    const long o = std::max(hNuc - w, 0L);
    NPForwardDP(im_, nuc, nucOfs, lNuc - o, pep, hPep, o, nullptr, forward_, coding_());
    NPBackwardsDP(im_, nuc + o, nucOfs + o, lNuc - o, pep + hPep, lPep - hPep, o, nullptr, backwards_, coding_());
    auto MF = [&](long j) { return forward_.lastM[j + 1]; };
    auto PF = [&](long j) { return forward_.lastP[j + 1]; };
    auto MB = [&](long k) { return backwards_.lastM[k + 1]; };
    auto PB = [&](long k) { return backwards_.lastP[k + 1]; };
    // The first column of the best crossing at a codon boundary, and inside
    // a peptide gap (its two halves one gap, opened once).
    long jM = o, jP = o;
    for (long j = o + 1; j <= lNuc - o; j++) {
      if (MF(j) + MB(lNuc - j) > MF(jM) + MB(lNuc - jM)) jM = j;
      if (PF(j) + PB(lNuc - j) > PF(jP) + PB(lNuc - jP)) jP = j;
    }
    const NPScore bestM = MF(jM) + MB(lNuc - jM);
    const NPScore A = PF(jP) + PB(lNuc - jP) + Ip - Fp;
    // With the whole band searched the best crossing is the best alignment:
    // the expected score may only have been over-estimated by rounding.
    if (o == 0 && bestM < expected && A < expected) NPCheckExpected(std::max(A, bestM), expected);
    if (bestM >= expected) {
      expected = bestM;
      NPScore upper = MF(jM), lower = MB(lNuc - jM);
      NPAlignRecurse(nuc, nucOfs, jM, pep, hPep, upper);
      NPAlignRecurse(nuc + jM, nucOfs + jM, lNuc - jM, pep + hPep, lPep - hPep, lower);
      return;
    }
    if (A >= expected) {
      expected = A;
      const int32_t fromB = backwards_.lastPFrom[lNuc - jP + 1];
      const long k = fromB >> NUCINSBIT;                   // frame-shift nucleotides
      const long gB = (lPep - hPep) - (fromB & NUCINSMASK);  // gap amino acids in the lower half
      const long fF = forward_.lastPFrom[jP + 1];           // amino acids before the gap
      const long gF = hPep - fF;                            // gap amino acids in the upper half
      NPScore upper = PF(jP) - Fp - (gF - 1) * Ip;
      NPScore lower = PB(lNuc - jP) - Fp - (gB - 1) * Ip + k * In;
      NPAlignRecurse(nuc, nucOfs, jP, pep, fF, upper);
      // A frame shift: the gap's last amino acid is the one the k nucleotides
      // encode.
      const long q = pep_position(pep) - 1;
      AddPepGap(q + fF + 1, q + hPep + gB - (k > 0 ? 1 : 0));
      if (k > 0) AddNucGap(nuc_position(nuc + jP), k - 3);
      NPAlignRecurse(nuc + jP + k, nucOfs + jP + k, lNuc - jP - k, pep + hPep + gB, lPep - hPep - gB, lower);
      return;
    }
    w *= 2;
  }
}

NPScore NPAligner::NP1PepDP(const char* nuc, long nucOfs, long lNuc, const int* similRow, long pos[3]) {
  const NPIntMatrix& im = im_;
  const bool introns = im.introns();
  std::vector<NPScore> row0(static_cast<size_t>(lNuc) + 2);
  InitlastM(im, row0.data(), nucOfs, lNuc, false);
  std::vector<SprintCosts> M(MAXINTRONMINLEN), J(MAXINTRONMINLEN);
  const long reach = std::max(im.lalpha, im.lomega);
  for (long c = -reach; c <= 0; c++) {
    M[Circular(c)].clear();
    J[Circular(c)].clear();
  }
  M[0].c[Cost0] = im.Fp;  // the amino acid deleted before any nucleotide
  SprintCosts N;
  N.clear();
  for (long j = 1; j <= lNuc; j++) {
    const int b = NucCode(nuc[j - 1]);
    const IntronValues iv = introns ? ForwardIntronValues(im, nucOfs, j) : IntronValues{0, 0, 0};
    const SprintCosts &Mp = M[Circular(j - 1)], &Ma = M[Circular(j - im.lalpha)];
    const SprintCosts &Jp = J[Circular(j - 1)], &Jo = J[Circular(j - im.lomega)];
    SprintCosts &Mc = M[Circular(j)], &Jc = J[Circular(j)];
    const NPScore diag = row0[j];
    // A nucleotide gap keeps extending unless opening is strictly better; an
    // intron keeps running unless a new one starting is strictly better.
    for (int s = 0; s < TotCosts; s++) {
      NPScore open = Mp.c[s] + im.Fn, extend = N.c[s] + im.In;
      if (open > extend) N.take(s, Mp, open);
      else N.c[s] = extend;
      if (introns) {
        NPScore start = Ma.c[s] + iv.alpha, run = Jp.c[s] + iv.delta;
        if (start > run) Jc.take(s, Ma, start);
        else Jc.take(s, Jp, run);
      }
    }
    // The gap, unless an intron's end is strictly better.
    for (int s = 0; s < TotCosts; s++) {
      Mc.take(s, N, N.c[s]);
      if (introns && Jo.c[s] + iv.omega > Mc.c[s]) Mc.take(s, Jo, Jo.c[s] + iv.omega);
    }
    // A codon completes, pair by pair and then from two bases with an X,
    // each only when strictly better.
    auto complete = [&](int state, NPScore score) {
      if (score > Mc.c[Cost0]) {
        Mc.c[Cost0] = score;
        Mc.from0[0] = Mp.from2A[state - Cost2];
        Mc.from0[1] = Mp.from2B[state - Cost2];
        Mc.from0[2] = j;
      }
    };
    for (int p = 0; p < 16; p++)
      complete(Cost2 + p, Mp.c[Cost2 + p] + similRow[b < kBaseX ? seq::CodonToA[4 * p + b] : im.endXGenCode[p]]);
    complete(XCost2, Mp.c[XCost2]);
    // A second base, only when strictly better.
    auto second = [&](int from, int to) {
      if (Mp.c[from] > Mc.c[to]) {
        Mc.c[to] = Mp.c[from];
        Mc.from2A[to - Cost2] = Mp.from1A[from - Cost1];
        Mc.from2B[to - Cost2] = j;
      }
    };
    for (int k = 0; k < 4; k++) second(Cost1 + k, b < kBaseX ? Cost2 + 4 * k + b : XCost2);
    second(XCost1, XCost2);
    // A first base, when better or equal.
    if (diag >= Mc.c[Cost1 + b]) {
      Mc.c[Cost1 + b] = diag;
      Mc.from1A[b] = j;
    }
  }
  const SprintCosts& end = M[Circular(lNuc)];
  for (int k = 0; k < 3; k++) pos[k] = end.from0[k] - 1;
  return end.c[Cost0];
}

void NPAligner::record_gaps_and_introns(long nucOfs, const std::vector<NPScore>& M, const std::vector<long>& gapStart,
                                        const std::vector<long>& intronStart) {
  // Traced back from the end, recorded left to right.
  struct Piece {
    bool intron;
    long from, to;
  };
  std::vector<Piece> pieces;
  for (long t = static_cast<long>(M.size()) - 1; t >= 0;) {
    bool intron = gapStart[t] < 0;
    long from = intron ? intronStart[t - im_.lomega] : gapStart[t];
    pieces.push_back(Piece{intron, from, t});
    t = from - 1;
  }
  for (auto p = pieces.rbegin(); p != pieces.rend(); ++p) {
    if (!p->intron) {
      AddNucGap(nucOfs + p->from + 1, nucOfs + p->to + 1);
      continue;
    }
    NPScore before = p->from > 0 ? M[p->from - 1] : 0;
    double score = static_cast<double>(M[p->to] - before) / im_.Factor;
    out_.introns.push_back(NPIntron{score, nucOfs + p->from + 1, nucOfs + p->to + 1});
  }
}

NPScore NPAligner::NPnGap(long nucOfs, long lNuc, bool encode) {
  if (lNuc == 0) return 0;
  const NPIntMatrix& im = im_;
  if (!im.introns()) {
    if (encode) AddNucGap(nucOfs + 1, nucOfs + lNuc);
    return im.Fn + (lNuc - 1) * static_cast<NPScore>(im.In);
  }
  const long la = im.lalpha, lo = im.lomega;
  // M[t]: the best of nucleotides 0 .. t, ending in a gap that starts at
  // gapStart[t] or in an intron (gapStart[t] = -1); J[t]: inside an intron
  // that starts at intronStart[t].
  std::vector<NPScore> M(static_cast<size_t>(lNuc)), J(static_cast<size_t>(lNuc), Min);
  std::vector<long> gapStart(static_cast<size_t>(lNuc), 0), intronStart(static_cast<size_t>(lNuc), 0);
  NPScore G = 0;
  long gStart = 0;
  for (long t = 0; t < lNuc; t++) {
    if (t == la - 1) {
      J[t] = im.alpha[nucOfs];
      intronStart[t] = 0;
    } else if (t >= la) {
      NPScore run = J[t - 1] + im.delta[nucOfs + t], start = M[t - la] + im.alpha[nucOfs + t - la + 1];
      J[t] = std::max(run, start);
      intronStart[t] = start >= run ? t - la + 1 : intronStart[t - 1];
    }
    if (t < la + lo - 1) {
      M[t] = im.Fn + t * static_cast<NPScore>(im.In);  // one gap from the start
      G = M[t];
      continue;
    }
    if (M[t - 1] + im.Fn >= G + im.In) {
      G = M[t - 1] + im.Fn;
      gStart = t;
    } else {
      G += im.In;
    }
    NPScore end = J[t - lo] + im.omega[nucOfs + t];
    M[t] = G > end ? G : end;
    gapStart[t] = G > end ? gStart : -1;
  }
  if (encode) record_gaps_and_introns(nucOfs, M, gapStart, intronStart);
  return M[lNuc - 1];
}

}  // namespace geneprot
