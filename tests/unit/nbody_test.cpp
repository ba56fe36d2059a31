// The embedding: the potential's derivatives against finite differences, its
// invariances and work counts, the line search, the point and global Newton
// steps, the sweep, the normal position, an interrupted call, and the whole
// built-in against classical scaling (tests/tools/nbody_vs_mds.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "algo/nbody.h"
#include "algo/nbody_builtins.h"
#include "algo/nbody_moves.h"
#include "algo/nbody_potential.h"
#include "interp_env.h"
#include "kernel/hashtab.h"
#include "kernel/session.h"
#include "kernel/workstore.h"
#include "math/matrix.h"
#include "math/random.h"
#include "tool_env.h"

using namespace algo;
using kernel::ALGEB;
using testenv::error_of;

namespace {

// A problem with its arrays: n points in k1 dimensions (k2 kept), random
// target distances and weights, every coefficient given.
struct Problem {
  std::vector<double> dist, ivar, x, x2, x4;
  NBodyProblem p;

  Problem(int n, int k1, int k2, double rho1, double rho2, double alpha, unsigned seed = 1)
      : dist(n * n), ivar(n * n), x(n * k1), x2(n * k1), x4(n * k1) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.5, 2);
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        dist[i * n + j] = dist[j * n + i] = u(gen);
        ivar[i * n + j] = ivar[j * n + i] = u(gen);
      }
    for (double& c : x) c = u(gen) - 1.25;
    p.n = n;
    p.k1 = k1;
    p.k2 = k2;
    p.dist = dist.data();
    p.ivar = ivar.data();
    p.rho1 = rho1;
    p.rho2 = rho2;
    p.alpha = alpha;
    p.ave_d = 1;
    p.x2 = x2.data();
    p.x4 = x4.data();
  }
  // Leaves the pair (i, j) without information.
  void unweight(int i, int j) { ivar[i * p.n + j] = ivar[j * p.n + i] = 0; }
  void set_distance(int i, int j, double d) { dist[i * p.n + j] = dist[j * p.n + i] = d; }
  void set_weight(int i, int j, double w) { ivar[i * p.n + j] = ivar[j * p.n + i] = w; }
};

// The counter's growth over f, counted from 0 so that it compares exactly.
template <class F>
double cost_of(F f) {
  const double before = NBody_Cost;
  NBody_Cost = 0;
  f();
  const double cost = NBody_Cost;
  NBody_Cost = before + cost;
  return cost;
}

void expect_close(double fd, double exact, const std::string& what) {
  EXPECT_LE(std::fabs(fd - exact), 1e-6 * std::max(1.0, std::fabs(exact))) << what << ": " << fd << " vs " << exact;
}

// The coefficients of each term alone and together; a zero weight on a
// consecutive pair leaves it to the chain and the repulsion.
struct Terms {
  const char* name;
  double rho1, rho2, alpha;
};
const Terms kTerms[] = {
    {"misfit", 0, 0, 0},  {"repulsion", 0.3, 0, 0}, {"chain", 0, 0.2, 0},
    {"alpha", 0, 0, 0.7}, {"all", 0.3, 0.2, 0.7},
};

TEST(NBodyPotential, DerivativesMatchFiniteDifferences) {
  const double h = 1e-5;
  for (const Terms& t : kTerms) {
    Problem pr(5, 3, 1, t.rho1, t.rho2, t.alpha);
    pr.unweight(1, 2);
    NBodyProblem& p = pr.p;
    const int N = p.n * p.k1;
    std::vector<double> hess(N * N), grad(N);
    HessianAll(p, pr.x.data(), hess.data(), grad.data());
    for (int i = 0; i < p.n; i++) {
      point pt, hp;
      Gradient(p, pr.x.data(), i, pt);
      Hessian(p, pr.x.data(), i, hp);
      EXPECT_DOUBLE_EQ(pt.en, TotEnergyOne(p, pr.x.data(), i)) << t.name;
      for (int a = 0; a < p.k1; a++) {
        double& c = pr.x[i * p.k1 + a];
        const double kept = c;
        c = kept + h;
        double e_plus = TotEnergy(p, pr.x.data());
        c = kept - h;
        double e_minus = TotEnergy(p, pr.x.data());
        c = kept;
        std::string what = std::string(t.name) + " point " + std::to_string(i) + " coordinate " + std::to_string(a);
        expect_close((e_plus - e_minus) / (2 * h), pt.acc[a], what + " gradient");
        EXPECT_EQ(grad[i * p.k1 + a], pt.acc[a]) << what;
        // Row (i, a) of the Hessian: the derivative of every point's gradient.
        for (int j = 0; j < p.n; j++) {
          point up, down;
          c = kept + h;
          Gradient(p, pr.x.data(), j, up);
          c = kept - h;
          Gradient(p, pr.x.data(), j, down);
          c = kept;
          for (int b = 0; b < p.k1; b++) {
            double fd = (up.acc[b] - down.acc[b]) / (2 * h);
            int row = std::max(i * p.k1 + a, j * p.k1 + b), col = std::min(i * p.k1 + a, j * p.k1 + b);
            expect_close(fd, hess[row * N + col], what + " against point " + std::to_string(j) + " coordinate " +
                                                      std::to_string(b));
            if (j == i && b <= a) {
              EXPECT_EQ(hp.dacc[a * p.k1 + b], hess[row * N + col]) << what;
            }
          }
        }
      }
    }
    for (int r = 0; r < N; r++)
      for (int c = r + 1; c < N; c++) EXPECT_EQ(hess[r * N + c], 0) << "upper triangle " << r << "," << c;
  }
}

TEST(NBodyPotential, WithoutExtraDimensionsInvariantUnderRigidMotions) {
  Problem pr(6, 3, 3, 0.3, 0.2, 0.7);
  const double e = TotEnergy(pr.p, pr.x.data());
  // A rotation about an axis, a reflection of the first coordinate, a shift.
  const double c = std::cos(0.7), s = std::sin(0.7);
  const double M[3][3] = {{-c, -s, 0}, {-s * 0.6, c * 0.6, 0.8}, {s * 0.8, -c * 0.8, 0.6}};
  std::vector<double> y(pr.x.size());
  for (int i = 0; i < pr.p.n; i++)
    for (int r = 0; r < 3; r++) {
      double v = 1.5 * (r + 1);
      for (int k = 0; k < 3; k++) v += M[r][k] * pr.x[i * 3 + k];
      y[i * 3 + r] = v;
    }
  EXPECT_NEAR(TotEnergy(pr.p, y.data()), e, 1e-12 * e);
}

TEST(NBodyPotential, WorkCountsFollowTheirFormulas) {
  for (int n : {2, 3}) {
    Problem pr(n, 2, 2, 0, 0, 0);
    EXPECT_EQ(cost_of([&] { TotEnergy(pr.p, pr.x.data()); }), n == 2 ? 1 : 3) << n;
  }
  Problem pr(5, 3, 2, 0, 0.1, 0);
  point pt;
  EXPECT_DOUBLE_EQ(cost_of([&] { TotEnergyOne(pr.p, pr.x.data(), 1); }), 5);
  EXPECT_DOUBLE_EQ(cost_of([&] { Gradient(pr.p, pr.x.data(), 1, pt); }), 0.3 * 3 * 5 + 5);
  EXPECT_DOUBLE_EQ(cost_of([&] { Hessian(pr.p, pr.x.data(), 1, pt); }), 3 * 5 * (1 + 0.3 * 3));
  std::vector<double> hess(15 * 15), grad(15);
  EXPECT_DOUBLE_EQ(cost_of([&] { HessianAll(pr.p, pr.x.data(), hess.data(), grad.data()); }),
                   5 * (3 * 5 * (1 + 0.3 * 3)) + 3 * 2 * 5 * 4 / 4);
}

// Coincident points: a pair the routine uses raises its own message; a pair
// without weight, repulsion or chain is left out except by HessianAll.
TEST(NBodyPotential, CoincidentPoints) {
  Problem pr(3, 2, 2, 0, 0, 0);
  pr.x[2] = pr.x[4], pr.x[3] = pr.x[5];  // points 1 and 2
  point pt;
  std::vector<double> hess(36), grad(6);
  EXPECT_EQ(error_of([&] { Gradient(pr.p, pr.x.data(), 1, pt); }), "Gradient: s==0");
  EXPECT_EQ(error_of([&] { Hessian(pr.p, pr.x.data(), 2, pt); }), "Hessian: s==0");
  pr.unweight(1, 2);
  EXPECT_EQ(error_of([&] { Hessian(pr.p, pr.x.data(), 2, pt); }), "");
  EXPECT_TRUE(std::isfinite(TotEnergy(pr.p, pr.x.data())));
  EXPECT_EQ(error_of([&] { HessianAll(pr.p, pr.x.data(), hess.data(), grad.data()); }),
            "two points coincide, cannot compute hessian");
  pr.p.rho2 = 0.1;  // the pair is consecutive: its chain term counts
  EXPECT_EQ(error_of([&] { Hessian(pr.p, pr.x.data(), 2, pt); }), "Hessian: s==0");
}

TEST(NBodyPotential, BoundIsSetThenAveragedHarmonically) {
  Problem pr(4, 2, 2, 0.3, 0.2, 0);
  pr.p.ave_d = 1.25;
  auto bound = [&](const std::vector<double>& x) {
    double S1 = 0, S2 = 0, S3 = 0;
    for (int i = 0; i < 4; i++)
      for (int j = i + 1; j < 4; j++) {
        double r = std::hypot(x[2 * i] - x[2 * j], x[2 * i + 1] - x[2 * j + 1]);
        double m = std::max(r, pr.dist[4 * i + j]);
        S1 += r * m * pr.ivar[4 * i + j];
        S2 += 1 / std::pow(r, 4);
        S3 += r;
      }
    return (2 * S1 + 5 * 0.3 * S2 + 0.2 * S3) / 67108864 / (std::sqrt(2.0) * 1.25);
  };
  ComputeNBodyBounds(pr.p, pr.x.data());
  const double t1 = bound(pr.x);
  EXPECT_NEAR(pr.p.max_acc_cut, t1, 1e-12 * t1);
  for (double& c : pr.x) c *= 3;
  ComputeNBodyBounds(pr.p, pr.x.data());
  const double t2 = bound(pr.x);
  EXPECT_NEAR(pr.p.max_acc_cut, 2 / (1 / t2 + 1 / t1), 1e-12 * t2);
}

// Two points without a pair term, point 1's second coordinate penalised:
// moving it from 3 by h along -1 gives E = (3 - h)^2, minimal at h = 3.
struct Parabola : Problem {
  Parabola() : Problem(2, 2, 1, 0, 0, 1) {
    unweight(0, 1);
    x = {0, 0, 0, 3};
  }
};

TEST(NBodyLineSearch, FindsTheMinimumOfAQuadratic) {
  for (double direction : {-1.0, 1.0}) {  // along +1 the first step raises E: searched backwards
    Parabola l;
    const double dx[2] = {0, direction};
    EXPECT_EQ(BrentOne(l.p, l.x.data(), dx, 1, 9, 0.1, 50), 1) << direction;
    EXPECT_NEAR(l.x[3], 0, 1e-6) << direction;
    EXPECT_EQ(l.x[2], 0);
  }
  Parabola l;
  const double dx[4] = {0, 0, 0, -1};
  EXPECT_EQ(BrentAll(l.p, l.x.data(), dx, 9, 0.1, 50), 1);
  EXPECT_NEAR(l.x[3], 0, 1e-6);
}

// Point 1 at distance 3 from point 0 with a target of 10^12: every step
// away improves, however far the bracket expands.
TEST(NBodyLineSearch, GivesUpAfter52ImprovingExpansions) {
  Problem l(2, 1, 1, 0, 0, 0);
  l.set_distance(0, 1, 1e12);
  l.x = {0, 3};
  const double dx[1] = {1};
  double cost = cost_of([&] { EXPECT_EQ(BrentOne(l.p, l.x.data(), dx, 1, TotEnergy(l.p, l.x.data()), 1e-3, 50), 0); });
  EXPECT_EQ(l.x, (std::vector<double>{0, 3}));
  EXPECT_EQ(cost, 1 + (1 + 52) * 2);  // the start value, then each trial step's TotEnergyOne
}

// A full Newton step that lowers the point's share is taken as it is: one
// block, one factorisation, one evaluation.
TEST(NBodyNewtonOne, AcceptsAFullStepWithoutLineSearch) {
  Problem pr(4, 2, 2, 0, 0, 0);
  pr.x = {0, 0, 1, 0, 0, 1, 1, 1};
  for (int i = 0; i < 4; i++)
    for (int j = i + 1; j < 4; j++)
      pr.set_distance(i, j, std::hypot(pr.x[2 * i] - pr.x[2 * j], pr.x[2 * i + 1] - pr.x[2 * j + 1]));
  pr.x[0] = 0.05, pr.x[1] = -0.03;
  const double before = TotEnergyOne(pr.p, pr.x.data(), 0);
  point pt;
  int result = 0;
  double cost = cost_of([&] { result = NewtonOne(pr.p, pr.x.data(), 0, pt); });
  EXPECT_EQ(result, 1);
  EXPECT_LT(TotEnergyOne(pr.p, pr.x.data(), 0), 1e-3 * before);
  EXPECT_DOUBLE_EQ(cost, 2 * 4 * (1 + 0.3 * 2) + 0.161 * 8 + 4);
}

// Point 0 too close to point 1 (r = 0.5, target 1): the block has the
// eigenvalues -2 (across the pair) and 2 (along it), so the factorisation
// fails and the eigenvector step is taken. Each iteration adds its block and
// the factorisation's cube term, each evaluation n, and each eigenvector step
// the decomposition's cube term.
TEST(NBodyNewtonOne, IndefiniteBlockTakesTheSpectralPath) {
  Problem pr(3, 2, 2, 0, 0, 0);
  pr.unweight(0, 2);
  pr.unweight(1, 2);
  pr.set_distance(0, 1, 1);
  pr.set_weight(0, 1, 1);
  pr.x = {0.5, 0, 0, 0, 5, 5};
  const double before = TotEnergyOne(pr.p, pr.x.data(), 0);
  pr.p.printlevel = 11;
  point pt;
  testing::internal::CaptureStdout();
  double cost = cost_of([&] { NewtonOne(pr.p, pr.x.data(), 0, pt); });
  std::string trace = testing::internal::GetCapturedStdout();
  auto count = [&](const std::string& what) {
    long c = 0;
    for (size_t at = trace.find(what); at != std::string::npos; at = trace.find(what, at + 1)) c++;
    return c;
  };
  const long blocks = count("NewtonOne: i=0"), spectral = count("Cholesky failed for 0, using spectral");
  ASSERT_GE(spectral, 1) << trace;
  EXPECT_LT(TotEnergyOne(pr.p, pr.x.data(), 0), before);
  double rest = cost - blocks * (2 * 3 * (1 + 0.3 * 2) + 0.161 * 8) - spectral * 2.58 * 8;
  EXPECT_NEAR(rest / 3, std::round(rest / 3), 1e-9) << cost << "\n" << trace;
  EXPECT_GE(rest, 3);
}

// Distances that violate the triangle inequality leave a positive minimum;
// once there, a sweep cannot lower the potential and reports 0.
TEST(NBodySweep, ReportsZeroWhenThePotentialStaysPut) {
  Problem pr(3, 2, 2, 0, 0, 0);
  pr.set_distance(0, 1, 1);
  pr.set_distance(0, 2, 1);
  pr.set_distance(1, 2, 3);
  pr.set_weight(0, 1, 1);
  pr.set_weight(0, 2, 1);
  pr.set_weight(1, 2, 1);
  double g = 1;
  int sweeps = 0;
  for (; g != 0 && sweeps < 200; sweeps++) {
    double e0 = TotEnergy(pr.p, pr.x.data());
    g = CompositionAll(pr.p, pr.x.data());
    if (g == 0) {
      EXPECT_LE(e0 - TotEnergy(pr.p, pr.x.data()), std::ldexp(e0, -52));
    }
  }
  EXPECT_EQ(g, 0) << sweeps;
  EXPECT_NEAR(TotEnergy(pr.p, pr.x.data()), 1.0 / 3, 1e-9);  // the collinear fit: misfits 1/3, 1/3, -1/3
}

// Near its minimum a layout comes within rounding of it in one global step.
TEST(NBodyNewtonAll, SolvesNearTheMinimumAndReservesOnFirstUse) {
  Problem pr(5, 2, 2, 0, 0, 0);
  std::vector<double> exact = {0, 0, 1, 0, 1, 1, 0, 1, 0.4, 0.3};
  for (int i = 0; i < 5; i++)
    for (int j = i + 1; j < 5; j++)
      pr.set_distance(i, j, std::hypot(exact[2 * i] - exact[2 * j], exact[2 * i + 1] - exact[2 * j + 1]));
  pr.x = exact;
  for (size_t a = 0; a < pr.x.size(); a++) pr.x[a] += 1e-4 * std::sin(3.0 * a);
  const double before = TotEnergy(pr.p, pr.x.data());
  NewtonAll(pr.p, pr.x.data());
  EXPECT_NE(pr.p.hessian, nullptr);
  EXPECT_NE(pr.p.gradient, nullptr);
  EXPECT_LT(TotEnergy(pr.p, pr.x.data()), 1e-6 * before);
  kernel::WSReturn();
}

// Beyond 2000 coordinates the step counts its work, checks the points and
// fails in the solver, without the (n k1)^2 array.
TEST(NBodyNewtonAll, TooManyCoordinates) {
  Problem pr(401, 5, 5, 0.1, 0, 0);
  const double N = 401 * 5;
  double cost = cost_of([&] {
    EXPECT_EQ(error_of([&] { NewtonAll(pr.p, pr.x.data()); }), "dimension too large for GaussElim");
  });
  EXPECT_EQ(pr.p.hessian, nullptr);
  EXPECT_FALSE(kernel::WSHeld());
  EXPECT_NEAR(cost, 401 * (5 * 401 * (1 + 0.3 * 5)) + 5 * 4 * 401 * 400 / 4 + 0.282 * N * N * N, 1e-6 * cost);
  pr.p.gradient = nullptr;
  std::copy(pr.x.begin() + 5 * 300, pr.x.begin() + 5 * 301, pr.x.begin() + 5 * 7);
  pr.unweight(7, 300);
  pr.p.rho1 = 0;
  EXPECT_EQ(error_of([&] { NewtonAll(pr.p, pr.x.data()); }), "two points coincide, cannot compute hessian");
}

TEST(NBodyNormalize, PutsAnyRigidCopyInTheSamePosition) {
  const int n = 5, k = 3;
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> u(-2, 2);
  std::vector<double> x(n * k);
  for (double& c : x) c = u(gen);
  // The same points turned, mirrored in the second coordinate and shifted.
  const double c = std::cos(1.1), s = std::sin(1.1);
  const double M[3][3] = {{c, -s, 0}, {-s, -c, 0}, {0, 0, 1}};
  std::vector<double> y(n * k);
  for (int i = 0; i < n; i++)
    for (int r = 0; r < k; r++) {
      y[i * k + r] = 0.5 - r;
      for (int m = 0; m < k; m++) y[i * k + r] += M[r][m] * x[i * k + m];
    }
  NBodyNormalize(x.data(), n, k);
  NBodyNormalize(y.data(), n, k);
  for (int a = 0; a < n * k; a++) EXPECT_NEAR(x[a], y[a], 1e-12) << a;
  for (int d = 0; d < k; d++) EXPECT_EQ(x[d], 0);
  EXPECT_EQ(x[k + 1], 0);
  EXPECT_EQ(x[k + 2], 0);
  EXPECT_EQ(x[2 * k + 2], 0);
  for (int d = 0; d < k; d++) {
    double largest = 0;
    for (int i = 0; i < n; i++)
      if (std::fabs(x[i * k + d]) > std::fabs(largest)) largest = x[i * k + d];
    EXPECT_GT(largest, 0) << d;
  }
}

// An interrupt ends the call at its next iteration: nothing is assigned and
// no working storage is held.
TEST(NBodyCall, InterruptLeavesNothingBehind) {
  math::msrand(1);
  for (const char* name : {"NBodyPotential", "NBody_Cost"}) interp::assign(kernel::naminstall(name), kernel::MakeImm(-1), 0);
  const double triangle[9] = {0, 1, 1, 1, 0, 1, 1, 1, 0}, ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  ALGEB D = math::NewMatrix(triangle, 3, 3), V = math::NewMatrix(ones, 3, 3);
  const double before = NBody_Cost;
  kernel::InterruptNow = 1;
  int code = 0;
  try {
    NBody(D, V, 2, 2, 0, 0, nullptr);
  } catch (const kernel::NonLocalExit& e) {
    code = e.code;
  }
  kernel::InterruptNow = 0;
  EXPECT_EQ(code, kernel::Main);
  EXPECT_FALSE(kernel::WSHeld());
  EXPECT_EQ(kernel::SettingValue("NBodyPotential"), kernel::MakeImm(-1));
  EXPECT_EQ(kernel::SettingValue("NBody_Cost"), kernel::MakeImm(-1));
  EXPECT_EQ(NBody_Cost, before);
  ALGEB X = NBody(D, V, 2, 2, 0, 0, nullptr);
  EXPECT_FALSE(kernel::WSHeld());
  EXPECT_NE(kernel::SettingValue("NBodyPotential"), kernel::MakeImm(-1));
  EXPECT_EQ(kernel::LENGTH(kernel::S(X, 1)) - 1, 3);
}

TEST(NBodyCall, AgreesWithClassicalScaling) {
  std::string out;
  if (testenv::shell("/usr/bin/python3 -c 'import numpy' 2>/dev/null", &out) != 0)
    GTEST_SKIP() << "python3-numpy is not installed";
  int status = testenv::shell("/usr/bin/python3 tests/tools/nbody_vs_mds.py '" PELMAR_BINARY "' 2>&1", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("12 cases, 0 failed checks"), std::string::npos) << out;
  std::printf("%s", out.c_str());
}

}  // namespace
