// The Shell sort of the algorithm modules: gaps g -> (5g - 1) / 11 from the
// element count down, 1 once below 5, ending after the pass with gap 1.
// Within a pass an element moves only past elements that sort strictly
// before it, so where equal keys end up is fixed by the gap sequence; the
// results of the callers depend on that order.
#pragma once

#include <utility>

namespace algo {

// The gap that follows g.
inline long NextShellGap(long g) { return g < 5 ? 1 : (5 * g - 1) / 11; }

// The passes of ShellSort with the gaps that follow g0 (g0 in place of the
// element count).
template <class T, class Before>
void ShellSortFrom(T* a, long n, long g0, Before before) {
  long g = g0;
  do {
    g = NextShellGap(g);
    for (long i = n - 1 - g; i >= 0; i--) {
      T lifted = a[i];
      long j = i;
      for (; j + g < n && before(a[j + g], lifted); j += g) a[j] = a[j + g];
      a[j] = lifted;
    }
  } while (g > 1);
}

// Sorts a[0 .. n-1] so that no element sorts before one it follows;
// before(x, y) is true when x sorts strictly before y.
template <class T, class Before>
void ShellSort(T* a, long n, Before before) {
  ShellSortFrom(a, n, n, before);
}

// Sorts a[lo .. up], which is expected to be nearly sorted already: three
// cycles of a forward and a backward exchange pass, each narrowing the range
// still out of order, then, if some of it is left, the Shell passes over the
// whole of a[lo .. up] with the gaps that follow the width of that range.
template <class T, class Before>
void ResortNearlySorted(T* a, long lo, long up, Before before) {
  long L = lo, U = up;
  for (int cycle = 0; cycle < 3; cycle++) {
    long r = L;
    for (long i = L; i < U; i++) {
      if (before(a[i + 1], a[i])) {
        std::swap(a[i], a[i + 1]);
        r = i;
      }
    }
    U = r;
    r = U;
    for (long i = U; i > L; i--) {
      if (before(a[i], a[i - 1])) {
        std::swap(a[i - 1], a[i]);
        r = i;
      }
    }
    L = r;
  }
  if (U - L + 1 > 1) ShellSortFrom(a + lo, up - lo + 1, U - L + 1, before);
}

}  // namespace algo
