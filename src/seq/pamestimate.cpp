// PAM distance estimation: counting an alignment, scoring the counts, the
// search for the best matrix, and the three variance estimates (closed form
// for the first matrix, a quartic fit under gap-cost procedures, Newton's
// method on the likelihood under fixed gap costs); built-in 215.
#include "pamestimate.h"

#include <algorithm>
#include <cmath>

#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/records.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "math/linalg.h"
#include "math/matrix.h"
#include "seq/dayhoff.h"
#include "seq/scratch.h"

namespace seq {

using namespace kernel;

PamCounts CountAlignment(const char* a1, const char* a2, long n, ALGEB m1) {
  enum GapState { None, OpenIn1, OpenIn2 };
  const DayMatrixRec* dm = DM_of(m1);
  const bool skip_x = dm->Mapping == nullptr;
  PamCounts c;
  c.inds = Scratch<int>(static_cast<size_t>(n));
  // Every closed gap, one still open and room to spare.
  c.delL = Scratch<long>(static_cast<size_t>(MAXPAMGAPS + 2));
  long ninds = 0, ngaps = 0, ext = 0;
  GapState g = None;
  auto close_gap = [&] {
    c.delL[static_cast<size_t>(ngaps++)] = ext + 1;
    ext = 0;
  };
  for (long k = 0; k < n; k++) {
    bool gap1 = a1[k] == '_', gap2 = a2[k] == '_';
    if (gap1 && gap2) continue;
    if (gap1 || gap2) {
      GapState here = gap1 ? OpenIn1 : OpenIn2;
      if (g == here) {
        c.delI++;
        ext++;
      } else {
        if (g != None) close_gap();
        c.delF++;
      }
      g = here;
    } else {
      if (!(skip_x && (a1[k] == 'X' || a2[k] == 'X')))
        c.inds[static_cast<size_t>(ninds++)] =
            MapSymbol(static_cast<unsigned char>(a1[k]), m1) * dm->dim + MapSymbol(static_cast<unsigned char>(a2[k]), m1);
      if (g != None) close_gap();
      g = None;
    }
    if (ngaps > MAXPAMGAPS) userror("too many deletions for EstimatePam");
  }
  if (g != None) close_gap();
  c.inds.resize(static_cast<size_t>(ninds));
  c.delL.resize(static_cast<size_t>(ngaps));
  return c;
}

double ComputeScore(ALGEB x, const PamCounts& cnt) {
  const DayMatrixRec* dm = DM_of(x);
  double score = 0;
  if (HasDelCost(dm)) {
    ALGEB kept = dm->DelCostArray;
    bool has_array = kept != nullptr && !IMMINT(kept) && ID(kept) == LISTNUM && LISTNUMLEN(kept) >= DELCOSTARRAYSIZE;
    for (long len : cnt.delL) score += has_array && len <= DELCOSTARRAYSIZE ? LISTNUMdata(kept)[len - 1] : DeletionCost(len, x);
  } else {
    score = static_cast<double>(cnt.delF) * dm->FixedDel + static_cast<double>(cnt.delI) * dm->IncDel;
  }
  const double* sim = DM_of(x)->Simi();
  for (size_t k = cnt.inds.size(); k-- > 0;) score += sim[cnt.inds[k]];
  return score;
}

namespace {

// The rate matrix logPAM1 of the first matrix, n x n row-major. A 20 x 20
// rate matrix serves a matrix of dimension 21, whose 21st residue (X) it
// does not cover.
struct RateMatrix {
  int n = 0;
  std::vector<double> q;
  int dim = 0;  // the dimension of the pair indices
  // The index into q of the pair index ij, or -1 for a pair the rate matrix
  // does not cover.
  long index(int ij) const {
    int r = ij / dim, c = ij % dim;
    return r < n && c < n ? static_cast<long>(r) * n + c : -1;
  }
};

RateMatrix read_rate_matrix(ALGEB m1) {
  const DayMatrixRec* dm = DM_of(m1);
  ALGEB Q = dm->logPAM1;
  long n = Q != nullptr && !IMMINT(Q) && ID(Q) == LIST ? LENGTH(S(Q, 1)) - 1 : -1;
  if (!(n == dm->dim || (n == 20 && dm->dim == 21)) || n < 1 || n > MAXMUTDIM)
    userror("logPAM1 and DMS dimensions do not agree");
  RateMatrix r;
  r.n = static_cast<int>(n);
  r.dim = dm->dim;
  r.q = Scratch<double>(static_cast<size_t>(n * n));
  math::ListToArray(Q, r.q.data(), n, n);
  return r;
}

// a b, both n x n.
std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b, int n) {
  std::vector<double> c = Scratch<double>(a.size());
  math::mmul(a.data(), b.data(), c.data(), n);
  return c;
}

// exp(p Q).
std::vector<double> exp_of(double p, const RateMatrix& Q) {
  const size_t nn = Q.q.size();
  std::vector<double> x = Scratch<double>(nn), t = Scratch<double>(nn), c = Scratch<double>(nn), r = Scratch<double>(nn);
  for (size_t k = 0; k < nn; k++) x[k] = p * Q.q[k];
  math::mexp(x.data(), t.data(), c.data(), r.data(), Q.n);
  return r;
}

ALGEB estimate(double sim, double pam, double variance) {
  ALGEB s = NewNumber(sim), p = NewNumber(pam), v = NewNumber(variance);
  return New2(LIST, New4(EXPSEQ, s, p, v));
}

void assign_silently(const char* name, double value) { interp::assign(naminstall(name), NewNumber(value), 0); }

// The matrices of the list (positions 1 .. N) with the counts of the alignment.
class PamFit {
 public:
  PamFit(ALGEB dms, const PamCounts& cnt) : dms_(dms), cnt_(cnt), N_(LENGTH(dms) - 1) {}

  long N() const { return N_; }
  ALGEB matrix(long pos) const { return S(dms_, pos); }
  double pam(long pos) const { return DM_of(matrix(pos))->PamNumber; }
  double score(long pos) const { return ComputeScore(matrix(pos), cnt_); }

  // The position of the best-scoring matrix, its score in *best.
  long find_best(double* best) {
    std::vector<long> x(22);
    std::vector<double> f(22);
    for (long k = 0; k <= 21; k++) {
      x[static_cast<size_t>(k)] = (N_ - 1) * k / 21 + 1;
      f[static_cast<size_t>(k)] = score(x[static_cast<size_t>(k)]);
    }
    return FindMaxPamR(x, f, best);
  }

  // J = 1: the closed form for small distances.
  ALGEB ComputeSmallVariance(long J, double sim);
  // J >= 2 under gap-cost procedures: a quartic through five scores.
  ALGEB ComputeVarianceML1(long J, double sim);
  // J >= 2 under fixed gap costs: Newton's method on the likelihood.
  ALGEB ComputeVarianceML(long J, double sim);

 private:
  long FindMaxPamR(std::vector<long> x, std::vector<double> f, double* best);
  double gap_slope() const;

  ALGEB dms_;  // the matrices, an EXPSEQ held by the caller
  const PamCounts& cnt_;
  const long N_;
};

// The first of the best-scoring points.
size_t first_best(const std::vector<double>& f) {
  return static_cast<size_t>(std::max_element(f.begin(), f.end()) - f.begin());
}

// Narrows the sample points x (positions, increasing) with their scores f
// to the best one: below 7 points a new one splits the widest gap; from 7 on
// a point lower than both neighbours splits the search in two, else the end
// farther from the best point goes.
long PamFit::FindMaxPamR(std::vector<long> x, std::vector<double> f, double* best) {
  CheckStack();
  for (;;) {
    size_t n = x.size(), widest = 0;
    if (n == 1) break;
    for (size_t k = 1; k + 1 < n; k++)
      if (x[k + 1] - x[k] > x[widest + 1] - x[widest]) widest = k;
    if (x[widest + 1] - x[widest] <= 1) break;
    if (n < 7) {
      long mid = (x[widest] + x[widest + 1]) / 2;
      x.insert(x.begin() + static_cast<long>(widest) + 1, mid);
      f.insert(f.begin() + static_cast<long>(widest) + 1, score(mid));
      continue;
    }
    for (size_t p = 1; p + 1 < n; p++)
      if (f[p] < f[p - 1] && f[p] < f[p + 1]) {
        double left_best, right_best;
        long left = FindMaxPamR({x.begin(), x.begin() + static_cast<long>(p) + 1},
                                {f.begin(), f.begin() + static_cast<long>(p) + 1}, &left_best);
        long right = FindMaxPamR({x.begin() + static_cast<long>(p), x.end()},
                                 {f.begin() + static_cast<long>(p), f.end()}, &right_best);
        *best = right_best >= left_best ? right_best : left_best;
        return right_best >= left_best ? right : left;
      }
    size_t b = first_best(f);
    if (x[b] - x[0] > x[n - 1] - x[b]) {
      x.erase(x.begin());
      f.erase(f.begin());
    } else {
      x.pop_back();
      f.pop_back();
    }
  }
  size_t b = first_best(f);
  *best = f[b];
  return x[b];
}

ALGEB PamFit::ComputeSmallVariance(long J, double sim) {
  RateMatrix Q = read_rate_matrix(matrix(1));
  std::vector<double> Q2 = product(Q.q, Q.q, Q.n), Q3 = product(Q2, Q.q, Q.n);
  double pam = this->pam(J), variance = pam * pam;
  if (!cnt_.inds.empty()) {
    double b = 0.7434 * static_cast<double>(cnt_.delF), T = 0, S = 0;
    for (int ij : cnt_.inds) {
      long k = Q.index(ij);
      if (k < 0 || Q.q[static_cast<size_t>(k)] == 0) continue;
      double q = Q.q[static_cast<size_t>(k)], q2 = Q2[static_cast<size_t>(k)], q3 = Q3[static_cast<size_t>(k)];
      if (k / Q.n == k % Q.n) {
        T += (q2 - q * q) / 2;
        S += q;
      } else {
        T += (q3 / 6 - q2 * q2 / (8 * q)) / q;
        S += q2 / (2 * q);
        b += 1;
      }
    }
    double E = S * S, D = b * b, w = 2 * E + T * D, u = (3 * b + 2) * T + w;
    if (S != 0 && u != 0) {
      pam = -(1 + b) * ((5 * b + 6) * T + w) / S / u;
      variance = (4 * E * E + ((4 * D + 32 + 24 * b) * E + (28 * b + 12 + (8 * b + 23 + D) * D) * T) * T) / E *
                 (1 + b) / (u * u);
    }
  }
  assign_silently("ExpectedPamDistance", pam);
  assign_silently("MLPamDistance", 0);
  return estimate(sim, this->pam(J), variance);
}

ALGEB PamFit::ComputeVarianceML1(long J, double sim) {
  if (N_ < 5) userror("not enough Dayhoff matrices to compute PAM-variance");
  long h = J == 2 ? 3 : J;
  if (h >= N_ - 1) h = N_ - 2;
  const double X = pam(h), S0 = score(h);
  double A[16], B[4], a[4];
  const long points[4] = {h + 1, h + 2, h - 1, h - 2};
  for (int r = 0; r < 4; r++) {
    double d = pam(points[r]) - X;
    A[4 * r] = d;
    A[4 * r + 1] = d * d;
    A[4 * r + 2] = d * d * d;
    A[4 * r + 3] = d * d * d * d;
    B[r] = score(points[r]) - S0;
  }
  math::gausselimi(A, B, a, 4);
  auto slope = [&](double d) { return a[0] + 2 * a[1] * d + 3 * a[2] * d * d + 4 * a[3] * d * d * d; };
  auto curvature = [&](double d) { return 2 * a[1] + 6 * a[2] * d + 12 * a[3] * d * d; };
  if (!(slope(pam(h - 2) - X) > 0)) userror("ComputeVarianceML1: left derivative not positive");
  if (!(slope(pam(h + 2) - X) < 0)) {
    if (J < N_) userror("ComputeVarianceML1: right derivative not negative");
    assign_silently("MLPamDistance", pam(J));
    return estimate(sim, pam(J), pam(J) * pam(J));
  }
  double d = 0, step;
  int steps = 0;
  do {
    if (++steps > 10) userror("ComputeVarianceML1: newton did not converge");
    step = -slope(d) / curvature(d);
    d += step;
  } while (!(std::fabs(d) * 0x1p-52 >= step * step));
  if ((J != N_ - 1 && d > pam(h + 1) - X) || (J != 2 && d < pam(h - 1) - X))
    userror("ComputeVarianceML1: incorrect initial approximation");
  assign_silently("MLPamDistance", X + d);
  return estimate(sim, pam(J), -1 / curvature(d));
}

// The gap costs' slope per decade of PAM distance, a in
// FixedDel = a log10(PamNumber) + b, checked at a middle matrix.
double PamFit::gap_slope() const {
  const DayMatrixRec* m1 = DM_of(matrix(1));
  long posM = 2;
  for (long k = N_; k >= 3; k--)
    if (DM_of(matrix(k))->FixedDel < -1) {
      posM = k;
      break;
    }
  const DayMatrixRec* M = DM_of(matrix(posM));
  const DayMatrixRec* K = DM_of(matrix((posM + 1) / 2));
  double a = (m1->FixedDel - M->FixedDel) * std::log(10.0) / std::log(m1->PamNumber / M->PamNumber);
  double off = std::fabs((std::log10(K->PamNumber) - std::log10(m1->PamNumber)) * a - (K->FixedDel - m1->FixedDel));
  // Equal distances leave the slope undefined, and NaN passes any comparison.
  if (!std::isfinite(a) || off > 1e-8 * std::fabs(K->FixedDel - m1->FixedDel))
    userror("deletion cost is not logarithmic on pam distance");
  return a;
}

ALGEB PamFit::ComputeVarianceML(long J, double sim) {
  RateMatrix Q = read_rate_matrix(matrix(1));
  if (N_ < 5) userror("not enough Dayhoff matrices to compute PAM-variance");
  const double a = gap_slope(), last = pam(N_);
  const double g = a * static_cast<double>(cnt_.delF) / 10;
  double p = pam(J), L2 = 0;
  std::vector<double> M = exp_of(p, Q), QM = product(Q.q, M, Q.n), Q2M = product(Q.q, QM, Q.n);
  for (int update = 1;; update++) {
    double L1 = g / p;
    L2 = -g / (p * p);
    for (int ij : cnt_.inds) {
      long k = Q.index(ij);
      if (k < 0) continue;
      double m = M[static_cast<size_t>(k)], qm = QM[static_cast<size_t>(k)], q2m = Q2M[static_cast<size_t>(k)];
      if (m == 0 && qm == 0 && q2m == 0) continue;
      double r = qm / m;
      L1 += r;
      L2 += q2m / m - r * r;
    }
    if (L2 >= 0) {
      if (p < last) userror("ComputeVariance by ML found a minimum not a maximum");
      p = last;
      double q = std::pow(94.0 / 95.0, -p), l = std::log(94.0 / 95.0);
      L2 = -19 * static_cast<double>(cnt_.inds.size()) * l * l / ((q - 1) * (q + 19));
      break;
    }
    double step = -L1 / L2;
    if (p + step > last) step = last - p;
    double limit = 0.04 * (25 + p);
    if (std::fabs(step) > limit) step = step > 0 ? limit : -limit;
    p += step;
    if (std::fabs(step) < 1e-8 * p) break;
    if (update == 10) userror("failure to compute PAM by ML (likely to be a problem with DMS)");
    std::vector<double> E = exp_of(step, Q);
    M = product(M, E, Q.n);
    QM = product(QM, E, Q.n);
    Q2M = product(Q2M, E, Q.n);
  }
  if (p < pam(J - 1) || (J < N_ && p > pam(J + 1)))
    userror("ComputeVariance by ML, internal conflict, probably bad DMS, or DayMatrix cannot be derived from rate "
            "matrix (logPAM1), or stop codons may be present in the sequences");
  assign_silently("MLPamDistance", p);
  double variance = -1 / L2;
  for (long k = std::max(1L, J - 2); k <= std::min(J + 2, N_ - 1); k++)
    if (k != J && score(k) > sim) userror("maximum likelihood Distance not correct");
  return estimate(sim, pam(J), variance);
}

}  // namespace

ALGEB EstimatePam(ALGEB a1, ALGEB a2, ALGEB dms) {
  long n = interp::charlen(a1);
  if (interp::charlen(a2) != n) userror("s1 and s2 must have the same length");
  if (n == 0) return estimate(0, 250, 62500);
  if (n > MAXPAMALIGN) userror("molecular sequence too long");
  // A copy of the elements in this statement's generation keeps every
  // matrix alive whatever a DelCost or Mapping procedure does to the list.
  dms = copyalg(dms);
  PamCounts cnt = CountAlignment(interp::toCharptr(a1), interp::toCharptr(a2), n, S(dms, 1));
  PamFit fit(dms, cnt);
  double sim;
  long J = fit.find_best(&sim);
  if (J == 1) return fit.ComputeSmallVariance(J, sim);
  if (HasDelCost(DM_of(fit.matrix(1)))) return fit.ComputeVarianceML1(J, sim);
  return fit.ComputeVarianceML(J, sim);
}

namespace {

using interp::BuiltinArgs;

bool is_stringlike(ALGEB x) { return is_string(x) || is_kind(x, DNAFILE); }

ALGEB bi_EstimatePam(BuiltinArgs& b) {
  ALGEB a1 = b.a(1), a2 = b.a(2), dms = b.a(3);
  if (!is_stringlike(a1) || !is_stringlike(a2) || IMMINT(dms) || ID(dms) != LIST) interp::wrong_type(b);
  ALGEB elems = S(dms, 1);
  if (LENGTH(elems) < 2) interp::wrong_type(b);
  for (long k = 1; k < LENGTH(elems); k++) {
    ALGEB m = S(elems, k);
    // Every matrix is scored through the first one's pair indices.
    if (IMMINT(m) || ID(m) != DAYMATRIX || DM_of(m)->dim != DM_of(S(elems, 1))->dim) interp::wrong_type(b);
  }
  return EstimatePam(a1, a2, elems);
}

}  // namespace

void BindPamEstimateBuiltins(interp::BindFn bind) { bind(215, bi_EstimatePam, nullptr); }

}  // namespace seq
