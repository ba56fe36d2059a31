// The process entry, the top of the house: the domain modules are installed
// into the interpreter, which then runs on a dedicated stack of its own,
// large enough for deep recursion in the language, and guarded so that
// runaway recursion ends in a language error rather than a crash.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "algo/algo_builtins.h"
#include "geneprot/geneprot_builtins.h"
#include "interp/shell.h"
#include "kernel/stackguard.h"
#include "geneprot/geneprot_builtins.h"
#include "seq/seq_builtins.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer cannot unwind exceptions across thread stacks above 64 MiB.
constexpr size_t kStackBytes = 64UL << 20;
#else
constexpr size_t kStackBytes = 192UL << 20;          // reserved, committed as it is used
#endif
constexpr size_t kStackSafety = 940090UL * 8;       // kept free below every check

struct Args {
  int argc;
  char** argv;
  int status;
  sigset_t start_mask;  // the signals blocked when the process started
};

// The interpreter's thread takes the mask the process started with, the
// interrupt unblocked whatever it was.
void* run_interpreter(void* p) {
  auto* args = static_cast<Args*>(p);
  pthread_sigmask(SIG_SETMASK, &args->start_mask, nullptr);
  sigset_t intr;
  sigemptyset(&intr);
  sigaddset(&intr, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &intr, nullptr);
  kernel::SetStackBoundsOfThisThread(kStackSafety);
  args->status = interp::PelmarMain(args->argc, args->argv);
  return nullptr;
}

// Each domain module registers its built-ins, hooks, options and start-up
// work through the interpreter's door, in the order of the layers.
void install_domains() {
  seq::Install();
  geneprot::Install();
  algo::Install();
}

}  // namespace

int main(int argc, char** argv) {
  install_domains();
  Args args{argc, argv, 0, {}};
  sigset_t theirs = interp::InterpreterSignals();
  pthread_sigmask(SIG_BLOCK, &theirs, &args.start_mask);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  pthread_t interpreter;
  if (pthread_create(&interpreter, &attr, run_interpreter, &args) != 0) {
    std::fprintf(stderr, "The program terminated incorrectly: no memory for the interpreter's stack\n");
    return 1;
  }
  pthread_join(interpreter, nullptr);
  std::fflush(nullptr);
  return args.status;
}
