// In-place append.
#include "append.h"

#include <cstring>

#include "kernel/errors.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

constexpr long APLSIZE = 65536;
ALGEB apl[APLSIZE];  // objects that currently own spare room behind them

inline long APLHASH(ALGEB p) { return static_cast<long>((reinterpret_cast<uintptr_t>(p) >> 5) & (APLSIZE - 1)); }

// The usable spare words behind s, or 0.
long spare_words(ALGEB s) {
  long l = LENGTH(s);
  if (apl[APLHASH(s)] != s) return 0;
  ALGEB trailer = s + l;
  if (ID(trailer) != GARBAGE) return 0;
  long xl = LENGTH(trailer);
  return (xl > 0 && 2 * xl < l) ? xl : 0;
}

long growth_step(long l) {
  if (l + (l / 5) * 2 > MASKLEN - 2) return MASKLEN - l;
  return (l / 5) * 2 + 2;
}

// Stores a at word l of s (which has room for it), sets the length and keeps
// the rest of the room (room words in all) as a trailer.
ALGEB store_with_room(ALGEB s, long l, ALGEB a, long room) {
  S(s, l) = a;
  StoreLEN(s, l + 1);
  if (room <= 1) {
    if (apl[APLHASH(s)] == s) apl[APLHASH(s)] = nullptr;
  } else {
    apl[APLHASH(s)] = s;
    s[l + 1] = GARBAGE | (room - 1);
  }
  return s;
}

ALGEB append_grow(ALGEB s, ALGEB a, bool release_old, long small_limit) {
  long l = LENGTH(s);
  if (l == MASKLEN) userror("cannot append, structure too long");
  if (long room = spare_words(s)) return store_with_room(s, l, a, room);
  if (l <= small_limit) {
    ALGEB p = Newl1(static_cast<unsigned long>(l + 1), ID(s));
    std::memcpy(p + 1, s + 1, static_cast<size_t>(l - 1) * sizeof(WORD));
    if (release_old) release(s, l);
    S(p, l) = a;
    return p;
  }
  long xl = growth_step(l);
  ALGEB p = get_space(l + xl);
  std::memcpy(p, s, static_cast<size_t>(l) * sizeof(WORD));
  p[0] = (s[0] & COMPLGC) | genpat;
  if (release_old) release(s, l);
  return store_with_room(p, l, a, xl);
}

}  // namespace

ALGEB Append2(ALGEB s, ALGEB a) { return append_grow(s, a, true, 6); }

ALGEB AppendND(ALGEB s, ALGEB a) { return append_grow(s, a, false, 10); }

void ClearAppendCache() { std::memset(apl, 0, sizeof apl); }

}  // namespace interp
