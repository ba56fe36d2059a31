// Scratch arrays of the sequence algorithms that hold no store references:
// sized to the call, taken from the heap and freed on every way out (a
// language error unwinds through their destructors). A request the system
// refuses is the language error "ran out of memory", never an abort.
#pragma once

#include <new>
#include <stdexcept>
#include <vector>

#include "kernel/errors.h"

namespace seq {

// The value of solve(), whose scratch containers may grow past what the
// system gives: a refusal ends the call with "ran out of memory".
template <class F>
auto RefusingExhaustion(F solve) {
  try {
    return solve();
  } catch (const std::bad_alloc&) {
    kernel::OutOfMemory();
  } catch (const std::length_error&) {
    kernel::OutOfMemory();
  }
}

// v resized to n elements, each set to fill.
template <class T>
void ScratchAssign(std::vector<T>& v, size_t n, const T& fill = T()) {
  RefusingExhaustion([&] { v.assign(n, fill); });
}

// A new scratch array of n elements, each set to fill.
template <class T>
std::vector<T> Scratch(size_t n, const T& fill = T()) {
  std::vector<T> v;
  ScratchAssign(v, n, fill);
  return v;
}

}  // namespace seq
