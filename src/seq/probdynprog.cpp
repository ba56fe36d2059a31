// Banded local alignment of probabilistic sequences, its extension to full
// length and the traceback into three printable lines; built-in 179.
#include "probdynprog.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <unordered_map>

#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/output.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "math/matrix.h"
#include "seq/alphabet.h"
#include "seq/scratch.h"

namespace seq {

using namespace kernel;

namespace {

constexpr double MinCost = -DBL_MAX * 1e-7;
constexpr const char* kAmino = "ARNDCQEGHILKMFPSTWYV";
constexpr const char* kAminoLower = "arndcqeghilkmfpstwyv";

// Trace codes: 0 a scored pair; fromR the start of a local alignment (and
// every cell never set); fromDash an unscored pair of the extension; -j a
// horizontal gap (positions of A against gaps) opened at column j; i a
// vertical gap opened at row i.
constexpr int32_t fromR = INT32_MIN;
constexpr int32_t fromDash = INT32_MIN + 1;

// The trace of the band: for each row i = 1..lb the codes of its band's
// columns, and the few cells set outside the bands (by the extension and the
// traceback) in a side map. Every other cell reads as fromR.
class BandTrace {
 public:
  BandTrace(long la, long lb, long w) : la_(la), lb_(lb), w_(w) {
    start_ = Scratch<long>(static_cast<size_t>(lb + 1));
    long cells = 0;
    for (long i = 1; i <= lb; i++) {
      start_[static_cast<size_t>(i - 1)] = cells;
      cells += std::max(0L, last(i) - first(i) + 1);
    }
    start_[static_cast<size_t>(lb)] = cells;
    codes_ = Scratch<int32_t>(static_cast<size_t>(cells), fromR);
  }

  // The band of row i: 2w columns around lrint(i la / lb), within 1..la.
  long centre(long i) const { return std::lrint(static_cast<double>(i) * static_cast<double>(la_) / static_cast<double>(lb_)); }
  long first(long i) const { return centre(i) > w_ ? centre(i) - w_ : 1; }
  long last(long i) const { return std::min(la_, centre(i) + w_ - 1); }

  // The codes of row i's band, column first(i) at index 0.
  int32_t* band(long i) { return codes_.data() + start_[static_cast<size_t>(i - 1)]; }

  int32_t get(long i, long j) const {
    if (in_band(i, j)) return codes_[static_cast<size_t>(start_[static_cast<size_t>(i - 1)] + j - first(i))];
    auto it = side_.find(cell(i, j));
    return it == side_.end() ? fromR : it->second;
  }
  void set(long i, long j, int32_t code) {
    if (in_band(i, j)) {
      codes_[static_cast<size_t>(start_[static_cast<size_t>(i - 1)] + j - first(i))] = code;
      return;
    }
    try {
      side_[cell(i, j)] = code;
    } catch (const std::bad_alloc&) {
      OutOfMemory();
    }
  }

 private:
  bool in_band(long i, long j) const {
    return i >= 1 && j >= 1 && j - first(i) < start_[static_cast<size_t>(i)] - start_[static_cast<size_t>(i - 1)] &&
           j >= first(i);
  }
  long cell(long i, long j) const { return i * (la_ + 1) + j; }

  long la_, lb_, w_;
  std::vector<long> start_;  // row i's codes begin at start_[i - 1]
  std::vector<int32_t> codes_;
  std::unordered_map<long, int32_t> side_;
};

// The pair scores of one row of B against the columns of A:
// 10 log10(sum A_j B_i f / (sum A_j f * sum B_i f)), minus infinity when
// the sums leave it undefined.
class PairScores {
 public:
  PairScores(const Profile& A, const double* f) : A_(A), f_(f), bf_(Scratch<double>(static_cast<size_t>(A.width))) {
    af_ = Scratch<double>(static_cast<size_t>(A.len));
    for (long j = 0; j < A.len; j++) {
      double s = 0;
      for (int k = 0; k < A.width; k++) s += A.row(j)[k] * f[k];
      af_[static_cast<size_t>(j)] = s;
    }
  }
  // Makes b (a row of B) the current row.
  void use_row(const double* b) {
    sbf_ = 0;
    for (int k = 0; k < A_.width; k++) {
      bf_[static_cast<size_t>(k)] = b[k] * f_[k];
      sbf_ += bf_[static_cast<size_t>(k)];
    }
  }
  // The score of the current row against column j (1-based).
  double score(long j) const {
    const double* a = A_.row(j - 1);
    double s = 0;
    for (int k = 0; k < A_.width; k++) s += a[k] * bf_[static_cast<size_t>(k)];
    return from_sum(s, j);
  }
  // The scores of the current row against columns first .. last into
  // out[0 ..]: the same sums as score(), four columns side by side so that
  // their additions overlap.
  void scores(long first, long last, double* out) const {
    const int w = A_.width;
    const double* bf = bf_.data();
    long j = first;
    for (; j + 3 <= last; j += 4) {
      const double *a0 = A_.row(j - 1), *a1 = a0 + w, *a2 = a1 + w, *a3 = a2 + w;
      double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (int k = 0; k < w; k++) {
        s0 += a0[k] * bf[k];
        s1 += a1[k] * bf[k];
        s2 += a2[k] * bf[k];
        s3 += a3[k] * bf[k];
      }
      out[j - first] = from_sum(s0, j);
      out[j + 1 - first] = from_sum(s1, j + 1);
      out[j + 2 - first] = from_sum(s2, j + 2);
      out[j + 3 - first] = from_sum(s3, j + 3);
    }
    for (; j <= last; j++) out[j - first] = score(j);
  }

 private:
  double from_sum(double s, long j) const {
    double ratio = s / (af_[static_cast<size_t>(j - 1)] * sbf_);
    return std::isnan(ratio) ? -HUGE_VAL : 10 * std::log10(ratio);
  }

  const Profile& A_;
  const double* f_;
  std::vector<double> af_, bf_;
  double sbf_ = 0;
};

// The three lines, written from their ends towards their starts.
class Lines {
 public:
  explicit Lines(long room) : a_(static_cast<size_t>(room), ' '), m_(a_), b_(a_), pos_(room) {}
  void put(char a, char m, char b) {
    if (pos_ <= 0) userror("Assertion failed");
    pos_--;
    a_[static_cast<size_t>(pos_)] = a;
    m_[static_cast<size_t>(pos_)] = m;
    b_[static_cast<size_t>(pos_)] = b;
  }
  void take(ProbAlignment& r) {
    r.resA = a_.substr(static_cast<size_t>(pos_));
    r.resM = m_.substr(static_cast<size_t>(pos_));
    r.resB = b_.substr(static_cast<size_t>(pos_));
  }

 private:
  std::string a_, m_, b_;
  long pos_;
};

char match_symbol(char a, char b, double t) {
  if (a == b && ChartoPos[static_cast<unsigned char>(a)] >= 0) return '|';
  if (t > 3) return '!';
  if (t > 0) return ':';
  if (t >= -3) return '.';
  return ' ';
}

}  // namespace

char MostProbAA(const double* p) {
  int best = 0;
  for (int k = 1; k < 20; k++)
    if (p[k] > p[best]) best = k;
  if (p[best] > 0.9) return kAmino[best];
  if (p[best] > 0.5) return kAminoLower[best];
  return '.';
}

ProbAlignment ProbDynProg(const Profile& A, const Profile& B, const double* f, long w, double FixedDel,
                          double IncDel, bool verbose) {
  const long la = A.len, lb = B.len;
  BandTrace trace(la, lb, w);
  PairScores pairs(A, f);
  std::vector<double> matchprev = Scratch<double>(static_cast<size_t>(la + 1), 0.0);
  std::vector<double> delB = Scratch<double>(static_cast<size_t>(la + 1), MinCost);
  std::vector<int32_t> delBfrom = Scratch<int32_t>(static_cast<size_t>(la + 1), 0);
  std::vector<double> row_scores = Scratch<double>(static_cast<size_t>(std::min(la, 2 * w) + 1));
  ProbAlignment r;
  long besti = 0, bestj = 0;
  for (long i = 1; i <= lb; i++) {
    PollInterrupt();
    pairs.use_row(B.row(i - 1));
    double H = MinCost, left = 0;
    int32_t hcode = 0;
    const long first = trace.first(i), last = trace.last(i);
    pairs.scores(first, last, row_scores.data());
    int32_t* codes = trace.band(i);
    for (long j = first; j <= last; j++) {
      size_t c = static_cast<size_t>(j);
      if (IncDel + delB[c] < FixedDel + matchprev[c]) {
        delB[c] = FixedDel + matchprev[c];
        delBfrom[c] = static_cast<int32_t>(i);
      } else {
        delB[c] += IncDel;
      }
      H += IncDel;
      if (H < FixedDel + left) {
        H = FixedDel + left;
        hcode = static_cast<int32_t>(-j);
      }
      double m = matchprev[c - 1] + row_scores[static_cast<size_t>(j - first)];
      int32_t code = 0;
      if (m < H) {
        m = H;
        code = hcode;
      }
      if (m < delB[c]) {
        m = delB[c];
        code = delBfrom[c];
      }
      matchprev[c - 1] = left;
      if (m < 0) {
        m = 0;
        code = fromR;
      }
      codes[j - first] = code;
      if (m > r.max) {
        r.max = m;
        besti = i;
        bestj = j;
      }
      left = m;
    }
    if (first <= last) matchprev[static_cast<size_t>(last)] = left;
  }
  char line[200];
  if (verbose) {
    std::snprintf(line, sizeof line, "the maximum (%g) happens with lengths %ld and %ld out of %ld,%ld\n", r.max, bestj,
                  besti, la, lb);
    kernel::SayOnStdout("%s", line);
  }

  // The best segment runs on along the diagonal, then a gap closes the rest.
  long i = besti, j = bestj;
  for (; i < lb && j < la; i++, j++) trace.set(i + 1, j + 1, fromDash);
  if (i < lb) trace.set(lb, la, static_cast<int32_t>(i + 1));
  else if (j < la) trace.set(lb, la, static_cast<int32_t>(-(j + 1)));

  Lines out(la + lb);
  i = lb;
  j = la;
  while (i > 0 || j > 0) {
    int32_t code = trace.get(i, j);
    if (code == fromR) {
      // The start of the local segment: the diagonal before it and a gap
      // covering the rest of the longer prefix.
      if (verbose) {
        std::snprintf(line, sizeof line, "Best shaked matching starts at %ld %ld\n", i + 1, j + 1);
        kernel::SayOnStdout("%s", line);
      }
      for (long d = 0; d < std::min(i, j); d++) trace.set(i - d, j - d, fromDash);
      if (i < j) trace.set(0, j - i, -1);
      else if (j < i) trace.set(i - j, 0, 1);
      continue;
    }
    if (code == 0 || code == fromDash) {
      if (i < 1 || j < 1) userror("Assertion failed");
      char a = MostProbAA(A.row(j - 1)), b = MostProbAA(B.row(i - 1));
      char m = '-';
      if (code == 0) {
        pairs.use_row(B.row(i - 1));
        m = match_symbol(a, b, pairs.score(j));
      }
      out.put(a, m, b);
      i--;
      j--;
    } else if (code < 0) {
      long from = -static_cast<long>(code);
      if (from > j) userror("Assertion failed");
      for (; j >= from; j--) out.put(MostProbAA(A.row(j - 1)), ' ', '_');
    } else {
      if (code > i) userror("Assertion failed");
      for (; i >= code; i--) out.put('_', ' ', MostProbAA(B.row(i - 1)));
    }
  }
  out.take(r);
  return r;
}

// ---- the built-in ------------------------------------------------------------------------

namespace {

using interp::BuiltinArgs;

// The rows of the matrix x (already converted), each width probabilities.
Profile read_profile(BuiltinArgs& b, ALGEB x, int width) {
  Profile p;
  ALGEB rows = S(x, 1);
  p.len = LENGTH(rows) - 1;
  p.width = width;
  p.p = Scratch<double>(static_cast<size_t>(p.len * width));
  for (long i = 0; i < p.len; i++) {
    ALGEB row = S(rows, i + 1);
    if (!is_kind(row, LISTNUM)) interp::wrong_type(b);
    if (LISTNUMLEN(row) != width) userror("Inconsistent vector sizes");
    std::copy(LISTNUMdata(row), LISTNUMdata(row) + width, p.p.begin() + i * width);
  }
  return p;
}

bool probabilities(const double* p, size_t n) {
  for (size_t k = 0; k < n; k++)
    if (!(p[k] >= 0)) return false;
  return true;
}

ALGEB bi_ProbDynProg(BuiltinArgs& b) {
  ALGEB A = b.a(1), B = b.a(2), f = b.a(3);
  if (!is_kind(A, LIST) || !is_kind(B, LIST) || !(is_kind(f, LIST) || is_kind(f, LISTNUM))) interp::wrong_type(b);
  f = math::LISTtoLISTNUM(f);
  if (!is_kind(f, LISTNUM)) interp::wrong_type(b);
  const long width = LISTNUMLEN(f);
  // MostProbAA reads 20 residues; X may follow.
  if (width != math::LISTcolumns(A) || width != math::LISTcolumns(B) || (width != 20 && width != 21))
    userror("Inconsistent vector sizes");
  Profile pa = read_profile(b, math::LISTtoLISTNUM(A), static_cast<int>(width));
  Profile pb = read_profile(b, math::LISTtoLISTNUM(B), static_cast<int>(width));
  double FixedDel = DBL(b.a(5)), IncDel = DBL(b.a(6));
  long w = interp::toInteger(b.a(4));
  if (std::labs(pa.len - pb.len) >= w) userror("width not large enough");
  if (!probabilities(LISTNUMdata(f), static_cast<size_t>(width)) || !probabilities(pa.p.data(), pa.p.size()) ||
      !probabilities(pb.p.data(), pb.p.size()))
    userror("invalid probabilities in ProbDynProg");
  ProbAlignment r = ProbDynProg(pa, pb, LISTNUMdata(f), w, FixedDel, IncDel, frame_printlevel() > 3);
  ALGEB max = NewNumber(r.max);
  ALGEB resA = NewTextOf(r.resA.data(), static_cast<long>(r.resA.size()));
  ALGEB resM = NewTextOf(r.resM.data(), static_cast<long>(r.resM.size()));
  ALGEB resB = NewTextOf(r.resB.data(), static_cast<long>(r.resB.size()));
  return New2(LIST, New7(EXPSEQ, max, Newint(pa.len), Newint(pb.len), resA, resM, resB));
}

}  // namespace

void BindProbDynProgBuiltins(interp::BindFn bind) { bind(179, bi_ProbDynProg, nullptr); }

}  // namespace seq
