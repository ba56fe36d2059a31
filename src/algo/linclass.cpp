// The threshold search of the linear separation (see linclass.h).
#include "algo/linclass.h"

#include <numeric>

#include "kernel/errors.h"

namespace algo::linclass {

Threshold FindMin(const ThresholdProblem& pr, const int* ind, double k) {
  const int n = pr.n;
  const double* p = pr.p;
  // Every point above the threshold, then every point below it.
  double fs = pr.wneg * (n - pr.sb);
  Threshold best{fs, p[ind[0]] - 1, 0};
  if (pr.wpos * pr.sb < best.minFalses) best = Threshold{pr.wpos * pr.sb, p[ind[n - 1]] + 1, n};
  // The point ind[i] passes below the threshold.
  for (int i = 0; i < n - 1; i++) {
    int j = ind[i];
    if (pr.positive[j] != 0) fs += pr.wpos;
    else fs -= pr.wneg;
    if (fs < best.minFalses && !EQ(p[j], p[ind[i + 1]], k)) best = Threshold{fs, (p[j] + p[ind[i + 1]]) / 2, i + 1};
  }
  return best;
}

int32_t Signature(const uint8_t* positive, const int* ind, int n, int i0) {
  uint32_t sig1 = 1, sig2 = 1;
  for (int i = 0; i < i0; i++)
    if (positive[ind[i]] != 0) sig1 *= 2 * static_cast<uint32_t>(ind[i]) + 3;
  for (int i = i0; i < n; i++)
    if (positive[ind[i]] == 0) sig2 *= 2 * static_cast<uint32_t>(ind[i]) + 3;
  return static_cast<int32_t>(sig1 - sig2);
}

X0Result LinearClassifyX0(const ThresholdProblem& pr) {
  X0Result r;
  r.order.resize(static_cast<size_t>(pr.n));
  std::iota(r.order.begin(), r.order.end(), 0);
  SortByKey(r.order.data(), pr.n, pr.p);
  Threshold t = FindMin(pr, r.order.data(), EQ_THRESHOLD);
  r.signature = Signature(pr.positive, r.order.data(), pr.n, t.i0);
  r.a0 = t.a0;
  r.minFalses = t.minFalses;
  // A cost this small is rounding noise of the running sum; a clearly
  // negative one means more positives were stated than there are.
  double noise = EPS * (pr.wneg + pr.wpos) * pr.n * pr.n;
  if (r.minFalses < noise) {
    if (r.minFalses < -noise) kernel::userror("negative score: sb inconsistent with b");
    r.minFalses = 0;
  }
  return r;
}

}  // namespace algo::linclass
