// Built-in 310: the embedding's settings, arguments and result as language
// values.
#include "algo/nbody_builtins.h"

#include <cmath>

#include "algo/nbody.h"
#include "algo/nbody_moves.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "kernel/workstore.h"
#include "math/matrix.h"

namespace algo {

using kernel::ALGEB;
using kernel::is_kind;

namespace {

// The elements of a LIST or SET.
long element_count(ALGEB v) { return kernel::LENGTH(kernel::S(v, 1)) - 1; }
ALGEB element(ALGEB v, long i) { return kernel::S(kernel::S(v, 1), i); }

// The periods of the long-range moves: the elements of the set GAP, each a
// positive immediate integer; the default periods when GAP holds no set.
LongRangePeriods read_gap() {
  LongRangePeriods gap;
  ALGEB v = kernel::SettingValue("GAP");
  if (!is_kind(v, kernel::SET)) return gap;
  long count = element_count(v);
  if (count > LONGR) kernel::userror("too many elements in GAP");
  for (long q = 1; q <= count; q++) {
    ALGEB e = element(v, q);
    if (!kernel::IMMINT(e) || kernel::IMMVAL(e) <= 0) kernel::userror("GAP does not contain a small posint");
    gap.period[q - 1] = kernel::IMMVAL(e);
  }
  gap.count = static_cast<int>(count);
  return gap;
}

// A list of 8 positive numbers in NBody_Parameters replaces OPT (the
// iteration count rounded to an integer); it is checked whole first, so a
// refused list changes nothing.
void read_parameters() {
  ALGEB v = kernel::SettingValue("NBody_Parameters");
  double opt[NOPT];
  if (is_kind(v, kernel::LIST)) {
    if (element_count(v) != NOPT) kernel::userror("wrong number of elements in NBody_Parameters");
    for (int q = 0; q < NOPT; q++) {
      ALGEB e = element(v, q + 1);
      opt[q] = kernel::numeric(e) ? kernel::DBL(e) : 0;
    }
  } else if (is_kind(v, kernel::LISTNUM)) {
    if (kernel::LISTNUMLEN(v) != NOPT) kernel::userror("wrong number of elements in NBody_Parameters");
    for (int q = 0; q < NOPT; q++) opt[q] = kernel::LISTNUMdata(v)[q];
  } else {
    return;
  }
  for (double o : opt)
    if (!(o > 0)) kernel::userror("invalid entry in NBody_Parameters");
  opt[1] = std::nearbyint(opt[1]);
  for (int q = 0; q < NOPT; q++) OPT[q] = opt[q];
}

// The rows of a matrix argument, or -1 when it is no list.
long matrix_rows(ALGEB m) { return is_kind(m, kernel::LIST) ? element_count(m) : -1; }

void check_arguments(ALGEB Dist, ALGEB Var, const NBodyProblem& p) {
  if (p.rho1 < 0) kernel::userror("NBody: rho1 should not be negative");
  if (p.rho2 < 0) kernel::userror("NBody: rho2 should not be negative");
  long n = matrix_rows(Dist);
  if (n < 0 || math::LISTcolumns(Dist) != n) kernel::userror("distance is not a square matrix");
  long nv = matrix_rows(Var);
  if (nv < 0) kernel::userror("variance is not a square matrix");
  if (nv != n) kernel::userror("distance and variance are not same size");
  if (math::LISTcolumns(Var) != n) kernel::userror("variance is not a square matrix");
  if (p.k1 < p.k2) kernel::userror("k1 < k2");
  if (p.k1 > DIM_MAX) kernel::userrorf("this implementation requires k1 <= %d", DIM_MAX);
  if (p.k2 < 1) kernel::userror("NBody: k2 should be at least 1");
}

double* doubles(long count) { return static_cast<double*>(WorkingStorage(sizeof(double) * count)); }

// The coordinates inipos gives (a list of at most n rows of k2 or k1
// numbers, each the first coordinates of its point) into x; the others stay
// UNSET.
void read_start_layout(ALGEB inipos, const NBodyProblem& p, double* x) {
  for (long a = 0, size = static_cast<long>(p.n) * p.k1; a < size; a++) x[a] = UNSET;
  if (inipos == nullptr) return;
  if (!is_kind(inipos, kernel::LIST)) kernel::userror2(inipos, "inipos is not a LIST");
  long rows = element_count(inipos);
  if (rows > p.n) kernel::userror("inipos has too many points");
  for (long r = 0; r < rows; r++) {
    ALGEB row = element(inipos, r + 1);
    bool packed = is_kind(row, kernel::LISTNUM);
    if (!packed && !is_kind(row, kernel::LIST)) kernel::userror("inipos is not a matrix");
    long len = packed ? kernel::LISTNUMLEN(row) : element_count(row);
    if (len != p.k2 && len != p.k1) kernel::userror("wrong number of coordinates in inipos");
    for (long d = 0; d < len; d++)
      x[r * p.k1 + d] = packed ? kernel::LISTNUMdata(row)[d] : kernel::DBL(element(row, d + 1));
  }
}

void assign_number(const char* name, double v) {
  interp::assign(kernel::naminstall(name), kernel::NewNumber(v), 0);
}

ALGEB bi_NBody(interp::BuiltinArgs& b) {
  if (b.n < 3) interp::wrong_count(b);
  int k1 = interp::toInteger(b.a(3));
  int k2 = b.n >= 4 ? interp::toInteger(b.a(4)) : k1;
  double rho1 = b.n >= 5 ? kernel::DBL(b.a(5)) : 0;
  double rho2 = b.n >= 6 ? kernel::DBL(b.a(6)) : 0.01;
  return NBody(b.a(1), b.a(2), k1, k2, rho1, rho2, b.n >= 7 ? b.a(7) : nullptr);
}

}  // namespace

ALGEB NBody(ALGEB Dist, ALGEB Var, int k1, int k2, double rho1, double rho2, ALGEB inipos) {
  LongRangePeriods gap = read_gap();
  read_parameters();
  NBodyProblem p;
  p.k1 = k1;
  p.k2 = k2;
  p.rho1 = rho1;
  p.rho2 = rho2;
  p.printlevel = kernel::frame_printlevel();
  check_arguments(Dist, Var, p);
  p.n = static_cast<int>(matrix_rows(Dist));
  const long n = p.n;
  double* dist = doubles(n * n);
  double* var = doubles(n * n);
  math::ListToArray(Dist, dist, n, n);
  math::ListToArray(Var, var, n, n);
  NBodySetUp(p, dist, var);
  double* x = doubles(n * k1);
  read_start_layout(inipos, p, x);
  NBodyRandomStart(p, x);
  NBodyMinimise(p, x, gap);
  assign_number("NBodyPotential", TotEnergy(p, x));
  assign_number("NBody_Cost", NBody_Cost);
  NBodyNormalize(x, p.n, p.k2);
  ALGEB result = math::NewMatrix(x, n, p.k2);
  kernel::WSReturn();
  return result;
}

void BindNBodyBuiltins(interp::BindFn bind) { bind(310, bi_NBody, nullptr); }

}  // namespace algo
