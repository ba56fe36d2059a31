// The search for the best Dayhoff matrix of a nucleotide-peptide match, the
// realignment loop, and the mean and variance of its PAM distance.
#include "nppam.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "geneprot/npdynprog.h"
#include "geneprot/npimage.h"
#include "geneprot/npmatch.h"
#include "geneprot/npregions.h"
#include "geneprot/nprender.h"
#include "geneprot/nucpep_builtins.h"
#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "seq/dayhoff.h"

namespace geneprot {

using namespace kernel;

NPDayCosts DayCostsOf(ALGEB x) {
  DayMatrixRec* dm = DM_of(x);
  return NPDayCosts{dm->FixedDel, dm->IncDel, dm->StopSimil, dm->Simi(), dm->dim};
}

namespace {

// The score of the ends 0 and n + 1 of the search, which are never
// scored: below every score, however low.
constexpr double kUnscored = -std::numeric_limits<double>::infinity();

// The diagnostic of a probe below both its neighbours; an end never scored
// shows as -100000.
void concavity(double a, double b, double c, double d) {
  auto shown = [](double x) { return x == kUnscored ? -100000.0 : x; };
  kernel::SayOnStdout("concavity detected, %3.2f %3.2f %3.2f %3.2f\n", shown(a), shown(b), shown(c), shown(d));
}

}  // namespace

PamPeak BestPamEntry(long n, const std::function<double(long)>& score) {
  const double unscored = kUnscored;
  long lo = 0, mid = n + 1, hi = n + 1;
  double clo = unscored, cmid = unscored, chi = unscored;
  while (mid - lo > 1 || hi - mid > 1) {
    if (mid - lo > 1 && mid - lo > hi - mid) {
      long j = lo + (987 * (mid - lo) + 1292) / 2584;
      double cj = score(j);
      if (cj > cmid) {
        hi = mid, chi = cmid, mid = j, cmid = cj;
      } else {
        if (cj < 0.999999 * clo) concavity(clo, cj, cmid, chi);
        lo = j, clo = cj;
      }
    } else {
      long j = mid + (1597 * (hi - mid) + 1292) / 2584;
      double cj = score(j);
      if (cj > cmid) {
        lo = mid, clo = cmid, mid = j, cmid = cj;
      } else {
        if (cj < 0.999999 * chi) concavity(clo, cmid, cj, chi);
        hi = j, chi = cj;
      }
    }
  }
  return PamPeak{mid, cmid};
}

double CubicIntegral12(const double x[4], const double y[4]) {
  const double x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
  const double y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3];
  const double h = x2 - x1, s = x1 + x2 - 2 * x3;
  const double T = (y3 - y0) * s * h / ((x0 - x3) * (x1 - x3) * (x2 - x3)) - (y0 - y2) * s / ((x0 - x2) * (x2 - x3)) +
                   (y0 - y1) * s / ((x1 - x3) * (x0 - x1)) + 2 * (y1 - y3) / (x1 - x3) - 2 * (y2 - y3) / (x2 - x3);
  return h * (h * T + 6 * (y1 + y2));
}

PamEstimate PamMeanAndVariance(long n, long best, const std::function<double(long)>& score,
                               const std::function<double(long)>& pam) {
  std::vector<double> w(static_cast<size_t>(n) + 1);
  double ref = 0;
  auto weigh = [&](long i) {
    double s = score(i);
    if (ref == 0) ref = s;
    if (i >= MAXPAMWEIGHTS) userror("DMS too large");
    w[static_cast<size_t>(i)] = std::pow(10.0, (s - ref) / 10);
    return w[static_cast<size_t>(i)] >= 1e-10;
  };
  long fhi = best - 1, flo = best;
  for (long i = best; i <= n; i++) {
    fhi = i;
    if (!weigh(i)) break;
  }
  for (long i = best - 1; i >= 1; i--) {
    flo = i;
    if (!weigh(i)) break;
  }
  if (fhi - flo >= 3) {
    double F[3] = {0, 0, 0};
    for (long k = flo; k + 3 <= fhi; k++) {
      double x[4], y[3][4];
      for (int q = 0; q < 4; q++) {
        x[q] = pam(k + q);
        y[0][q] = w[static_cast<size_t>(k + q)];
        y[1][q] = x[q] * y[0][q];
        y[2][q] = x[q] * y[1][q];
      }
      for (int f = 0; f < 3; f++) F[f] += CubicIntegral12(x, y[f]);
    }
    double mean = F[1] / F[0], variance = F[2] / F[0] - mean * F[1] / F[0];
    if (F[0] > 0 && std::isfinite(mean) && variance >= 0 && std::isfinite(variance)) return PamEstimate{mean, variance};
  }
  double W = 0, Wx = 0;
  for (long i = flo; i <= fhi; i++) {
    W += w[static_cast<size_t>(i)];
    Wx += w[static_cast<size_t>(i)] * pam(i);
  }
  const double mean = Wx / W;
  double spread = 0;
  for (long i = flo; i <= fhi; i++) spread += w[static_cast<size_t>(i)] * (pam(i) - mean) * (pam(i) - mean);
  return PamEstimate{mean, spread / W};
}

namespace {

// Fields of the long form of a match.
enum MatchField : long { kSim = 1, kPamNumber = 6, kPamVariance = 7, kIntrons = 11 };

// A shallow copy of the match in the long form, with at least its first
// seven fields (the short form's offsets in their places, zeros for what
// it lacks).
ALGEB long_form_copy(ALGEB npm) {
  const long n = LENGTH(npm) - 2;
  if (n >= 7) return copyalg(npm);
  ALGEB r = Newl1(9, FUNCTION);
  S(r, 1) = S(npm, 1);
  for (long k = 1; k <= 7; k++) S(r, k + 1) = cons0;
  if (n == 2) {
    S(r, 3) = S(npm, 2);
    S(r, 4) = S(npm, 3);
  } else {
    for (long k = 1; k <= n; k++) S(r, k + 1) = S(npm, k + 1);
  }
  return r;
}
void set_field(ALGEB match, long field, double v) { S(match, field + 1) = NewNumber(v); }

class PamSearch {
 public:
  PamSearch(ALGEB dms, NPPamStats& stats) : dms_(dms), n_(LENGTH(dms) - 1), stats_(stats) {}

  ALGEB run(ALGEB npm) {
    GetNPMatch(npm, &m_, true);
    if (m_.lNuc > MAXDNALEN || m_.lPep > MAXSEQLEN) SequencesTooLong(MAXDNALEN);
    // The views keep the database texts alive while intron-scoring
    // functions run statements (and may let the databases go).
    NewView(m_.nuc, m_.lNuc);
    NewView(m_.pep, m_.lPep);
    ALGEB result = long_form_copy(npm);
    long dmsnum = seq::SearchDayMatrix(dms_, m_.PamNumber);
    if (std::fabs(pam(dmsnum) - m_.PamNumber) > 0.001) {
      dmsnum = (n_ + 1) / 2;
      set_field(result, kPamNumber, pam(dmsnum));
      set_field(result, kSim, forward_score(dmsnum));
    }
    if (m_.nucGaps == nullptr) result = AlignNucPepMatch(result, matrix(dmsnum));
    PamPeak peak;
    for (;;) {
      count(result);
      stats_.searches++;
      peak = BestPamEntry(n_, [this](long k) { return score(k); });
      stats_.best = peak.best;
      if (peak.best == dmsnum) break;
      set_field(result, kPamNumber, pam(peak.best));
      const double s = forward_score(peak.best);
      set_field(result, kSim, s);
      if (s < 1.000001 * peak.score) break;
      result = AlignNucPepMatch(result, matrix(peak.best));
      dmsnum = peak.best;
      if (++stats_.realignments >= 100) userror("Best pam search failed (no convergence)");
    }
    PamEstimate e = PamMeanAndVariance(
        n_, peak.best, [this](long k) { return score(k); }, [this](long k) { return pam(k); });
    set_field(result, kPamNumber, e.mean);
    set_field(result, kPamVariance, e.variance);
    set_field(result, kSim, final_score(result, seq::SearchDayMatrix(dms_, e.mean)));
    return result;
  }

 private:
  ALGEB matrix(long k) const { return S(dms_, k); }
  double pam(long k) const { return DM_of(matrix(k))->PamNumber; }

  // Reads the alignment of the current match and counts it.
  void count(ALGEB match) {
    GetNPMatch(match, &m_, true);
    a_ = AlignmentLists(m_);
    CheckAlignmentLists(a_, m_.lNuc, m_.lPep);
    counts_ = CountNucPepAlignment(a_, m_.nuc, m_.lNuc, m_.pep, m_.lPep, DM_of(matrix(1))->dim);
  }

  // The counted alignment under matrix k, its introns scored by the match's
  // intron scoring at the matrix's distance.
  double score(long k) {
    stats_.scoreCalls++;
    double s = CountedScore(counts_, DayCostsOf(matrix(k)));
    if (!a_.introns.empty()) {
      ALGEB scores = GetIntronScoring(m_, pam(k));
      for (const NPIntron& in : a_.introns) s += IntronCost(scores, in.from, in.to);
    }
    return s;
  }

  // The best global score of the match's sequences under matrix k.
  double forward_score(long k) {
    NPIntMatrix im = MakeIntMatrix(matrix(k));
    if (ALGEB scores = GetIntronScoring(m_, pam(k))) AddIntronScores(im, scores);
    NPScore s = NucPepDynProg(im, m_.nuc, m_.lNuc, m_.pep, m_.lPep, nullptr, false, CodingSetting());
    return static_cast<double>(s) / im.Factor;
  }

  // The counted score under matrix k, with the score of every intron of
  // the result's list rewritten to its cost there.
  double final_score(ALGEB result, long k) {
    double s = CountedScore(counts_, DayCostsOf(matrix(k)));
    if (a_.introns.empty()) return s;
    ALGEB scores = GetIntronScoring(m_, pam(k));
    ALGEB entries = S(S(result, kIntrons + 1), 1);
    for (size_t q = 0; q < a_.introns.size(); q++) {
      double cost = IntronCost(scores, a_.introns[q].from, a_.introns[q].to);
      S(S(S(entries, static_cast<long>(q) + 1), 1), 1) = NewNumber(cost);
      s += cost;
    }
    return s;
  }

  ALGEB dms_;
  const long n_;
  NPPamStats& stats_;
  NucPepMatch m_;  // the current match, read with its sequences
  NPAlignment a_;  // its alignment
  NPCounts counts_;
};

}  // namespace

ALGEB FindNucPepPam(ALGEB npm, ALGEB dms, NPPamStats* stats) {
  NPPamStats own;
  // The copy keeps every matrix alive whatever an intron-scoring function
  // does to the list.
  return PamSearch(copyalg(dms), stats != nullptr ? *stats : own).run(npm);
}

}  // namespace geneprot
