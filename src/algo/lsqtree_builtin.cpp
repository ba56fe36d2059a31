// MinSquareTree: the checks of its arguments, its options, the optimisation
// loop, the quality numbers and the rooted result.
#include "algo/lsqtree_builtin.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "algo/invariant.h"
#include "algo/lsqtree_moves.h"
#include "algo/lsqtree_start.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/printer.h"
#include "kernel/session.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "math/matrix.h"

namespace algo {

using namespace kernel;

LsqFit OptimiseLsqTree(LsqTree& t, const LsqOptions& opt) {
  t.Incidences();
  t.ResetSupports();
  LsqFit r{t.DistanceFit(), 0};
  if (t.ne == 3) {
    t.ThreeOptim();
    r.d1 = t.DistanceFit();
    return r;
  }
  if (opt.KeepTopology) {
    for (;;) {
      PollInterrupt();
      r.passes++;
      FourOptim(t, true);
      double d2 = t.DistanceFit();
      if (ReallyLess(r.d1, d2) && opt.verbose)
        prpart("Warning: error increased -- initial tree may not respect MinLen\n");
      if (!ReallyLess(d2, r.d1)) return r;
      r.d1 = d2;
    }
  }
  double Bestd1 = DBL_MAX;
  long trials = opt.Trials;
  const int edges = t.edge_count();
  for (;;) {
    PollInterrupt();
    r.passes++;
    FiveOptim(t);
    double d2 = t.DistanceFit();
    if (ReallyLess(d2, r.d1)) r.d1 = d2;
    FourOptim(t, false);
    d2 = t.DistanceFit();
    if (ReallyLess(d2, r.d1)) {
      r.d1 = d2;
      continue;
    }
    // This trial has converged.
    if (trials <= 1) break;
    if (ReallyLess(r.d1, Bestd1)) {
      std::memcpy(t.BestEdge, t.Edge, sizeof(TreeEdge) * edges);
      Bestd1 = r.d1;
    }
    trials--;
    MST_ApproxTree(t, StartMode::NJRandom);
    t.Incidences();
    r.d1 = DBL_MAX;
  }
  if (ReallyLess(Bestd1, r.d1)) {
    std::memcpy(t.Edge, t.BestEdge, sizeof(TreeEdge) * edges);
    r.d1 = Bestd1;
  }
  FourOptim(t, true);
  return r;
}

double MstQuality(double d1, int n) { return n <= 3 ? d1 : d1 / (n - 2) / (n - 3) * 2; }

double DimensionlessFit(const PairStatistics& s, double MST_Qual) {
  const double N = s.stV0, S1 = s.stD1, S2 = s.stD2, W = s.stV1;
  if (!(N * S2 > S1 * S1)) return DBL_MAX;
  double DF = 1000 * N * N * (N - 1) / W / (N * S2 - S1 * S1) * MST_Qual;
  return DF < 1e-20 ? 0 : DF;
}

namespace {

[[noreturn]] void invalid_arguments() { userror("invalid arguments for MinSquareTree"); }
[[noreturn]] void incorrect_dimensions() { userror("incorrect dimensions in arguments for MinSquareTree"); }

long elements(ALGEB list) { return LENGTH(S(list, 1)) - 1; }

// Copies the n x n matrix m (a LIST of packed rows after LISTtoLISTNUM) into
// a row-major array; any other shape is refused.
std::vector<double> read_square(ALGEB m, int n) {
  std::vector<double> a(static_cast<size_t>(n) * n);
  if (n == 0) return a;
  if (!is_kind(m, LIST) || elements(m) != n) incorrect_dimensions();
  for (int i = 0; i < n; i++) {
    ALGEB row = S(S(m, 1), i + 1);
    if (IMMINT(row) || ID(row) != LISTNUM || LISTNUMLEN(row) != n) incorrect_dimensions();
    std::memcpy(&a[static_cast<size_t>(i) * n], LISTNUMdata(row), sizeof(double) * n);
  }
  return a;
}

// The least edge length: MinLen when it is a number >= 0, else a thousandth
// of the mean distance over the pairs i <= j with a variance.
double settle_MinLen(const LsqData& d, const std::vector<double>& var) {
  ALGEB v = NAMEVALUE(naminstall("MinLen"));
  if (v != nullptr && numeric(v) && DBL(v) >= 0) return DBL(v);
  const int n = d.n;
  if (n < 1) userror("variances are all 0");
  double sum = 0;
  long k = 0;
  for (int i = 0; i < n; i++) {
    for (int j = i; j < n; j++) {
      if (var[static_cast<size_t>(i) * n + j] != 0) {
        sum += d.D(i, j);
        k++;
      }
    }
  }
  if (k == 0) userror("variances are all 0");
  double MinLen = sum / (1000.0 * k);
  if (frame_printlevel() >= 1) {
    char line[80];
    std::snprintf(line, sizeof line, "MinLen not set, using %.5g\n", MinLen);
    prpart(line);
  }
  return MinLen;
}

// Checks the pairs i < j and turns the variances into weights: var, the
// private copy of the caller's matrix, becomes the problem's weights (the
// caller's matrices are never written). Each pair is read before it is
// turned, and visited once.
PairStatistics weigh_pairs(LsqData& d, std::vector<double>&& var) {
  const int n = d.n;
  PairStatistics s;
  d.weight = std::move(var);
  double* w = d.weight.data();
  for (int i = 0; i < n; i++) {
    w[static_cast<size_t>(i) * n + i] = 0;
    for (int j = i + 1; j < n; j++) {
      double& wij = w[static_cast<size_t>(i) * n + j];
      double& wji = w[static_cast<size_t>(j) * n + i];
      const double dij = d.D(i, j), vij = wij;
      if (!(dij == d.D(j, i))) userror("distance matrix not symmetric");
      if (!(vij == wji)) userror("variance matrix not symmetric");
      if (vij < 0) userror("variance cannot be negative");
      if (dij < 0) userror("distance cannot be negative");
      wij = wji = 0;
      if (vij > 0) {
        s.stV0 += 1;
        s.stD1 += dij;
        s.stD2 += dij * dij;
        s.stV1 += 1 / vij;
        wij = wji = 1 / vij;
      }
    }
  }
  return s;
}

// Reads the options (arguments 4 and 5) left to right: a start they build
// is built at once, a later one replacing it. Returns whether a start was
// built.
bool read_options(interp::BuiltinArgs& b, LsqTree& t, ALGEB labels, LsqOptions& opt) {
  bool started = false;
  ALGEB tree = naminstall("Tree");
  for (long k = 4; k <= b.n; k++) {
    ALGEB x = b.a(k);
    if (IMMINT(x)) userror2(x, "is an invalid argument of MinSquareTree");
    if (ID(x) == FUNCTION && S(x, 1) == tree) {
      MapInitialTree(t, x, labels);
      started = true;
    } else if (interp::matches_keyword(x, "Random")) {
      ALGEB p = NAMEVALUE(naminstall("MST_Prob"));
      MST_ApproxTree(t, StartMode::Random, p != nullptr && numeric(p) ? DBL(p) : 0);
      started = true;
    } else if (interp::matches_keyword(x, "NJRandom")) {
      MST_ApproxTree(t, StartMode::NJRandom);
      started = true;
    } else if (interp::matches_keyword(x, "KeepTopology")) {
      opt.KeepTopology = true;
    } else if (ID(x) == EQUATION && interp::matches_keyword(S(x, 1), "Trials") && IMMINT(S(x, 2)) &&
               IMMVAL(S(x, 2)) >= 1) {
      opt.Trials = IMMVAL(S(x, 2));
    } else {
      userror2(x, "is an invalid argument of MinSquareTree");
    }
  }
  return started;
}

// Builds the rooted result from the fitted tree.
class ResultTree {
 public:
  ResultTree(LsqTree& t, ALGEB labels) : t_(t), labels_(labels), tree_(naminstall("Tree")), leaf_(naminstall("Leaf")) {}

  // Roots on the first edge whose length reaches the difference of the mean
  // leaf depths of its two sides (else on the last edge), at the point where
  // both means are equal.
  ALGEB Root() {
    const int ne = t_.ne;
    t_.Incidences();
    int e1 = 0;
    double m0 = 0, m1 = 0;
    for (; e1 < t_.edge_count(); e1++) {
      side_means(e1, m0, m1);
      if (t_.Edge[e1].len >= std::fabs(m0 - m1)) break;
    }
    if (e1 == t_.edge_count()) e1--;
    ALGO_ASSERT(e1 < 2*ne-3);
    const TreeEdge& e = t_.Edge[e1];
    const double h = (m0 + m1 + e.len) / 2;
    ALGEB right = Subtree(m0 - h, e.To, e1);
    ALGEB left = Subtree(m1 - h, e.From, e1);
    return New5(FUNCTION, tree_, left, MakeImm(0), right);
  }

 private:
  // The mean path length from the To end of edge e to the leaves on its
  // side (m0), and from the From end to the leaves on the other (m1).
  void side_means(int e1, double& m0, double& m1) {
    t_.label = 0;
    t_.MS_ShortestPath(0, t_.Edge[e1].To, e1);
    t_.label = 1;
    t_.MS_ShortestPath(0, t_.Edge[e1].From, e1);
    int n[2] = {0, 0};
    double sum[2] = {0, 0};
    for (int i = 0; i < t_.ne; i++) {
      n[t_.ShortestLabel[i]]++;
      sum[t_.ShortestLabel[i]] += t_.ConShortestPath[i];
    }
    ALGO_ASSERT(n[0] > 0 && n[1] > 0);
    m0 = sum[0] / n[0];
    m1 = sum[1] / n[1];
  }

  ALGEB Subtree(double depth, int node, int edgefrom) {
    CheckStack();
    if (t_.is_leaf(node)) {
      ALGEB label = labels_ != nullptr ? S(labels_, node + 1) : MakeImm(node + 1);
      return New5(FUNCTION, leaf_, label, NewNumber(depth), MakeImm(node + 1));
    }
    auto [e1, e2] = t_.other_edges(node, edgefrom);
    ALGEB left = Subtree(depth - t_.Edge[e1].len, t_.other_end(e1, node), e1);
    ALGEB right = Subtree(depth - t_.Edge[e2].len, t_.other_end(e2, node), e2);
    return New6(FUNCTION, tree_, left, NewNumber(depth), right, NewNumber(t_.Edge[edgefrom].support));
  }

  LsqTree& t_;
  ALGEB labels_;
  ALGEB tree_, leaf_;
};

void publish_quality(double d1, int n, const PairStatistics& s) {
  const double qual = MstQuality(d1, n);
  ALGEB q = NewNumber(qual);
  const double DF = DimensionlessFit(s, qual);
  ALGEB df = NewNumber(DF);
  if (frame_printlevel() >= 1) {
    char line[80];
    std::snprintf(line, sizeof line, "dimensionless fitting index %.4g\n", DF);
    prpart(line);
  }
  NAMEVALUE(naminstall("MST_Qual")) = q;
  NAMEVALUE(naminstall("DimensionlessFit")) = df;
}

}  // namespace

ALGEB MinSquareTree(interp::BuiltinArgs& b) {
  if (b.n < 2 || b.n > 5) interp::wrong_count(b);
  ALGEB Dist = b.a(1), Var = b.a(2), Labels = b.n >= 3 ? b.a(3) : nullptr;
  if (!is_kind(Dist, LIST) || !is_kind(Var, LIST)) invalid_arguments();
  if (Labels != nullptr && !IMMINT(Labels) && ID(Labels) == LISTNUM)
    Labels = LISTNUMLEN(Labels) > 0 ? interp::LISTNUMtoLIST(Labels) : New2(LIST, New1(EXPSEQ));
  if (Labels != nullptr && !is_kind(Labels, LIST)) invalid_arguments();

  const long rows = elements(Dist);
  if (rows > MXS) userrorf("number of points should not exceed %d", MXS);
  const int n = static_cast<int>(rows);
  if (elements(Var) != n || (Labels != nullptr && elements(Labels) != n)) incorrect_dimensions();
  LsqData data;
  data.n = n;
  data.dist = read_square(math::LISTtoLISTNUM(Dist), n);
  std::vector<double> var = read_square(math::LISTtoLISTNUM(Var), n);

  data.MinLen = settle_MinLen(data, var);
  if (n < 2) userror("MinSquareTree needs at least 2 points");
  const PairStatistics stats = weigh_pairs(data, std::move(var));

  // The labels are read again when the result is built, after the language
  // has run: a copy of their sequence made now keeps them alive whatever
  // that code does to the caller's list.
  ALGEB labels = Labels != nullptr ? copyalg(S(Labels, 1)) : nullptr;
  auto t = std::make_unique<LsqTree>(data);
  LsqOptions opt;
  opt.verbose = frame_printlevel() >= 1;
  if (!read_options(b, *t, labels, opt)) MST_ApproxTree(*t, StartMode::Deterministic);
  const LsqFit fit = OptimiseLsqTree(*t, opt);
  publish_quality(fit.d1, n, stats);

  // Evaluating Tree loads the library's definition of the result's
  // structures, so that their fields can be selected by name.
  interp::eval(interp::eval(naminstall("Tree")));
  return ResultTree(*t, labels).Root();
}

}  // namespace algo
