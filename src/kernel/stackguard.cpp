// Stack bounds and the check against runaway recursion. The machine stack
// grows downwards on every platform pelmar runs on.
#include "stackguard.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "errors.h"

namespace kernel {

namespace {
char* stack_low = nullptr;   // lowest usable address

inline char* current_frame() { return static_cast<char*>(__builtin_frame_address(0)); }
}  // namespace

char* stack_limit = nullptr;

void SetStackBounds(char* low, size_t safety) {
  stack_low = low;
  stack_limit = low + safety;
}

void SetStackBoundsOfThisThread(size_t safety) {
  pthread_attr_t attr;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) notimpl("failed to run getrlimit and stack size");
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  if (safety == 0) safety = size / 8 < (64u << 10) ? (64u << 10) : size / 8;
  SetStackBounds(static_cast<char*>(addr), safety);
}

void ReleaseUnusedStack() {
  if (stack_low == nullptr) return;
  long page = sysconf(_SC_PAGESIZE);
  uintptr_t keep = reinterpret_cast<uintptr_t>(current_frame()) - (1UL << 20);  // a margin for the caller's frames
  uintptr_t lo = (reinterpret_cast<uintptr_t>(stack_low) + page - 1) & ~static_cast<uintptr_t>(page - 1);
  uintptr_t hi = keep & ~static_cast<uintptr_t>(page - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
}

void StackOverflow() { userror(STACK_OVERFLOW_MSG); }

}  // namespace kernel
