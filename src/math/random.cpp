// The lagged additive generator x[n] = frac(x[n-128] + 32 x[n-19] + x[n-67]/128)
// and the polar normal generator on top of it.
#include "random.h"

#include <cmath>
#include <cstdint>

namespace math {

double rand_a[RANDSIZE];
int randi = RANDSIZE - 1;
double Normal_Rand_2 = 0;

namespace {

// s := x + y exactly split into the rounded sum and its rounding error.
inline double add_with_error(double x, double y, double& err) {
  double s = x + y;
  err = std::fabs(x) > std::fabs(y) ? y - (s - x) : x - (s - y);
  return s;
}

}  // namespace

void msrand(int seed) {
  // |seed| and the recurrence run in 32-bit unsigned arithmetic, which wraps
  // exactly as the stream requires and never overflows a signed int.
  uint32_t v = seed < 0 ? 0u - static_cast<uint32_t>(seed) : static_cast<uint32_t>(seed);
  for (int i = 0; i < RANDSIZE; i++) {
    v = (v * 65539u + 1u) & 0x7fffffffu;
    rand_a[i] = static_cast<double>(v) * 0x1p-31;
  }
  randi = RANDSIZE - 1;
}

double mrand() {
  int k = (randi + 1) % RANDSIZE;
  randi = k;
  double a = rand_a[k];
  double b = 32 * rand_a[(k + RANDSIZE - 19) % RANDSIZE];
  double c = rand_a[(k + RANDSIZE - 67) % RANDSIZE] / 128;
  // The sum is carried with its rounding error so that the fractional part
  // keeps the low bits that a plain sum of numbers up to 33 would lose.
  double e, e2, e3, e4;
  double s1 = add_with_error(a, b, e);
  double s2 = add_with_error(s1, c, e2);
  e += e2;
  double f = std::floor(s2 + e);
  double d = add_with_error(s2, -f, e3);
  e += e3;
  double x = add_with_error(d, e, e4);
  double r = x + e4;
  rand_a[k] = r;
  return r;
}

double Normal_Rand() {
  if (Normal_Rand_2 != 0) {
    double kept = Normal_Rand_2;
    Normal_Rand_2 = 0;
    return kept;
  }
  double x1, x2, w;
  // w = 0 would make the deviates 0 * infinity; such a pair is drawn again.
  do {
    x1 = 2 * mrand() - 1;
    x2 = 2 * mrand() - 1;
    w = x1 * x1 + x2 * x2;
  } while (w > 1 || w == 0);
  double y = std::sqrt(-2 * std::log(w) / w);
  Normal_Rand_2 = x1 * y;
  return x2 * y;
}

}  // namespace math
