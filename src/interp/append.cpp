// In-place append and the append built-in.
#include "append.h"

#include <cstdint>
#include <cstring>

#include "interp/selectors.h"
#include "interp/sets.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

// ---- spare room ---------------------------------------------------------------

constexpr long APLSIZE = 65536;

// The object that owns the trailer behind it, its length when the trailer was
// laid out, and the stamp written into the trailer's second word. A trailer is
// used only when all three still agree with what lies behind the object, so a
// stale slot (its object moved, released or shortened, a new object at the old
// address, another block in the old trailer's place) is never written through.
struct AplSlot {
  ALGEB obj;
  long len;
  WORD stamp;
};
AplSlot apl[APLSIZE];
unsigned long trailers_made = 0;

inline AplSlot& APLSLOT(ALGEB p) { return apl[(reinterpret_cast<uintptr_t>(p) >> 5) & (APLSIZE - 1)]; }

// A fresh stamp: successive counts spread over all 64 bits.
inline WORD next_stamp() { return static_cast<WORD>(++trailers_made * 0x9E3779B97F4A7C15ULL); }

// The usable spare words behind s, or 0.
long spare_words(ALGEB s) {
  const AplSlot& slot = APLSLOT(s);
  long l = LENGTH(s);
  if (slot.obj != s || slot.len != l) return 0;
  ALGEB trailer = s + l;
  if ((trailer[0] & ~MASKLEN) != GARBAGE) return 0;
  long xl = LENGTH(trailer);
  if (xl < 2 || 2 * xl >= l || trailer[1] != slot.stamp) return 0;
  return xl;
}

// About 40% more room, never past the longest object.
long growth_step(long l) {
  if (l + (l / 5) * 2 > MASKLEN - 2) return MASKLEN - l;
  return (l / 5) * 2 + 2;
}

// Stores a at word l of s, which has room words from there on, sets the
// length and keeps what is left of the room as the trailer.
ALGEB store_with_room(ALGEB s, long l, ALGEB a, long room) {
  S(s, l) = a;
  StoreLEN(s, l + 1);
  long left = room - 1;
  if (left >= 2) {
    WORD stamp = next_stamp();
    APLSLOT(s) = AplSlot{s, l + 1, stamp};
    s[l + 1] = GARBAGE | left;
    s[l + 2] = stamp;
  } else {
    // Too little for a trailer's header and stamp: a single word is still
    // marked, so that a walk over the heap meets well-formed objects.
    DropSpareRoom(s);
    if (left == 1) s[l + 1] = GARBAGE | 1;
  }
  return s;
}

// Append2 and AppendND: objects up to small_limit words are copied one word
// longer; a copy releases s only when release_old is set.
ALGEB append_grow(ALGEB s, ALGEB a, bool release_old, long small_limit) {
  long l = LENGTH(s);
  if (l == MASKLEN) userror("cannot append, structure too long");
  if (l > small_limit) {
    if (long room = spare_words(s)) return store_with_room(s, l, a, room);
  }
  long room = l > small_limit ? growth_step(l) : 1;
  ALGEB p = get_space(l + room);
  p[0] = new_header(ID(s), l);
  std::memcpy(p + 1, s + 1, static_cast<size_t>(l - 1) * sizeof(WORD));
  if (release_old) {
    DropSpareRoom(s);
    release(s, l);
  }
  return store_with_room(p, l, a, room);
}

// ---- the append built-in ------------------------------------------------------

// Lists of at most 9 elements are copied; longer ones grow in place.
ALGEB append_to_list(ALGEB s, ALGEB t) {
  ALGEB seq = S(s, 1);
  if (LENGTH(seq) <= 10) return New2(LIST, AppendND(seq, t));
  S(s, 1) = AppendND(seq, t);
  return s;
}

ALGEB append_to_packed(ALGEB s, ALGEB t) {
  long n = LISTNUMLEN(s);
  if (numeric(t)) {
    ALGEB r = AppendND(s, t);
    LISTNUMdata(r)[n] = DBL(t);
    return r;
  }
  if (n == 0) return New2(LIST, New2(EXPSEQ, t));
  ALGEB v = LENGTH(s) < 11 ? copyalg(s) : s;
  return append_to_list(LISTNUMtoLIST(v), t);
}

ALGEB append_to_set(ALGEB s, ALGEB t) {
  ALGEB seq = S(s, 1);
  for (long k = 1; k < LENGTH(seq); k++)
    if (SetComp(S(seq, k), t) == 0) return s;
  if (LENGTH(seq) > 10) {
    S(s, 1) = AppendND(seq, t);
    return SetNormal(s);
  }
  return SetNormal(New2(SET, AppendND(seq, t)));
}

}  // namespace

ALGEB Append2(ALGEB s, ALGEB a) { return append_grow(s, a, true, 6); }

ALGEB AppendND(ALGEB s, ALGEB a) { return append_grow(s, a, false, 10); }

void DropSpareRoom(ALGEB s) {
  AplSlot& slot = APLSLOT(s);
  if (slot.obj == s) slot = AplSlot{nullptr, 0, 0};
}

void ClearAppendCache() { std::memset(apl, 0, sizeof apl); }

ALGEB append(ALGEB s, ALGEB t) {
  if (!IMMINT(t) && ID(t) == EXPSEQ) {
    CheckStack();
    for (long k = 1; k < LENGTH(t); k++) s = append(s, S(t, k));
    return s;
  }
  if (IMMINT(s)) return null;
  switch (ID(s)) {
    case FUNCTION: return AppendND(s, t);
    case LIST: return append_to_list(s, t);
    case LISTNUM: return append_to_packed(s, t);
    case SET: return append_to_set(s, t);
    default: return null;
  }
}

}  // namespace interp
