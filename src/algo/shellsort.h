// The Shell sort of the algorithm modules: gaps g -> (5g - 1) / 11 from the
// element count down, 1 once below 5, ending after the pass with gap 1.
// Within a pass an element moves only past elements that sort strictly
// before it, so where equal keys end up is fixed by the gap sequence; the
// results of the callers depend on that order.
#pragma once

namespace algo {

// Sorts a[0 .. n-1] so that no element sorts before one it follows;
// before(x, y) is true when x sorts strictly before y.
template <class T, class Before>
void ShellSort(T* a, long n, Before before) {
  long g = n;
  do {
    g = g < 5 ? 1 : (5 * g - 1) / 11;
    for (long i = n - 1 - g; i >= 0; i--) {
      T lifted = a[i];
      long j = i;
      for (; j + g < n && before(a[j + g], lifted); j += g) a[j] = a[j + g];
      a[j] = lifted;
    }
  } while (g > 1);
}

}  // namespace algo
