// Score dynamic programming: Gotoh's affine-gap recurrence over one row, in
// five modes, for plain and probabilistic sequences; the Shake pass with a
// minimum end position; and the one-row step the language reaches as 245.
#include "dynprog.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "math/matrix.h"
#include "seq/dayhoff.h"
#include "seq/dynprog_kernel.h"
#include "seq/dynprog_striped.h"
#include "seq/records.h"

namespace seq {

using namespace kernel;

double totcells = 0;

namespace {

AlignState state;

// The module rows, made on first use and kept for the process.
struct ModuleRows {
  std::vector<double> S, coldel;
  void ensure() {
    if (!S.empty()) return;
    S.assign(MAXSEQLEN + 1, 0.0);
    coldel.assign(MAXSEQLEN + 1, 0.0);
  }
};
ModuleRows module_rows;

inline void poll_interrupt() {
  if (InterruptNow != 0) PollInterrupt();
}

inline double dmax(double a, double b) { return a > b ? a : b; }

// max(a, 0) as one maximum instruction: the compiler would branch on the
// local clamp, and that branch goes either way at random.
inline double clamp0(double a) {
#if defined(__SSE2__)
  double zero = 0.0;
  asm("maxsd %1, %0" : "+x"(a) : "x"(zero));
  return a;
#else
  return a > 0.0 ? a : 0.0;
#endif
}

// The matrix rows of n characters into out[0..n), refusing gap characters.
void map_residues(const char* s, long n, int* out) {
  for (long k = 0; k < n; k++) out[k] = ResidueRow(s[k]);
}

// Match scores of one row, for the recurrence below: row(i) gives a small
// value whose (j) is the score of row i's position against column j. The
// recurrence keeps that value in registers.

// A plain sequence 1: the Simi row of its residue. With CheckSelf, a residue
// facing itself (one address in both sequences) cannot match.
template <bool CheckSelf>
struct PlainScores {
  const double* simi;
  int dim;
  const int* a1;  // rows of sequence 1, 0-based positions
  const int* a2;  // rows of sequence 2, index j for column j
  const char* s1;
  const char* s2;
  long ls2;
  struct Row {
    const double* sc;
    const int* a2;
    long selfcol;  // the column holding row i's own residue, or 0
    double operator()(long j) const {
      if (CheckSelf && j == selfcol) return MINUSINF;
      return sc[a2[j]];
    }
  };
  Row row(long i) const {
    uintptr_t at = reinterpret_cast<uintptr_t>(s1 + (i - 1)), from = reinterpret_cast<uintptr_t>(s2);
    long selfcol = at >= from && at - from < static_cast<uintptr_t>(ls2) ? static_cast<long>(at - from) + 1 : 0;
    return Row{simi + static_cast<long>(a1[i - 1]) * dim, a2, selfcol};
  }
};

// A probabilistic sequence 1 against a plain sequence 2: the row's scores
// against every residue. A residue beyond the NrDims computed (the unknown
// amino acid of a 21-row matrix made from 20) scores 0.
struct ProfileScores {
  const double* s1;
  const int* a2;
  int nrdims;
  double vScore[2][MAXMUTDIM] = {};  // by the row's parity: the rows of a pair are both live
  struct Row {
    const double* sc;
    const int* a2;
    double operator()(long j) const { return sc[a2[j]]; }
  };
  Row row(long i) {
    double* v = vScore[i & 1];
    ProbScore(s1 + static_cast<long>(nrdims) * (i - 1), state.M, state.AF, nrdims, v);
    return Row{v, a2};
  }
};

// Two probabilistic sequences: 10 log10 of (mu . q) / (q . AF), mu the row's
// mutated distribution and q column j's probabilities.
struct PairScores {
  const double* s1;
  const double* s2;
  int nrdims;
  const double* denom;  // q . AF of each column, index j
  double mu[2][MAXMUTDIM] = {};  // by the row's parity
  struct Row {
    const double* mu;
    const double* s2;
    const double* denom;
    int nrdims;
    double operator()(long j) const {
      const double* q = s2 + static_cast<long>(nrdims) * (j - 1);
      double num = 0;
      for (int k = 0; k < nrdims; k++) num += mu[k] * q[k];
      return 10 * std::log10(num / denom[j]);
    }
  };
  Row row(long i) {
    double* m = mu[i & 1];
    MuCalc(s1 + static_cast<long>(nrdims) * (i - 1), state.M, state.AF, nrdims, m);
    return Row{m, s2, denom, nrdims};
  }
};

// The first column j in from..ls2 of row S whose score reaches v.
inline long first_reaching(const double* S, long from, long ls2, double v) {
  for (long j = from; j <= ls2; j++)
    if (S[j] >= v) return j;
  return ls2 + 1;
}

// The recurrence over rows 1..ls1, with the borders and the acceptance rule of
// Mode. With MinLen, a cell is accepted as best only at row and column minlen
// or later, and no goal stops the pass. With lastcol, the last column's score
// of every row i = 0..ls1 is left in lastcol[i].
//
// Cells are accepted in row order, the first strictly better one winning, and
// a goal stops the pass at the first cell that reaches it. Both follow from
// each row's maximum, so the inner loops only keep that maximum and a row is
// examined again only when it brings a better cell.
//
// The row deletion u entering column j is max(t[j-1] + F, u[j-1] + I) with
// t[j-1] = max(X[j-1], u[j-1]), X being the best of the match and the column
// deletion; that is max(X[j-1] + F, u[j-1] + max(F, I)), which keeps one
// addition and one maximum on the chain that runs along a row. Rows go in
// pairs, row i+1 one column behind row i, so that the two rows' chains
// overlap; each row does the single row's operations in their order, so every
// cell is the same double either way.
template <int Mode, bool MinLen, class Scores>
double gotoh_pass(Scores& sc, long ls1, long ls2, double* __restrict S, double* __restrict coldel,
                  double* __restrict lastcol, int* Max1, int* Max2, double goal, long minlen) {
  const DayMatrixRec* dm = DM_of(state.DM);
  const double F = dm->FixedDel, I = dm->IncDel;
  const double G = F > I ? F : I;
  constexpr bool zero_border = Mode == Local || Mode == CFE;
  constexpr bool gap_column0 = Mode == Global || Mode == Shake || Mode == CFEright;
  constexpr bool best_anywhere = Mode == Local || Mode == Shake;
  constexpr bool best_at_edge = Mode == CFE || Mode == CFEright;
  coldel[0] = 0;
  S[0] = 0;
  for (long j = 1; j <= ls2; j++) {
    coldel[j] = MINUSINF;
    S[j] = zero_border ? 0 : S[j - 1] + (j == 1 ? F : I);
  }
  if (lastcol != nullptr) lastcol[0] = S[ls2];
  double MaxScore = MINUSINF;
  double result = 0;

  // The bookkeeping after row i, whose scores are row[1..ls2] and whose best
  // is rowmax; true when the pass ends here with result.
  auto finish_row = [&](long i, const double* row, double rowmax) {
    const int r = static_cast<int>(i);
    if (lastcol != nullptr) lastcol[i] = row[ls2];
    if constexpr (best_anywhere && !MinLen) {
      if (rowmax >= goal) {
        long j = first_reaching(row, 1, ls2, goal);
        *Max1 = r;
        *Max2 = static_cast<int>(j);
        totcells += static_cast<double>(j);
        result = row[j];
        return true;
      }
      if (rowmax > MaxScore) {
        MaxScore = rowmax;
        *Max1 = r;
        *Max2 = static_cast<int>(first_reaching(row, 1, ls2, rowmax));
      }
    }
    if constexpr (best_anywhere && MinLen) {
      if (i >= minlen) {
        for (long j = minlen > 1 ? minlen : 1; j <= ls2; j++) {
          if (row[j] > MaxScore) {
            MaxScore = row[j];
            *Max1 = r;
            *Max2 = static_cast<int>(j);
          }
        }
      }
    }
    totcells += static_cast<double>(ls2);
    if constexpr (best_at_edge) {
      if (row[ls2] > MaxScore) {
        *Max1 = r;
        *Max2 = static_cast<int>(ls2);
        if (row[ls2] >= goal) {
          result = row[ls2];
          return true;
        }
        MaxScore = row[ls2];
      }
    }
    return false;
  };
  // The column-0 border of row i.
  auto border = [&](long i) {
    coldel[0] += i == 1 ? F : I;
    return gap_column0 ? coldel[0] : 0.0;
  };

  std::vector<double> row_buf(static_cast<size_t>(ls2 + 1));
  double* const rowA = row_buf.data();  // the first row of a pair
  long i = 1;
  while (i <= ls1) {
    poll_interrupt();
    if (i < ls1 && ls2 >= 1) {
      // Row i (a) at column k and row i+1 (b) at column k-1 in one step: the
      // two rows' chains are independent, so their latencies overlap.
      const auto sa = sc.row(i);
      const auto sb = sc.row(i + 1);
      double Sj1a = S[0];
      const double S0a = border(i), S0b = border(i + 1);
      double ua = MINUSINF, Xpa = S0a, maxA = MINUSINF;
      double ub = MINUSINF, Xpb = S0b, maxB = MINUSINF, diagb = S0a;
      double tA = 0, cdA = 0;  // row a's cell above row b's next cell
      for (long k = 1; k <= ls2; k++) {
        double t2 = S[k];
        double cd = dmax(t2 + F, coldel[k] + I);
        ua = dmax(Xpa + F, ua + G);
        double X = dmax(cd, Sj1a + sa(k));
        if constexpr (Mode == Local) X = clamp0(X);
        double t = dmax(X, ua);
        if constexpr (best_anywhere) {
          maxA = dmax(maxA, t);
          rowA[k] = t;
        }
        Sj1a = t2;
        Xpa = X;
        if (k > 1) {
          double cdb = dmax(tA + F, cdA + I);
          ub = dmax(Xpb + F, ub + G);
          double Xb = dmax(cdb, diagb + sb(k - 1));
          if constexpr (Mode == Local) Xb = clamp0(Xb);
          double tb = dmax(Xb, ub);
          if constexpr (best_anywhere) maxB = dmax(maxB, tb);
          S[k - 1] = tb;
          coldel[k - 1] = cdb;
          diagb = tA;
          Xpb = Xb;
        }
        tA = t;
        cdA = cd;
      }
      double cdb = dmax(tA + F, cdA + I);
      ub = dmax(Xpb + F, ub + G);
      double Xb = dmax(cdb, diagb + sb(ls2));
      if constexpr (Mode == Local) Xb = clamp0(Xb);
      double tb = dmax(Xb, ub);
      maxB = dmax(maxB, tb);
      S[ls2] = tb;
      coldel[ls2] = cdb;
      S[0] = S0b;
      rowA[ls2] = tA;  // the last column of row i (its other columns are kept only when needed)
      if (finish_row(i, rowA, maxA)) return result;
      if (finish_row(i + 1, S, maxB)) return result;
      i += 2;
      continue;
    }
    const auto scores = sc.row(i);
    double Sj1 = S[0];  // the diagonal predecessor of column 1
    S[0] = border(i);
    double u = MINUSINF, Xprev = S[0], rowmax = MINUSINF;
    for (long j = 1; j <= ls2; j++) {
      double t2 = S[j];
      double cd = dmax(t2 + F, coldel[j] + I);
      coldel[j] = cd;
      u = dmax(Xprev + F, u + G);
      double X = dmax(cd, Sj1 + scores(j));
      if constexpr (Mode == Local) X = clamp0(X);
      double t = dmax(X, u);
      rowmax = dmax(rowmax, t);
      S[j] = t;
      Sj1 = t2;
      Xprev = X;
    }
    if (finish_row(i, S, rowmax)) return result;
    i++;
  }
  if constexpr (best_at_edge) {
    // Along the last row only a strictly greater score displaces the winner
    // of the last column.
    for (long j = 1; j <= ls2; j++) {
      if (S[j] > MaxScore) {
        *Max1 = static_cast<int>(ls1);
        *Max2 = static_cast<int>(j);
        MaxScore = S[j];
      }
    }
  }
  if constexpr (Mode == Global) {
    *Max1 = static_cast<int>(ls1);
    *Max2 = static_cast<int>(ls2);
    return S[ls2];
  }
  return MaxScore;
}

template <bool MinLen, class Scores>
double pass_of_mode(int mode, Scores& sc, long ls1, long ls2, double* S, double* coldel, double* lastcol, int* Max1,
                    int* Max2, double goal, long minlen) {
  switch (mode) {
    case Local: return gotoh_pass<Local, MinLen>(sc, ls1, ls2, S, coldel, lastcol, Max1, Max2, goal, minlen);
    case Global: return gotoh_pass<Global, MinLen>(sc, ls1, ls2, S, coldel, lastcol, Max1, Max2, goal, minlen);
    case CFE: return gotoh_pass<CFE, MinLen>(sc, ls1, ls2, S, coldel, lastcol, Max1, Max2, goal, minlen);
    case Shake: return gotoh_pass<Shake, MinLen>(sc, ls1, ls2, S, coldel, lastcol, Max1, Max2, goal, minlen);
    case CFEright:
      return gotoh_pass<CFEright, MinLen>(sc, ls1, ls2, S, coldel, lastcol, Max1, Max2, goal, minlen);
    default: notimpl("DynProgScoreSS: invalid mode");
  }
}

// The rows of sequence 2 (index j for column j) and of a plain sequence 1
// (index i - 1 for row i): sequence 2 is checked first, whole.
struct MappedPair {
  std::vector<int> a1, a2;
  MappedPair(const char* s1, long ls1, const char* s2, long ls2) : a1(static_cast<size_t>(ls1)), a2(static_cast<size_t>(ls2 + 1)) {
    map_residues(s2, ls2, a2.data() + 1);
    if (s1 != nullptr) map_residues(s1, ls1, a1.data());
  }
};

// The general pass over plain sequences, or a probabilistic s1 (plain false).
double general_pass(bool plain, SeqCont s1, long ls1, SeqCont s2, long ls2, int* Max1, int* Max2, int mode,
                    double goal, double* S, double* coldel, double* lastcol, bool minlen_rule, long minlen) {
  DayMatrixRec* dm = DM_of(state.DM);
  MappedPair mapped(plain ? s1.ds : nullptr, ls1, s2.ds, ls2);
  auto run = [&](auto& sc) {
    if (minlen_rule) return pass_of_mode<true>(mode, sc, ls1, ls2, S, coldel, lastcol, Max1, Max2, goal, minlen);
    return pass_of_mode<false>(mode, sc, ls1, ls2, S, coldel, lastcol, Max1, Max2, goal, minlen);
  };
  if (!plain) {
    ProfileScores sc{s1.ps, mapped.a2.data(), state.NrDims};
    return run(sc);
  }
  if (state.NoSelf != 0) {
    PlainScores<true> sc{dm->Simi(), dm->dim, mapped.a1.data(), mapped.a2.data(), s1.ds, s2.ds, ls2};
    return run(sc);
  }
  PlainScores<false> sc{dm->Simi(), dm->dim, mapped.a1.data(), mapped.a2.data(), s1.ds, s2.ds, ls2};
  return run(sc);
}

}  // namespace

AlignState& Align() { return state; }

int ResidueRow(char c) {
  if (c == '_') userror("underscores cannot be used in sequence alignment");
  return MapSymbol(static_cast<unsigned char>(c), state.DM);
}

AlignScope::AlignScope(ALGEB dm) : saved_(state) {
  state = AlignState{};
  state.DM = dm;
}

AlignScope::~AlignScope() { state = saved_; }

DPRows AlignRows() {
  module_rows.ensure();
  return DPRows{module_rows.S.data(), module_rows.coldel.data()};
}

double DynProgScoreSS(SeqCont s1, long ls1, SeqCont s2, long ls2, int* Max1, int* Max2, int mode, double goal) {
  if (mode == Local && state.NoSelf == 0 && state.ProbSeqCnt == 0) {
    if (state.JustScoreByte == 1) return DynProgScoreSS_Local_Byte(s1.ds, ls1, s2.ds, ls2);
    if (state.JustScoreShort == 1) return DynProgScoreSS_Local_Short(s1.ds, ls1, s2.ds, ls2);
    if (state.JustScoreFloat == 1) return DynProgScoreSS_Local_Float(s1.ds, ls1, s2.ds, ls2, goal);
    return DynProgScoreSS_Local(s1.ds, ls1, s2.ds, ls2, Max1, Max2, Local, goal);
  }
  if (state.ProbSeqCnt == 2) return DynProgScoreSS_PrVsPr(s1.ps, ls1, s2.ps, ls2, Max1, Max2, mode, goal);
  DPRows r = AlignRows();
  return general_pass(state.ProbSeqCnt == 0, s1, ls1, s2, ls2, Max1, Max2, mode, goal, r.S, r.coldel, nullptr,
                      false, 0);
}

double GlobalLastColumn(const char* s1, long ls1, const char* s2, long ls2, double* lastcol) {
  DPRows r = AlignRows();
  int Max1 = 0, Max2 = 0;
  return general_pass(true, SeqCont{s1}, ls1, SeqCont{s2}, ls2, &Max1, &Max2, Global, MAXDOUBLE, r.S, r.coldel,
                      lastcol, false, 0);
}

double DynProgScoreSS_PrVsPr(const double* s1, long ls1, const double* s2, long ls2, int* Max1, int* Max2, int mode,
                             double goal) {
  int nd = state.NrDims;
  std::vector<double> denom(static_cast<size_t>(ls2 + 1));
  for (long j = 1; j <= ls2; j++) {
    const double* q = s2 + static_cast<long>(nd) * (j - 1);
    double d = 0;
    for (int k = 0; k < nd; k++) d += q[k] * state.AF[k];
    denom[static_cast<size_t>(j)] = d;
  }
  PairScores sc{s1, s2, nd, denom.data()};
  DPRows r = AlignRows();
  return pass_of_mode<false>(mode, sc, ls1, ls2, r.S, r.coldel, nullptr, Max1, Max2, goal, 0);
}

double DynProgScoreShake(const char* s1, long ls1, const char* s2, long ls2, int* Max1, int* Max2, long minlen) {
  if (minlen > 0 && (ls2 < minlen || ls1 < minlen)) userror("MinLength too large");
  std::vector<double> S(static_cast<size_t>(ls2 + 1)), coldel(static_cast<size_t>(ls2 + 1));
  return general_pass(true, SeqCont{s1}, ls1, SeqCont{s2}, ls2, Max1, Max2, Shake, MAXDOUBLE, S.data(), coldel.data(),
                      nullptr, true, minlen);
}

void MuCalc(const double* v, const double* mut, const double* natfreq, int dim, double* mu) {
  double tmp[MAXMUTDIM];
  double dp = 0;
  for (int k = 0; k < dim; k++) {
    tmp[k] = natfreq[k] * v[k];
    dp += tmp[k];
  }
  for (int i = 0; i < dim; i++) {
    double s = 0;
    for (int k = 0; k < dim; k++) s += mut[i * dim + k] * tmp[k];
    mu[i] = s / dp;
  }
}

void ProbScore(const double* v, const double* mut, const double* natfreq, int dim, double* score) {
  MuCalc(v, mut, natfreq, dim, score);
  for (int i = 0; i < dim; i++) score[i] = 10 * std::log10(score[i] / natfreq[i]);
}

namespace {

// The element k (1-based) of a LIST of two, converted to a LISTNUM in place
// when it is a list of numbers.
ALGEB packed_element(ALGEB list, long k) {
  ALGEB& e = S(S(list, 1), k);
  if (is_kind(e, LIST)) {
    ALGEB p = math::LISTtoLISTNUM(e);
    if (is_kind(p, LISTNUM)) e = p;
  }
  return e;
}

}  // namespace

ALGEB DynProgRowSpecial(ALGEB t) {
  if (LENGTH(t) != 8) userror("invalid number of arguments");
  ALGEB rj = S(t, 1), rj1 = S(t, 2), iSeq2 = S(t, 3), sco = S(t, 4);
  if (!is_kind(rj, LIST) || LENGTH(S(rj, 1)) != 3) userror("invalid rj argument");
  if (!is_kind(rj1, LIST) || LENGTH(S(rj1, 1)) != 3) userror("invalid rj1 argument");
  ALGEB osco = packed_element(rj, 1), odel = packed_element(rj, 2);
  ALGEB nsco = packed_element(rj1, 1), ndel = packed_element(rj1, 2);
  if (!is_kind(ndel, LISTNUM)) userror("rj1[2] not a LISTNUM");
  if (!is_kind(odel, LISTNUM)) userror("rj[2] not a LISTNUM");
  if (!is_kind(nsco, LISTNUM)) userror("rj1[1] not a LISTNUM");
  if (!is_kind(osco, LISTNUM)) userror("rj[1] not a LISTNUM");
  long n = LISTNUMLEN(ndel);
  if (LISTNUMLEN(odel) != n || LISTNUMLEN(nsco) != n || LISTNUMLEN(osco) != n) userror("non-matching lengths");
  if (!is_kind(iSeq2, LIST) || LENGTH(S(iSeq2, 1)) - 1 != n) userror("iSeq2 with wrong length");
  if (!is_kind(sco, LISTNUM)) userror("invalid sco");
  double C0 = DBL(S(t, 5)), C1 = DBL(S(t, 6)), minscore = DBL(S(t, 7));
  if (n == 0) return null;
  // The new row is computed aside and written at the end: the new vectors
  // may be the very objects of the old ones (rj1 := rj).
  std::vector<double> os(LISTNUMdata(osco), LISTNUMdata(osco) + n), od(LISTNUMdata(odel), LISTNUMdata(odel) + n);
  std::vector<double> ns(static_cast<size_t>(n)), nd(static_cast<size_t>(n));
  const double* scores = LISTNUMdata(sco);
  long nscores = LISTNUMLEN(sco);
  ALGEB idx = S(iSeq2, 1);
  nd[0] = ns[0] = dmax(od[0] + C1, os[0] + C0);
  for (long i = 1; i < n; i++) {
    size_t u = static_cast<size_t>(i);
    nd[u] = dmax(dmax(os[u] + C0, ns[u - 1] + C0), dmax(od[u] + C1, nd[u - 1] + C1));
    ALGEB e = S(idx, i + 1);
    if (!numeric(e)) userror("invalid entry in iSeq2");
    long k = intvalue(e);
    if (k < 1 || k > nscores) userror("invalid entry in iSeq2");
    ns[u] = dmax(minscore, dmax(nd[u], os[u - 1] + scores[k - 1]));
  }
  std::copy(nd.begin(), nd.end(), LISTNUMdata(ndel));
  std::copy(ns.begin(), ns.end(), LISTNUMdata(nsco));
  return null;
}

}  // namespace seq
