// Remembered results, keyed by the procedure and the hashes of the arguments.
#include "remember.h"

#include <cstring>

#include "interp/eval.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/printer.h"
#include "kernel/session.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

// Mixes the procedure's address with each argument's hash as h*131 + hash, wrapping modulo 2^64. A
// result of 0 becomes 1, since a zero key marks a free pair in the table. Different calls can
// share a key, so a lookup still compares entries in full.
long memo_key(ALGEB p, ALGEB args) {
  uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  for (long k = 1; k < LENGTH(args); k++) h = h * 131 + static_cast<uint64_t>(hashalg(S(args, k)));
  return h == 0 ? 1 : static_cast<long>(h);  // 0 marks a free pair
}

// An entry holds the result, then the procedure, then the n arguments, so its length is n+3 when
// args holds n. Arguments are compared with Equal, not by identity.
bool entry_matches(ALGEB entry, ALGEB p, ALGEB args) {
  long n = LENGTH(args) - 1;
  if (S(entry, 2) != p || LENGTH(entry) != n + 3) return false;
  for (long k = 1; k <= n; k++)
    if (!Equal(S(entry, k + 2), S(args, k), 0)) return false;
  return true;
}

// Zeroes every word after each bucket's header. The buckets stay allocated, but every pair becomes
// free.
void empty_memo_table() {
  for (long slot = 1; slot < LENGTH(remembertab); slot++) {
    ALGEB bucket = S(remembertab, slot);
    if (bucket != nullptr) std::memset(bucket + 1, 0, static_cast<size_t>(LENGTH(bucket) - 1) * sizeof(WORD));
  }
}

}  // namespace

ALGEB remember(ALGEB fname, ALGEB args) {
  // A call with both arguments null clears the memo and computes nothing.
  if (fname == nullptr && args == nullptr) {
    empty_memo_table();
    return null;
  }
  if (IMMINT(fname) || ID(fname) != NAME) userror2(fname, "remember-ing should be on a function name");
  ALGEB p = name_value(fname);
  if (p == nullptr || p == fname || IMMINT(p) || ID(p) != PROC)
    userror2(fname, "is not assigned a procedure for remember-ing");
  long h = memo_key(p, args);
  ALGEB pair = search(h, remembertab);
  if (pair != NOTFOUND()) {
    // Pairs of (key, entry) run until a zero key. A pair with the same key but different arguments
    // is skipped.
    for (; pair[0] != 0; pair += 2) {
      if (pair[0] != h || !entry_matches(S(pair, 1), p, args)) continue;
      ALGEB result = S(S(pair, 1), 1);
      // Traces a hit while nesting is shallow against printlevel or debugging reaches this level.
      // For example, level 2 with printlevel 5 gives 16 < 20, so it prints.
      if (level() + 14 < 4 * frame_printlevel() || DebugLevel >= level()) {
        prpart("remembered ");
        lineprint(fname, 0);
        prpart("(...) = ");
        lineprint(result, 0);
        mendline();
      }
      return updategen(result);
    }
  }
  long n = LENGTH(args) - 1;
  // Rebuilds the call fname(...) with each argument held by a fresh anonymous name.
  ALGEB call = Newl1(static_cast<unsigned long>(n + 2), FUNCTION);
  S(call, 1) = fname;
  for (long k = 1; k <= n; k++) {
    ALGEB holder = Newl1(3, NAME);  // an anonymous name, so the value is not evaluated again
    NAMEVALUE(holder) = S(args, k);
    S(call, k + 1) = holder;
  }
  ALGEB result;
  {
    // The destructor restores the level even when eval leaves by an error.
    struct DeeperLevel {
      DeeperLevel() { level() += 1; }
      ~DeeperLevel() { level() -= 1; }
    } deeper;
    result = eval(call);
  }
  ALGEB entry = Newl1(static_cast<unsigned long>(n + 3), EXPSEQ);
  S(entry, 1) = result;
  S(entry, 2) = p;
  for (long k = 1; k <= n; k++) S(entry, k + 2) = S(args, k);
  // Only a call that returns normally is remembered; one that raises an error leaves no entry.
  hashinsert(h, entry, remembertab);
  return result;
}

}  // namespace interp
