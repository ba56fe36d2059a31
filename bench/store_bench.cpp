// Allocation rates of the store next to the system allocator's, for the same
// byte sizes. Prints one table row per case: name, store rate, malloc rate,
// ratio (store / malloc), in millions of operations per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

using namespace kernel;
using Clock = std::chrono::steady_clock;

namespace {

volatile long sink;

template <typename F>
double mops(long ops, F body) {
  auto t0 = Clock::now();
  body();
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return static_cast<double>(ops) / s / 1e6;
}

// Allocation only: the store keeps what it hands out until the next collection.
void alloc_only(long lo, long hi, long ops) {
  std::vector<void*> kept(static_cast<size_t>(ops));
  double store = mops(ops, [&] {
    for (long i = 0; i < ops; i++) {
      long n = lo + i % (hi - lo + 1);
      ALGEB p = get_space(n);
      p[0] = n;
      kept[static_cast<size_t>(i)] = p;
    }
  });
  double sys = mops(ops, [&] {
    for (long i = 0; i < ops; i++) {
      long n = lo + i % (hi - lo + 1);
      long* p = static_cast<long*>(std::malloc(static_cast<size_t>(n) * sizeof(long)));
      p[0] = n;
      kept[static_cast<size_t>(i)] = p;
    }
  });
  for (void* p : kept) std::free(p);
  std::printf("%-34s %10.1f %10.1f %7.2f\n", ("get_space " + std::to_string(lo) + "-" + std::to_string(hi) +
                                              " words").c_str(), store, sys, store / sys);
}

// Allocation and release in turns, a window of live blocks kept.
void churn(long lo, long hi, long ops) {
  constexpr size_t kWindow = 64;
  std::vector<std::pair<ALGEB, long>> window(kWindow, {nullptr, 0});
  double store = mops(ops, [&] {
    for (long i = 0; i < ops; i++) {
      long n = lo + (i * 7) % (hi - lo + 1);
      auto& slot = window[static_cast<size_t>(i) % kWindow];
      if (slot.first != nullptr) release(slot.first, slot.second);
      ALGEB p = get_space(n);
      p[0] = n;
      slot = {p, n};
    }
  });
  std::vector<void*> sys_window(kWindow, nullptr);
  double sys = mops(ops, [&] {
    for (long i = 0; i < ops; i++) {
      long n = lo + (i * 7) % (hi - lo + 1);
      void*& slot = sys_window[static_cast<size_t>(i) % kWindow];
      std::free(slot);
      long* p = static_cast<long*>(std::malloc(static_cast<size_t>(n) * sizeof(long)));
      p[0] = n;
      slot = p;
    }
  });
  for (void* p : sys_window) std::free(p);
  std::printf("%-34s %10.1f %10.1f %7.2f\n", ("alloc/release " + std::to_string(lo) + "-" + std::to_string(hi) +
                                              " words").c_str(), store, sys, store / sys);
}

}  // namespace

int main() {
  SetStackBoundsOfThisThread();
  KernelInit();
  std::printf("%-34s %10s %10s %7s\n", "case (Mops/s)", "store", "malloc", "ratio");
  alloc_only(2, 7, 20000000);
  alloc_only(8, 25, 10000000);
  alloc_only(26, 2000, 1000000);
  churn(1, 25, 20000000);
  churn(26, 2000, 5000000);
  return 0;
}
