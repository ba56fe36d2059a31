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

// Allocation only, twice: first from fresh memory (page faults included for
// both allocators), then, after every block was given back, from the free
// structures each allocator keeps.
void alloc_only(long lo, long hi, long ops) {
  std::vector<void*> kept(static_cast<size_t>(ops));
  auto size_of = [&](long i) { return lo + i % (hi - lo + 1); };
  auto store_round = [&] {
    return mops(ops, [&] {
      for (long i = 0; i < ops; i++) {
        ALGEB p = get_space(size_of(i));
        p[0] = i;
        kept[static_cast<size_t>(i)] = p;
      }
    });
  };
  auto sys_round = [&] {
    return mops(ops, [&] {
      for (long i = 0; i < ops; i++) {
        long* p = static_cast<long*>(std::malloc(static_cast<size_t>(size_of(i)) * sizeof(long)));
        p[0] = i;
        kept[static_cast<size_t>(i)] = p;
      }
    });
  };
  double store_fresh = store_round();
  for (long i = 0; i < ops; i++) release(static_cast<ALGEB>(kept[static_cast<size_t>(i)]), size_of(i));
  double store_again = store_round();
  for (long i = 0; i < ops; i++) release(static_cast<ALGEB>(kept[static_cast<size_t>(i)]), size_of(i));
  double sys_fresh = sys_round();
  for (void* p : kept) std::free(p);
  double sys_again = sys_round();
  for (void* p : kept) std::free(p);
  std::string range = std::to_string(lo) + "-" + std::to_string(hi) + " words";
  std::printf("%-34s %10.1f %10.1f %7.2f\n", ("get_space " + range + ", fresh").c_str(), store_fresh, sys_fresh,
              store_fresh / sys_fresh);
  std::printf("%-34s %10.1f %10.1f %7.2f\n", ("get_space " + range + ", reused").c_str(), store_again, sys_again,
              store_again / sys_again);
}

// Allocation rate with a cache-resident working set: batches of 4096
// allocations, each batch given back before the next; only the allocations
// are timed.
void alloc_batches(long lo, long hi, long batches) {
  constexpr long kBatch = 4096;
  std::vector<void*> kept(kBatch);
  auto size_of = [&](long i) { return lo + i % (hi - lo + 1); };
  double store_secs = 0, sys_secs = 0;
  for (long b = 0; b < batches; b++) {
    auto t0 = Clock::now();
    for (long i = 0; i < kBatch; i++) {
      ALGEB p = get_space(size_of(i));
      p[0] = i;
      kept[static_cast<size_t>(i)] = p;
    }
    store_secs += std::chrono::duration<double>(Clock::now() - t0).count();
    for (long i = 0; i < kBatch; i++) release(static_cast<ALGEB>(kept[static_cast<size_t>(i)]), size_of(i));
  }
  for (long b = 0; b < batches; b++) {
    auto t0 = Clock::now();
    for (long i = 0; i < kBatch; i++) {
      long* p = static_cast<long*>(std::malloc(static_cast<size_t>(size_of(i)) * sizeof(long)));
      p[0] = i;
      kept[static_cast<size_t>(i)] = p;
    }
    sys_secs += std::chrono::duration<double>(Clock::now() - t0).count();
    for (void* p : kept) std::free(p);
  }
  double ops = static_cast<double>(batches * kBatch) / 1e6;
  std::printf("%-34s %10.1f %10.1f %7.2f\n",
              ("get_space " + std::to_string(lo) + "-" + std::to_string(hi) + " words, batches").c_str(),
              ops / store_secs, ops / sys_secs, sys_secs / store_secs);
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
  alloc_batches(2, 7, 5000);
  alloc_only(2, 7, 5000000);
  alloc_only(8, 25, 5000000);
  alloc_only(26, 2000, 200000);
  churn(1, 25, 20000000);
  churn(26, 2000, 5000000);
  return 0;
}
