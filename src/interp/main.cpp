// The process entry of pelmar.
#include "kernel/names.h"
#include "kernel/stackguard.h"

int main() {
  kernel::SetStackBoundsOfThisThread();
  kernel::KernelInit();
  return 0;
}
