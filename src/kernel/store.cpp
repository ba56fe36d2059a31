// The allocator: exact free lists for 1-25 words, size groups above, and new
// areas committed in order from one address range reserved at start, so that
// [lostorage, historage) bounds exactly the store and adjacent areas merge.
#include "store.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "errors.h"
#include "names.h"
#include "stackguard.h"
#include "text.h"

namespace kernel {

// Hands out blocks of words from one address range reserved once and committed page by page
// upwards from its low end. A request below 26 words is served by its exact free list, then by
// splitting a free block whose length is a multiple of it, and then like larger ones from the size
// groups, and last from a newly committed area. breakup passes whatever exceeds the request to
// release, which files it by length. The constructors, copy, NewProd and the number makers all
// draw their blocks through get_space.
ALGEB freelist[NFREELISTS];
ALGEB allstorage;
ALGEB lostorage, historage;
long totalmem;
double cused;

long gcgen = 1;
WORD genpat = 1L << ShiftGC;
long genc[NGEN] = {0, GEN_UNUSED};
long gene[NGEN] = {0, GEN_UNUSED};

double NaNerror;
uint64_t NaNerrorCons;

namespace {

// Lower bounds of the size groups 26..57.
constexpr long kGroupLow[32] = {26,   32,   42,    55,    72,    94,    122,   159,
                                207,  269,  350,   455,   592,   770,   1001,  1301,
                                1691, 2198, 2857,  3714,  4828,  6276,  8159,  10607,
                                13789, 17926, 23304, 30295, 39384, 51199, 66559, 86527};

// Caps the n-word pieces breakup threads onto freelist[n] at once, so one small request does not
// cut a whole 100000-word area into pieces.
constexpr int kMaxPieces = 129;  // pre-cut pieces per batch

// The reserved address range and how much of it is usable.
char* reserve_lo = nullptr;
char* reserve_hi = nullptr;
// Pages from reserve_lo up to committed_hi are readable and writable; the rest of the range stays
// PROT_NONE until commit_area needs it.
char* committed_hi = nullptr;

// The memory of the machine, swap included: a store larger than that could
// never be filled, and trying would bring the system's out-of-memory killer.
size_t machine_memory() {
  struct sysinfo info {};
  // When sysinfo fails, no limit is known, so the 1 TiB cap in reserve_address_range decides
  // alone.
  if (sysinfo(&info) != 0) return SIZE_MAX;
  return (static_cast<size_t>(info.totalram) + static_cast<size_t>(info.totalswap)) * info.mem_unit;
}

void reserve_address_range() {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Only address space is reserved (PROT_NONE, no swap reservation); a refused size is halved,
  // down to 64 MiB.
  size_t bytes = std::min(size_t{1} << 40, machine_memory()) / page * page;
  while (bytes >= (1UL << 26)) {
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      reserve_lo = committed_hi = static_cast<char*>(p);
      reserve_hi = reserve_lo + bytes;
      return;
    }
    bytes /= 2;
  }
  notimpl("unable to reserve an address range for the store");
}

// Makes h words at the store's end usable; false when the system refuses.
ALGEB commit_area(long h) {
  if (reserve_lo == nullptr) reserve_address_range();
  char* start = historage != nullptr ? reinterpret_cast<char*>(historage) : reserve_lo;
  size_t bytes = static_cast<size_t>(h) * sizeof(WORD);
  // A request past the reserved range fails rather than mapping elsewhere, keeping every area
  // inside [reserve_lo, reserve_hi).
  if (bytes > static_cast<size_t>(reserve_hi - start)) return nullptr;
  char* end = start + bytes;
  if (end > committed_hi) {
    long page = sysconf(_SC_PAGESIZE);
    char* new_hi = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(end) + page - 1) & ~(page - 1));
    new_hi = std::min(new_hi, reserve_hi);
    if (mprotect(committed_hi, new_hi - committed_hi, PROT_READ | PROT_WRITE) != 0) return nullptr;
    committed_hi = new_hi;
  }
  return reinterpret_cast<ALGEB>(start);
}

// Asks the system for a new area and returns a free block of at least n words.
ALGEB new_area_block(long n) {
  // An ordinary request gets a CHUNK to carve up; a larger one gets an area of its own, with two
  // words for the area header.
  long h = n <= 33333 ? CHUNK : n + 2;
  ALGEB area = commit_area(h);
  if (area == nullptr) {
    // get_space already counted n words; they are taken back before raising.
    cused -= static_cast<double>(n);
    OutOfMemory();
  }
  ALGEB area_end = area + h;
  if (historage == nullptr || area_end > historage) historage = area_end;
  if (lostorage == nullptr || area < lostorage) lostorage = area;
  totalmem += h;
  ALGEB block;
  // When the newest area ends exactly where this one begins, that area grows by h and the whole
  // new area is one headerless free block; otherwise the area gets the header [next area, length]
  // and the block follows it, e.g. 99998 words for h 100000.
  if (allstorage != nullptr && allstorage + allstorage[1] == area) {
    allstorage[1] += h;
    block = area;
    block[1] = h;
  } else {
    area[0] = I(allstorage);
    area[1] = h;
    allstorage = area;
    block = area + 2;
    block[1] = h - 2;
  }
  return block;
}

// Takes a block of at least n words from the size groups, or 0.
ALGEB take_from_groups(long n) {
  // A request under 32 words starts at group 26, since storgrp of n below 26 would give 25, an
  // exact list. Each group is sorted by length, so the first node long enough is the smallest fit
  // there.
  for (int g = n < 32 ? 26 : storgrp(n); g < NFREELISTS; g++) {
    ALGEB prev = nullptr;
    for (ALGEB node = freelist[g]; node != nullptr; prev = node, node = A(node[2])) {
      if (node[1] < n) continue;
      ALGEB block;
      // A node heads a word-0 chain of further blocks of its length; one of those is taken first,
      // so the node stays in the sorted list.
      if (node[0] != 0) {
        block = A(node[0]);
        node[0] = block[0];
      } else {
        block = node;
        if (prev == nullptr) freelist[g] = A(node[2]);
        else prev[2] = node[2];
      }
      return block;
    }
  }
  return nullptr;
}

}  // namespace

void RoomFor(double words) {
  if (reserve_lo == nullptr) reserve_address_range();
  // The !(<=) form also raises for a NaN count.
  if (!(words <= static_cast<double>((reserve_hi - reserve_lo) / static_cast<long>(sizeof(WORD))))) OutOfMemory();
}

int storgrp(long len) {
  // The last group whose lower bound is <= len: for len 40, upper_bound stops at 42 (index 2),
  // giving group 27; any len >= 86527 gives 57.
  const long* hi = std::upper_bound(std::begin(kGroupLow), std::end(kGroupLow), len);
  return 26 + static_cast<int>(hi - std::begin(kGroupLow)) - 1;
}

ALGEB get_space_slow(long n) {
  if (n > MASKLEN) {
    cused -= static_cast<double>(n);
    userror("object too large");
  }
  if (n < NINDIVLISTS) {
    // A free block whose length is a multiple of n is split first: for n 5 the lists 10, 15, 20
    // and 25 are tried. Word 1 gets the length because breakup reads it there.
    for (long m = 2 * n; m < NINDIVLISTS; m += n) {
      ALGEB p = freelist[m];
      if (p == nullptr) continue;
      freelist[m] = A(p[0]);
      p[1] = m;
      return breakup(p, n);
    }
  }
  ALGEB block = take_from_groups(n);
  if (block == nullptr) block = new_area_block(n);
  return block[1] == n ? block : breakup(block, n);
}

ALGEB breakup(ALGEB block, long n) {
  long L = block[1];
  long pos = n;
  // For sizes 2 to 7 the leftover is pre-cut into n-word pieces on freelist[n], for get_space to
  // pop; at least 3 words stay after the last piece. E.g. L 100000, n 4: 129 pieces end at word
  // 520, and 99480 words go to release.
  if (n >= 2 && n <= 7 && L - n - n >= 3) {
    ALGEB chain = freelist[n];
    int pieces = 0;
    while (pieces < kMaxPieces && L - (pos + n) >= 3) {
      ALGEB piece = block + pos;
      piece[0] = I(chain);
      chain = piece;
      pos += n;
      pieces++;
    }
    freelist[n] = chain;
  }
  release(block + pos, L - pos);
  return block;
}

void release(ALGEB p, long len) {
  if (len <= 0) return;
  // Small blocks are linked through word 0 alone, so even a 1-word block can be filed.
  if (len < NINDIVLISTS) {
    p[0] = I(freelist[len]);
    freelist[len] = p;
    return;
  }
  p[1] = len;
  int g = storgrp(len);
  ALGEB prev = nullptr;
  // Group lists ascend by length through word 2: an equal length joins that node's word-0 chain, a
  // longer node gets the block inserted before it, and otherwise it is appended.
  for (ALGEB node = freelist[g]; node != nullptr; prev = node, node = A(node[2])) {
    if (node[1] == len) {
      p[0] = node[0];
      node[0] = I(p);
      return;
    }
    if (node[1] > len) {
      p[0] = 0;
      p[2] = I(node);
      if (prev == nullptr) freelist[g] = p;
      else prev[2] = I(p);
      return;
    }
  }
  p[0] = 0;
  p[2] = 0;
  if (prev == nullptr) freelist[g] = p;
  else prev[2] = I(p);
}

ALGEB get_double_space(long n) {
  // The extra word goes back to the 1-word list.
  ALGEB p = get_space(n + 1);
  release(p + n, 1);
  return p;
}

void StoreLEN(ALGEB x, WORD n) {
  if (IMMINT(x)) notimpl("StoreLEN");
  x[0] = (x[0] & ~MASKLEN) | n;
}

long intvalue(ALGEB x) {
  if (IMMINT(x)) return IMMVAL(x);
  // Rounds to nearest; NaN gives 0, and values beyond the long range saturate at its ends.
  double d = std::rint(NUMVAL(x));
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return 9223372036854775807L;
  if (d <= -9223372036854775808.0) return -9223372036854775807L - 1;
  return static_cast<long>(d);
}

// ---- constructors -----------------------------------------------------------

ALGEB Newl1(unsigned long l, WORD kind) {
  ALGEB p = get_space(static_cast<long>(l));
  p[0] = new_header(kind, static_cast<long>(l));
  // Zeroes slots 1 to l-1, so l must be at least 1.
  std::memset(p + 1, 0, (l - 1) * sizeof(WORD));
  return p;
}

ALGEB Newl2(unsigned long l, WORD kind, ALGEB e1) {
  ALGEB p = Newl1(l, kind);
  S(p, 1) = e1;
  return p;
}

namespace {
template <typename... Slots>
ALGEB new_exact(WORD kind, Slots... slots) {
  constexpr long n = 1 + sizeof...(Slots);
  ALGEB p = get_space(n);
  p[0] = new_header(kind, n);
  long i = 1;
  ((S(p, i++) = slots), ...);
  return p;
}
}  // namespace

ALGEB New1(WORD kind) { return new_exact(kind); }
ALGEB New2(WORD kind, ALGEB e1) { return new_exact(kind, e1); }
ALGEB New3(WORD kind, ALGEB e1, ALGEB e2) { return new_exact(kind, e1, e2); }
ALGEB New4(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3) { return new_exact(kind, e1, e2, e3); }
ALGEB New5(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4) { return new_exact(kind, e1, e2, e3, e4); }
ALGEB New6(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5) {
  return new_exact(kind, e1, e2, e3, e4, e5);
}
ALGEB New7(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6) {
  return new_exact(kind, e1, e2, e3, e4, e5, e6);
}
ALGEB New8(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6, ALGEB e7) {
  return new_exact(kind, e1, e2, e3, e4, e5, e6, e7);
}
ALGEB New9(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6, ALGEB e7, ALGEB e8) {
  return new_exact(kind, e1, e2, e3, e4, e5, e6, e7, e8);
}

ALGEB copyalg(ALGEB s) {
  long len = LENGTH(s);
  ALGEB p = get_space(len);
  std::memcpy(p, s, len * sizeof(WORD));
  // The copy keeps kind and length but gets its collector bits cleared and the current generation
  // mark.
  p[0] = (s[0] & COMPLGC) | genpat;
  // An inline text's word 2 points at its own characters and its last word back at its head; both
  // must name the copy.
  if (ID(s) == TEXT && len > 3) {
    p[2] = I(p + 3);
    p[len - 1] = I(p);
  }
  return p;
}

ALGEB enlarge(ALGEB s, long incr) {
  if (incr == 0) return s;
  long len = LENGTH(s);
  ALGEB p = Newl1(static_cast<unsigned long>(len + incr), ID(s));
  std::memcpy(p + 1, s + 1, (len - 1) * sizeof(WORD));
  release(s, len);
  return p;
}

ALGEB copy(ALGEB s, long depth) {
  if (IMMINT(s)) return s;
  WORD kind = ID(s);
  // An EXPSEQ costs no level: under copy(x, 1) the slots of x are shared, but an EXPSEQ among them
  // is still copied, with its own slots shared.
  if (kind == EXPSEQ) depth++;
  if (depth < 1) return s;
  switch (CASE_ID(s)) {
    case 4: case 5: case 6: case 23: case 24: case 46:  // NUMBER NAME TABLEREF LOCAL PARAM COMPRESSED
      return s;
    case 27: case 43: case 44: case 45:                 // LISTNUM DNAFILE DAYMATRIX MATCH
      return copyalg(s);
    case 41:                                            // TEXT
      if (LENGTH(s) > 3) return copyalg(s);
      // A view becomes an inline text holding a copy of its characters; the empty one is the
      // shared OneChar[0].
      if (TEXTLEN(s) == 0) return OneChar[0];
      return NewTextOf(TEXTCHARS(s), TEXTLEN(s));
    default:
      break;
  }
  // Recursion follows the object's depth, so each level checks the stack.
  CheckStack();
  ALGEB p = copyalg(s);
  for (long i = 1; i < LENGTH(s); i++) S(p, i) = copy(S(s, i), depth - 1);
  return p;
}

namespace {

// Collects the factors of one operand of a product, multiplying numbers into f.
void gather_factors(ALGEB x, double& f, std::vector<ALGEB>& factors, long& n) {
  if (numeric(x)) {
    f *= DBL(x);
  } else if (ID(x) == PROD) {
    for (long i = 1; i < LENGTH(x); i++) {
      ALGEB y = S(x, i);
      if (numeric(y)) f *= DBL(y);
      else factors[n++] = y;
    }
  } else {
    factors[n++] = x;
  }
}

long factor_count(ALGEB x) { return ID(x) == PROD ? LENGTH(x) - 1 : 1; }

}  // namespace

ALGEB NewProd(ALGEB a, ALGEB b) {
  std::vector<ALGEB> factors(factor_count(a) + factor_count(b));
  long n = 0;
  double f = 1.0;
  gather_factors(a, f, factors, n);
  gather_factors(b, f, factors, n);
  // The coefficient leads only when it is not 1: 2*x times 3 gives [6, x]; x times 1 gives x
  // itself; two numbers whose product is 1 give a PROD with no slots.
  long lead = f != 1.0 ? 1 : 0;
  if (n + lead == 1) return lead ? NewNumber(f) : factors[0];
  ALGEB p = Newl1(static_cast<unsigned long>(1 + lead + n), PROD);
  if (lead) S(p, 1) = NewNumber(f);
  for (long i = 0; i < n; i++) S(p, 1 + lead + i) = factors[i];
  return p;
}

double DBL(ALGEB x) {
  if (IMMINT(x)) return static_cast<double>(IMMVAL(x));
  if (ID(x) == NUMBER) return NUMVAL(x);
  userror2(x, "cannot be converted to a number");
}

namespace {
ALGEB new_number_object(double d) {
  ALGEB p = get_space(2);
  p[0] = new_header(NUMBER, 2);
  std::memcpy(p + 1, &d, sizeof d);
  return p;
}
}  // namespace

ALGEB NewNumberSlow(double d) {
  // The !(<=) form rejects NaN as well as infinities. An integral value within ±2^62 becomes an
  // immediate; anything else is stored as its double bits in word 1 of a 2-word NUMBER.
  if (!(std::fabs(d) <= 1.7976931348623157e308)) userror("unable to represent result");
  if (d == std::rint(d) && d >= -4611686018427387904.0 && d < 4611686018427387904.0)
    return MakeImm(static_cast<long>(d));
  return new_number_object(d);
}

ALGEB Newint(long x) {
  // Outside the immediate range, the conversion to double rounds values beyond 2^53.
  if (x >= MINIMMED && x <= MAXIMMED) return MakeImm(x);
  return new_number_object(static_cast<double>(x));
}

void ResetStoreForTests() {
  // The next allocation reserves a fresh range.
  if (reserve_lo != nullptr) munmap(reserve_lo, reserve_hi - reserve_lo);
  reserve_lo = reserve_hi = committed_hi = nullptr;
  std::fill(std::begin(freelist), std::end(freelist), nullptr);
  allstorage = lostorage = historage = nullptr;
  totalmem = 0;
  cused = 0;
}

}  // namespace kernel
