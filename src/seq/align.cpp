// Alignment entry points: DynProgScore with its modifiers, probabilistic
// sequences, the reverse pass and the Shake iteration; DynProgStrings with
// the linear-space traceback, the gap shift and the rescoring.
#include "align.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/printer.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "math/matrix.h"
#include "seq/codon_align.h"
#include "seq/convex_align.h"
#include "seq/dayhoff.h"
#include "seq/dynprog.h"
#include "seq/records.h"

namespace seq {

using namespace kernel;

namespace {

constexpr const char* kBadMatch = "incomplete or incorrect Match information";
constexpr long MAXSTRETCH = MAXSEQLEN - 1;  // the longest stretch DynProgStrings takes

// x is the term head(...) for a head NAME spelled head.
bool is_term(ALGEB x, const char* head) {
  return is_kind(x, FUNCTION) && is_kind(S(x, 1), NAME) && std::strcmp(NAMECHARS(S(x, 1)), head) == 0;
}

// A codon matrix: 64 rows mapped by CodonToCInt.
bool is_codon_matrix(const DayMatrixRec* dm) {
  ALGEB m = dm->Mapping;
  if (dm->dim != 64 || m == nullptr || IMMINT(m)) return false;
  if (ID(m) == NAME) return std::strcmp(NAMECHARS(m), "CodonToCInt") == 0;
  return ID(m) == TEXT && TEXTLEN(m) == 11 && std::memcmp(TEXTCHARS(m), "CodonToCInt", 11) == 0;
}

// Whether the matrix goes to the arbitrary gap-cost alignment. A codon
// matrix with a gap-cost procedure is refused instead: its Mapping reads
// three bases at a time, and the codon passes would find its gaps free
// (FixedDel and IncDel are 0 beside a procedure).
bool convex_route(const DayMatrixRec* dm) {
  if (!HasDelCost(dm)) return false;
  if (is_codon_matrix(dm)) userror("invalid Dayhoff matrix for codon alignment");
  return true;
}

ALGEB range(long from, long to) { return New3(RANGE, Newint(from), Newint(to)); }

ALGEB score_list(double sim) { return New2(LIST, New2(EXPSEQ, NewNumber(sim))); }

ALGEB result_list(double sim, long from1, long to1, long from2, long to2) {
  ALGEB r1 = range(from1, to1), r2 = range(from2, to2);
  return New2(LIST, New4(EXPSEQ, NewNumber(sim), r1, r2));
}

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// ---- reversal ---------------------------------------------------------------

// Reversed copies of a[0..na) and b[0..nb). Plain sequences keep their
// address identity, so NoSelf still recognises a residue facing itself: when
// the two spans overlap or touch, one buffer holds their union reversed and
// both copies point into it.
struct ReversedPair {
  std::vector<char> chars1, chars2;
  std::vector<double> rows1, rows2;
  SeqCont r1{nullptr}, r2{nullptr};
};

void reverse_chars(const char* s, long n, std::vector<char>& buf) {
  buf.resize(static_cast<size_t>(n));
  for (long k = 0; k < n; k++) buf[static_cast<size_t>(k)] = s[n - 1 - k];
}

void reverse_rows(const double* s, long n, int nd, std::vector<double>& buf) {
  buf.resize(static_cast<size_t>(n * nd));
  for (long k = 0; k < n; k++)
    std::memcpy(&buf[static_cast<size_t>(k * nd)], s + (n - 1 - k) * nd, sizeof(double) * static_cast<size_t>(nd));
}

void reverse_plain_pair(const char* a, long na, const char* b, long nb, std::vector<char>& buf1,
                        std::vector<char>& buf2, const char*& r1, const char*& r2) {
  uintptr_t a0 = addr(a), a1 = a0 + static_cast<uintptr_t>(na), b0 = addr(b), b1 = b0 + static_cast<uintptr_t>(nb);
  if (a1 >= b0 && b1 >= a0) {
    const char* lo = a0 < b0 ? a : b;
    uintptr_t hi = a1 > b1 ? a1 : b1;
    long n = static_cast<long>(hi - addr(lo));
    reverse_chars(lo, n, buf1);
    // Position k of the union reversed holds lo[n - 1 - k]: a span ending at
    // e starts, reversed, at hi - e.
    r1 = buf1.data() + (hi - a1);
    r2 = buf1.data() + (hi - b1);
    return;
  }
  reverse_chars(a, na, buf1);
  reverse_chars(b, nb, buf2);
  r1 = buf1.data();
  r2 = buf2.data();
}

void reverse_prefixes(SeqCont a, long na, SeqCont b, long nb, ReversedPair& r) {
  const AlignState& st = Align();
  if (st.ProbSeqCnt == 0) {
    reverse_plain_pair(a.ds, na, b.ds, nb, r.chars1, r.chars2, r.r1.ds, r.r2.ds);
    return;
  }
  reverse_rows(a.ps, na, st.NrDims, r.rows1);
  r.r1.ps = r.rows1.data();
  if (st.ProbSeqCnt == 2) {
    reverse_rows(b.ps, nb, st.NrDims, r.rows2);
    r.r2.ps = r.rows2.data();
  } else {
    reverse_chars(b.ds, nb, r.chars2);
    r.r2.ds = r.chars2.data();
  }
}

// ---- DynProgScore's arguments -----------------------------------------------------

// One sequence as aligned: characters, or NrDims probabilities per position.
struct SeqArg {
  const char* chars = nullptr;
  std::vector<double> prob;
  long len = 0;
  bool isprob = false;
  SeqCont cont() const {
    SeqCont c;
    if (isprob) c.ps = prob.data();
    else c.ds = chars;
    return c;
  }
  SeqCont from(long pos) const {  // the sequence from position pos (0-based)
    SeqCont c;
    if (isprob) c.ps = prob.data() + pos * Align().NrDims;
    else c.ds = chars + pos;
    return c;
  }
};

bool starts_with_entry(ALGEB x) {
  if (ID(x) == NAME) return NAMECHARS(x)[0] == '<';
  return ID(x) == TEXT && TEXTLEN(x) > 0 && TEXTCHARS(x)[0] == '<';
}

void read_probseq(ALGEB x, int nd, SeqArg& out) {
  constexpr const char* kDims = "nr of dimensions of ProbSeq and DM do not agree";
  ALGEB P = LENGTH(x) == 3 ? S(x, 2) : nullptr;
  if (!is_kind(P, LIST)) userror(kDims);
  ALGEB rows = S(P, 1);
  long n = LENGTH(rows) - 1;
  for (long r = 1; r <= n; r++) {
    ALGEB row = S(rows, r);
    if (!is_kind(row, LISTNUM) || LISTNUMLEN(row) != nd) userror(kDims);
  }
  out.prob.resize(static_cast<size_t>(n * nd));
  for (long r = 1; r <= n; r++) {
    const double* p = LISTNUMdata(S(rows, r));
    double sum = 0;
    bool valid = true;
    for (int k = 0; k < nd; k++) {
      valid = valid && p[k] >= 0;
      sum += p[k];
    }
    // A row that is not a distribution would give undefined scores.
    if (!valid || !(sum > 0) || !std::isfinite(sum)) userror("invalid probabilities in ProbSeq");
    std::memcpy(&out.prob[static_cast<size_t>((r - 1) * nd)], p, sizeof(double) * static_cast<size_t>(nd));
  }
  out.len = n;
  out.isprob = true;
}

void read_sequence(ALGEB x, int nd, SeqArg& out) {
  if (is_term(x, "ProbSeq")) {
    read_probseq(x, nd, out);
    return;
  }
  ALGEB v = x;
  if (ID(x) == FUNCTION || starts_with_entry(x)) {
    v = interp::UnaryPolymorphic(naminstall("Sequence"), x);
    if (v == nullptr) userror2(x, "has no Sequence method");
  }
  out.chars = interp::toCharptr(v);
  out.len = interp::charlen(v);
}

// The modifiers, tried against the keywords in this order.
enum Keyword { KLocal, KGlobal, KCFE, KShake, KJustScore, KNoSelf, KJustScoreFloat, KJustScoreShort, KJustScoreByte,
               KMinLength, KShakeN, NKEYWORDS };
constexpr const char* kKeywords[NKEYWORDS] = {"Local",  "Global",         "CFE",            "Shake",
                                              "JustScore", "NoSelf",      "JustScoreFloat", "JustScoreShort",
                                              "JustScoreByte", "MinLength", "Shake"};

struct Modifiers {
  int mode = 0;
  bool justscore = false;
  long minlen = 0;
};

// The first keyword from `first` that x (a name exactly, a string as a
// beginning of it) matches, or NKEYWORDS.
int keyword_of(ALGEB x, int first, int last) {
  for (int k = first; k <= last; k++)
    if (interp::matches_keyword(x, kKeywords[k])) return k;
  return NKEYWORDS;
}

void apply_modifier(ALGEB x, Modifiers& mods) {
  constexpr const char* kNotString = "modifier must be a string";
  if (is_kind(x, FUNCTION)) {
    ALGEB head = S(x, 1);
    int k = IMMINT(head) ? NKEYWORDS : keyword_of(head, KMinLength, KShakeN);
    if (k == NKEYWORDS || LENGTH(x) != 3 || !integer(S(x, 2))) userror(kNotString);
    long n = intvalue(S(x, 2));
    if (n <= 0) userror("invalid MinLength value");
    mods.minlen = n;
    if (k == KShakeN) mods.mode = Shake;
    return;
  }
  if (!is_kind(x, NAME) && !is_kind(x, TEXT)) userror(kNotString);
  int k = keyword_of(x, KLocal, KJustScoreByte);
  AlignState& st = Align();
  switch (k) {
    case KLocal: case KGlobal: case KCFE: case KShake:
      if (mods.mode != 0) break;
      mods.mode = k - KLocal + Local;
      return;
    case KJustScore: mods.justscore = true; return;
    case KNoSelf: st.NoSelf = 1; return;
    case KJustScoreFloat: st.JustScoreFloat = 1; return;
    case KJustScoreShort: st.JustScoreShort = 1; return;
    case KJustScoreByte: st.JustScoreByte = 1; return;
    default: break;
  }
  userror2(x, "is an invalid or inconsistent modifier");
}

Modifiers read_modifiers(ALGEB t) {
  Modifiers mods;
  if (LENGTH(t) == 5) {
    ALGEB m = S(t, 4);
    if (is_kind(m, SET)) {
      ALGEB elems = S(m, 1);
      for (long k = 1; k < LENGTH(elems); k++) apply_modifier(S(elems, k), mods);
    } else {
      apply_modifier(m, mods);
    }
  }
  if (mods.mode == 0) mods.mode = Local;
  return mods;
}

// NrDims: the rows of the matrix's logPAM1 (-1 without one), which must give
// the matrix's dimension (or 20 for a 21-row peptide matrix).
int rate_dimensions(const DayMatrixRec* dm) {
  ALGEB lp = dm->logPAM1;
  long n = is_kind(lp, LIST) ? LENGTH(S(lp, 1)) - 1 : -1;
  if (n != dm->dim && !(n == 20 && dm->dim == 21)) userror("logPAM1 and DM dimensions do not agree:");
  return static_cast<int>(n);
}

// The mutation matrix M = exp(PamNumber logPAM1) and the natural frequencies
// AF of probabilistic sequences.
struct ProbSetup {
  std::vector<double> M, AF;
  ProbSetup(const DayMatrixRec* dm, int nd) {
    size_t n2 = static_cast<size_t>(nd * nd);
    std::vector<double> x(n2), work1(n2), work2(n2);
    M.resize(n2);
    AF.resize(static_cast<size_t>(nd));
    math::ListToArray(dm->logPAM1, x.data(), nd, nd);
    for (double& v : x) v *= dm->PamNumber;
    math::mexp(x.data(), work1.data(), work2.data(), M.data(), nd);
    double sum = 0;
    for (int i = 0; i < nd; i++) {
      AF[static_cast<size_t>(i)] = M[static_cast<size_t>(i * nd)] / M[static_cast<size_t>(i)];
      sum += AF[static_cast<size_t>(i)];
    }
    for (double& f : AF) f /= sum;
  }
};

// ---- the passes of DynProgScore --------------------------------------------

struct Pair2 {
  SeqArg* s1;
  SeqArg* s2;
  bool swapped;
  // [sim, r1, r2] with the ranges in the order of the arguments.
  ALGEB result(double sim, long f1, long t1, long f2, long t2) const {
    return swapped ? result_list(sim, f2, t2, f1, t1) : result_list(sim, f1, t1, f2, t2);
  }
};

ALGEB shake_iteration(const Pair2& p, double Score2, int Max1, int Max2, int Min1, int Min2) {
  const SeqArg& a = *p.s1;
  const SeqArg& b = *p.s2;
  double prev = Score2;
  long b1 = Max1 + 1 - Min1, b2 = Max2 + 1 - Min2, e1 = Max1, e2 = Max2;
  for (;;) {
    int m1 = 0, m2 = 0;
    double ScoreF = DynProgScoreSS(a.from(b1 - 1), a.len + 1 - b1, b.from(b2 - 1), b.len + 1 - b2, &m1, &m2, Shake,
                                   MAXDOUBLE);
    if (ScoreF - prev < 1e-10) return p.result(ScoreF, b1, e1, b2, e2);
    e1 = b1 - 1 + m1;
    e2 = b2 - 1 + m2;
    ReversedPair rev;
    reverse_prefixes(a.cont(), e1, b.cont(), e2, rev);
    int n1 = 0, n2 = 0;
    double back = DynProgScoreSS(rev.r1, e1, rev.r2, e2, &n1, &n2, Shake, MAXDOUBLE);
    if (back - ScoreF < 1e-10) return p.result(ScoreF, b1, e1, b2, e2);
    prev = back;
    b1 = e1 + 1 - n1;
    b2 = e2 + 1 - n2;
  }
}

ALGEB aligned_stretches(const Pair2& p, int mode, bool justscore) {
  const SeqArg& a = *p.s1;
  const SeqArg& b = *p.s2;
  const AlignState& st = Align();
  int Max1 = 0, Max2 = 0;
  double Score = DynProgScoreSS(a.cont(), a.len, b.cont(), b.len, &Max1, &Max2, mode, MAXDOUBLE);
  if (justscore || st.JustScoreByte != 0 || st.JustScoreShort != 0 || st.JustScoreFloat != 0) return score_list(Score);
  if (mode == Global) return p.result(Score, 1, Max1, 1, Max2);
  if (mode == Local && Score <= 0) return result_list(0, 1, 0, 1, 0);

  // The start: the best alignment of the reversed prefixes that starts at the
  // end cell.
  ReversedPair rev;
  reverse_prefixes(a.cont(), Max1, b.cont(), Max2, rev);
  int rmode = mode == CFE ? CFEright : mode;
  double goal = mode == Shake ? MAXDOUBLE : Score;
  int Min1 = 0, Min2 = 0;
  double Score2 = DynProgScoreSS(rev.r1, Max1, rev.r2, Max2, &Min1, &Min2, rmode, goal);
  if (Score2 - Score < -3e-9) userror("the reverse pass did not reach the score of the forward pass");
  if (mode != Shake || Score2 == Score) return p.result(Score2, Max1 + 1 - Min1, Max1, Max2 + 1 - Min2, Max2);
  return shake_iteration(p, Score2, Max1, Max2, Min1, Min2);
}

}  // namespace

ALGEB DynProgScore(ALGEB t) {
  long nargs = LENGTH(t) - 1;
  constexpr const char* kInvalid = "invalid arguments for DynProgScore";
  if (nargs < 3 || nargs > 4) userror(kInvalid);
  ALGEB seq1 = S(t, 1), seq2 = S(t, 2), dmx = S(t, 3);
  auto sequence_kind = [](ALGEB x) { return is_kind(x, NAME) || is_kind(x, TEXT) || is_kind(x, FUNCTION); };
  if (!sequence_kind(seq1) || !sequence_kind(seq2) || !is_kind(dmx, DAYMATRIX)) userror(kInvalid);
  if (nargs == 4 && !sequence_kind(S(t, 4)) && !is_kind(S(t, 4), SET)) userror(kInvalid);

  AlignScope scope(dmx);
  AlignState& st = Align();
  const DayMatrixRec* dm = DM_of(dmx);
  st.NrDims = rate_dimensions(dm);

  SeqArg arg1, arg2;
  read_sequence(seq1, st.NrDims, arg1);
  read_sequence(seq2, st.NrDims, arg2);
  st.ProbSeqCnt = (arg1.isprob ? 1 : 0) + (arg2.isprob ? 1 : 0);
  if (arg1.len > MAXSEQLEN) userror("sequence 1 is too long");
  if (arg2.len > MAXSEQLEN) userror("sequence 2 is too long");
  // A single probabilistic sequence is always sequence 1.
  bool swapped = !arg1.isprob && arg2.isprob;
  Pair2 pair{swapped ? &arg2 : &arg1, swapped ? &arg1 : &arg2, swapped};
  long l1 = pair.s1->len, l2 = pair.s2->len;

  Modifiers mods = read_modifiers(t);
  bool justscore = mods.justscore || st.JustScoreByte != 0 || st.JustScoreShort != 0 || st.JustScoreFloat != 0;
  if (l1 == 0 || l2 == 0) {
    bool anchored = mods.mode == Global || mods.mode == Shake;
    double sim = anchored ? DeletionCost(l1 + l2, dmx) : 0;
    if (justscore) return score_list(sim);
    if (!anchored) return result_list(0, 1, 0, 1, 0);
    return pair.result(sim, 1, l1, 1, l2);
  }

  std::unique_ptr<ProbSetup> prob;
  if (st.ProbSeqCnt > 0) {
    if (st.NoSelf != 0) {
      FlushUnit(out_unit());
      std::fputs("warning: NoSelf is ignored for ProbSeqs\n", stderr);
      st.NoSelf = 0;
    }
    prob = std::make_unique<ProbSetup>(dm, st.NrDims);
    st.M = prob->M.data();
    st.AF = prob->AF.data();
  }
  if (convex_route(dm)) {
    if (st.ProbSeqCnt > 0) userror("ProbSeq for DelCost not implemented");
    return DynProgScore_Convex(arg1.chars, l1, arg2.chars, l2, dmx, mods.mode, mods.minlen, justscore);
  }
  if (mods.minlen > 0) {
    if (st.ProbSeqCnt > 0) userror("MinLength not impl for ProbSeq.");
    if (mods.mode == Shake) {
      int Max1 = 0, Max2 = 0;
      double sim = DynProgScoreShake(arg1.chars, l1, arg2.chars, l2, &Max1, &Max2, mods.minlen);
      return result_list(sim, 1, Max1, 1, Max2);
    }
    if (mods.mode == Local)
      return interp::evalsysf("DynProgScore_MinLength", New5(EXPSEQ, seq1, seq2, dmx, Newint(mods.minlen)));
    userror("invalid combination of modes");
  }
  if (is_codon_matrix(dm)) {
    if (st.ProbSeqCnt > 0) userror("ProbSeq for Codon not implemented yet");
    return CodonDynProgScore(arg1.chars, l1, arg2.chars, l2, dmx, mods.mode, justscore);
  }
  return aligned_stretches(pair, mods.mode, mods.justscore);
}

// ---- SprMatR ------------------------------------------------------------------

namespace {

double pair_score(const DayMatrixRec* dm, ALGEB dmx, char a, char b) {
  int ra = MapSymbol(static_cast<unsigned char>(a), dmx), rb = MapSymbol(static_cast<unsigned char>(b), dmx);
  return DM_of(dmx)->Simi()[static_cast<long>(ra) * dm->dim + rb];
}

void fill(char* o, char c, long n) { std::memset(o, c, static_cast<size_t>(n)); }

// The first row (1-based) of s1 that the column deletion ending at (n, m) of
// the Global pass over s1[0..n) and s2[0..m) consumes. The pass's own choices
// down column m are replayed from that column's scores: a new deletion starts
// where opening one beats extending the running one (a tie keeps the older
// start), so the answer is the pass's to the bit.
long deletion_start(const char* s1, long n, const char* s2, long m, double F, double I) {
  if (m == 0) return 1;  // column 0 is one deletion from the first row
  std::vector<double> column(static_cast<size_t>(n + 1));
  GlobalLastColumn(s1, n, s2, m, column.data());
  double cd = MINUSINF;
  long from = 1;
  for (long i = 1; i <= n; i++) {
    double open = column[static_cast<size_t>(i - 1)] + F, extend = cd + I;
    if (open > extend) cd = open, from = i;
    else cd = extend;
  }
  return from;
}

}  // namespace

long SprMatR(const char* s1, long len1, const char* s2, long len2, double escore, char* o1, char* o2,
             double maxerr) {
  AlignState& st = Align();
  st.ProbSeqCnt = 0;
  ALGEB dmx = st.DM;
  const DayMatrixRec* dm = DM_of(dmx);
  const double F = dm->FixedDel, I = dm->IncDel;
  if (len1 < len2) {
    std::swap(s1, s2);
    std::swap(len1, len2);
    std::swap(o1, o2);
  }
  ASSERT(len2 >= 0);
  if (len2 == 0) {
    if (DeletionCost(len1, dmx) != escore) userror("score incompatible with aligned strings");
    std::memcpy(o1, s1, static_cast<size_t>(len1));
    fill(o2, '_', len1);
    return len1;
  }
  if (len1 == 1) {
    if (2 * F >= escore - maxerr) {
      o1[0] = s1[0], o1[1] = '_';
      o2[0] = '_', o2[1] = s2[0];
      return 2;
    }
    if ((s1 == s2 && st.NoSelf != 0) || escore > pair_score(dm, dmx, s1[0], s2[0]))
      userror("Alignment/Match has incorrect data");
    o1[0] = s1[0];
    o2[0] = s2[0];
    return 1;
  }
  if (s1 != s2 && len1 == len2) {
    double sum = 0;
    for (long k = 0; k < len1; k++) sum += pair_score(dm, dmx, s1[k], s2[k]);
    if (sum >= escore) {
      std::memcpy(o1, s1, static_cast<size_t>(len1));
      std::memcpy(o2, s2, static_cast<size_t>(len1));
      return len1;
    }
  }
  if (2 * F + static_cast<double>(len1 + len2 - 2) * I >= escore - maxerr) {
    std::memcpy(o1, s1, static_cast<size_t>(len1));
    fill(o1 + len1, '_', len2);
    fill(o2, '_', len1);
    std::memcpy(o2 + len1, s2, static_cast<size_t>(len2));
    return len1 + len2;
  }

  // Split s1 at half: the best crossing of the split row, from the last rows
  // of a forward pass over s1[0..half) and a backward pass over the rest. Only
  // the values at the crossing column survive the block: the rows are freed
  // before the recursion.
  const long half = len1 / 2;
  long M1 = len2 + 1;
  double maxs = -MAXDOUBLE;
  double before, after;  // the scores of the two sides at the crossing
  double del1, del2;     // the column deletions reaching the split from above and below
  long from1 = 0, from2 = 0;  // where they begin, in forward and in backward rows
  {
    std::vector<double> S1(static_cast<size_t>(len2 + 1)), coldel1(static_cast<size_t>(len2 + 1));
    int m1 = 0, m2 = 0;
    DynProgScoreSS(SeqCont{s1}, half, SeqCont{s2}, len2, &m1, &m2, Global, MAXDOUBLE);
    DPRows rows = AlignRows();
    std::copy(rows.S, rows.S + len2 + 1, S1.begin());
    std::copy(rows.coldel, rows.coldel + len2 + 1, coldel1.begin());
    std::vector<char> buf1, buf2;
    SeqCont r1, r2;
    reverse_plain_pair(s1 + half, len1 - half, s2, len2, buf1, buf2, r1.ds, r2.ds);
    DynProgScoreSS(r1, len1 - half, r2, len2, &m1, &m2, Global, MAXDOUBLE);
    const double* S = rows.S;
    const double* coldel = rows.coldel;
    for (long j = 0; j <= len2; j++) {
      size_t u = static_cast<size_t>(j);
      if (S1[u] + S[len2 - j] > maxs) maxs = S1[u] + S[len2 - j], M1 = j;
      // A column deletion crossing the split row is one gap, opened once.
      double crossing = coldel1[u] + coldel[len2 - j] - F + I;
      if (crossing > maxs) maxs = crossing, M1 = j;
    }
    size_t m = static_cast<size_t>(M1);
    before = S1[m];
    after = S[len2 - M1];
    del1 = coldel1[m];
    del2 = coldel[len2 - M1];
    if (before + after != maxs) {
      from1 = deletion_start(s1, half, s2, M1, F, I);
      from2 = deletion_start(r1.ds, len1 - half, r2.ds, len2 - M1, F, I);
    }
  }
  if (maxerr == 0 && maxs != escore) {
    kernel::SayOnStdout("DM->bits=%d, DM->FixedDel=%.18g, DM->IncDel=%.18g\nmaxerr=%.18g, maxs=%.18g, escore=%.18g\n",
                        dm->bits, F, I, maxerr, maxs, escore);
    userror("DynProgStrings could not reproduce the score of a part of the alignment");
  }
  if (frame_printlevel() > 0 && maxs < escore - maxerr) {
    char line[200];
    std::snprintf(line, sizeof line, "Warning: DynProgStrings could not reach score %.12g, reached %.12g instead\n",
                  escore, maxs);
    prpart(line);
  }
  if (before + after == maxs) {
    long na = SprMatR(s1, half, s2, M1, before, o1, o2, 0);
    long nb = SprMatR(s1 + half, len1 - half, s2 + M1, len2 - M1, after, o1 + na, o2 + na, 0);
    return na + nb;
  }
  // A column deletion crosses the split: rows a .. b-1 of s1 face gaps.
  long a = from1, b = len1 + 2 - from2;
  long na = SprMatR(s1, a - 1, s2, M1, del1 - F - static_cast<double>(half - a) * I, o1, o2, 0);
  long gap = b > a ? b - a : 0;
  std::memcpy(o1 + na, s1 + a - 1, static_cast<size_t>(gap));
  fill(o2 + na, '_', gap);
  long nb = SprMatR(s1 + b - 1, len1 + 1 - b, s2 + M1, len2 - M1, del2 - F - static_cast<double>(b - half - 2) * I,
                    o1 + na + gap, o2 + na + gap, 0);
  return na + gap + nb;
}

// ---- DynProgStrings -------------------------------------------------------------

namespace {

// Moves each run of gaps in a left while the residue before it scores the
// same against the residue facing the run's last gap: the gap keeps its length
// and the alignment its score. A move that would join the run to an earlier
// one (changing the gap count, hence the score) is not made, and under NoSelf
// neither is one that would set a residue against itself (src_a and src_b are
// the sequences of a and b).
void shift_gaps_left(char* a, const char* b, long n, const DayMatrixRec* dm, ALGEB dmx, const char* src_a,
                     const char* src_b, bool noself) {
  std::vector<long> before_b(static_cast<size_t>(n + 1), 0);  // residues of b before each column
  for (long c = 0; c < n; c++) before_b[static_cast<size_t>(c + 1)] = before_b[static_cast<size_t>(c)] + (b[c] != '_');
  long residues_a = 0;  // residues of a before column p
  long p = 0;
  while (p < n) {
    if (a[p] != '_') {
      residues_a++;
      p++;
      continue;
    }
    long q = p;
    while (q < n && a[q] == '_') q++;
    long next = q;
    long k = p - 1, index_a = residues_a - 1;
    while (k >= 0 && b[k] != '_' && (k == 0 || a[k - 1] != '_') &&
           !(noself && src_a + index_a == src_b + before_b[static_cast<size_t>(q - 1)]) &&
           pair_score(dm, dmx, a[k], b[k]) == pair_score(dm, dmx, a[k], b[q - 1])) {
      a[q - 1] = a[k];
      a[k] = '_';
      k--;
      q--;
      index_a--;
    }
    p = next;
  }
}

double rescore(const char* o1, const char* o2, long n, const DayMatrixRec* dm, ALGEB dmx) {
  double score = 0;
  for (long j = 0; j < n; j++) {
    if (o1[j] == '_') score += j > 0 && o1[j - 1] == '_' ? dm->IncDel : dm->FixedDel;
    else if (o2[j] == '_') score += j > 0 && o2[j - 1] == '_' ? dm->IncDel : dm->FixedDel;
    else score += pair_score(dm, dmx, o1[j], o2[j]);
  }
  return score;
}

// NoSelf from the modes of an Alignment (its seventh field).
long alignment_noself(ALGEB al) {
  if (LENGTH(al) < 9) return 0;
  ALGEB modes = S(al, 8);
  long count = 1;
  ALGEB* elems = &S(al, 8);
  if (is_kind(modes, SET)) {
    count = LENGTH(S(modes, 1)) - 1;
    elems = &S(S(modes, 1), 1);
  }
  long noself = 0;
  for (long k = 0; k < count; k++) {
    ALGEB e = elems[k];
    if (IMMINT(e) || (ID(e) != NAME && ID(e) != TEXT && ID(e) != FUNCTION)) userror("invalid mode in Alignment");
    if (ID(e) == NAME && std::strcmp(NAMECHARS(e), "NoSelf") == 0) noself = 1;
    if (ID(e) == TEXT && TEXTLEN(e) == 6 && std::memcmp(TEXTCHARS(e), "NoSelf", 6) == 0) noself = 1;
  }
  return noself;
}

}  // namespace

ALGEB DynProgStrings(ALGEB m, ALGEB dh, ALGEB al, bool noself) {
  const char *s1, *s2;
  long l1, l2;
  double Score;
  ALGEB dmx;
  long self;
  if (al != nullptr) {
    ASSERT(is_term(al, "Alignment"));
    if (LENGTH(al) < 8) userror("missing fields in Alignment");
    s1 = interp::toCharptr(S(al, 2));
    l1 = interp::charlen(S(al, 2));
    s2 = interp::toCharptr(S(al, 3));
    l2 = interp::charlen(S(al, 3));
    dmx = S(al, 5);
    if (!is_kind(dmx, DAYMATRIX)) userror("missing Dayhoff matrix in Alignment");
    Score = DBL(S(al, 4));
    self = alignment_noself(al);
    if (convex_route(DM_of(dmx))) return DynProgStrings_Convex(s1, l1, s2, l2, Score, dmx);
  } else {
    ASSERT(is_kind(m, MATCH) && is_kind(dh, DAYMATRIX));
    const MatchRec* mr = Match_of(m);
    if (mr->Length1 <= 0 || mr->Length2 <= 0 || std::fabs(mr->PamNumber - DM_of(dh)->PamNumber) > 0.5)
      userror(kBadMatch);
    ALGEB db = IniValue(ININDB);
    if (!is_kind(db, DNAFILE)) userror("DB incorrectly assigned");
    const DatabaseRec* rec = DB_of(db);
    if (!StretchValid(rec, mr->Offset1, mr->Length1) || !StretchValid(rec, mr->Offset2, mr->Length2))
      userror(kBadMatch);
    s1 = reinterpret_cast<const char*>(addr(rec->string) + static_cast<uintptr_t>(mr->Offset1));
    s2 = reinterpret_cast<const char*>(addr(rec->string) + static_cast<uintptr_t>(mr->Offset2));
    l1 = mr->Length1;
    l2 = mr->Length2;
    Score = mr->Sim;
    if (convex_route(DM_of(dh))) return DynProgStrings_Convex(s1, l1, s2, l2, Score, dh);
    dmx = dh;
    self = noself ? 1 : 0;
  }
  if (l1 > MAXSTRETCH || l2 > MAXSTRETCH) userror("Alignment too long to compute");
  const DayMatrixRec* dm = DM_of(dmx);
  if (is_codon_matrix(dm)) return BaseSprintMatch(s1, l1, s2, l2, dmx, Score);

  AlignScope scope(dmx);
  Align().NoSelf = self;
  std::string o1(static_cast<size_t>(l1 + l2), '\0'), o2(static_cast<size_t>(l1 + l2), '\0');
  long n = SprMatR(s1, l1, s2, l2, Score, o1.data(), o2.data(), 5e-5);
  shift_gaps_left(o1.data(), o2.data(), n, dm, dmx, s1, s2, self != 0);
  shift_gaps_left(o2.data(), o1.data(), n, dm, dmx, s2, s1, self != 0);
  double newscore = rescore(o1.data(), o2.data(), n, dm, dmx);
  if (newscore > Score + 1)
    userror2(NewNumber(newscore), "DynProgStrings finds a higher score, Alignment is probably erroneous");
  ALGEB a1 = NewTextOf(o1.data(), n);
  ALGEB a2 = NewTextOf(o2.data(), n);
  return New2(LIST, New4(EXPSEQ, NewNumber(newscore), a1, a2));
}

// ---- bindings ----------------------------------------------------------------------

namespace {

using interp::BuiltinArgs;

ALGEB bi_DynProgScore(BuiltinArgs& b) { return DynProgScore(b.t); }

ALGEB bi_DynProgRowSpecial(BuiltinArgs& b) { return DynProgRowSpecial(b.t); }

ALGEB bi_DynProgStrings(BuiltinArgs& b) {
  if (b.n == 1) {
    if (!is_term(b.a(1), "Alignment")) interp::wrong_type(b);
    return DynProgStrings(nullptr, nullptr, b.a(1), false);
  }
  if (b.n != 2 && b.n != 3) interp::wrong_count(b);
  if (!is_kind(b.a(1), MATCH) || !is_kind(b.a(2), DAYMATRIX)) interp::wrong_type(b);
  return DynProgStrings(b.a(1), b.a(2), nullptr, b.n == 3);
}

}  // namespace

void BindAlignBuiltins(interp::BindFn bind) {
  bind(85, bi_DynProgStrings, nullptr);
  bind(245, bi_DynProgRowSpecial, nullptr);
  bind(260, bi_DynProgScore, nullptr);
}

}  // namespace seq
