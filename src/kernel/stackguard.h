// The guard against runaway recursion: the bounds of the machine stack the
// interpreter runs on, recorded by whoever sets that stack up, and a check of
// the room left. Recursive routines run the check on each level.
#pragma once

#include <cstddef>

namespace kernel {

// Records the lowest usable stack address and the margin kept free below a check.
void SetStackBounds(char* low, size_t safety);
// Records the calling thread's own stack, keeping `safety` bytes free (0: an
// eighth of the stack, at least 64 KiB).
void SetStackBoundsOfThisThread(size_t safety = 0);
// The lowest frame address a check accepts (0: no bounds recorded).
extern char* stack_limit;
// The machine stack pointer. Read directly rather than through the frame
// address, which would make every function that checks keep a frame pointer.
inline char* stack_pointer() {
  char* sp;
  asm("mov %%rsp, %0" : "=r"(sp));
  return sp;
}
// True while more than the safety margin is left.
inline bool GoodStackAddr() { return stack_pointer() > stack_limit; }
// Raises the stack-overflow language error.
[[noreturn]] void StackOverflow();
// Raises the stack-overflow language error when the margin is reached: one
// comparison, cheap enough for every level of every recursion.
inline void CheckStack() {
  if (!GoodStackAddr()) StackOverflow();
}
// Gives the pages of the stack below the caller's frame back to the system
// (after a deep recursion has unwound, they hold nothing of use).
void ReleaseUnusedStack();

}  // namespace kernel
