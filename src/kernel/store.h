// The object store: areas of words taken from one reserved address range,
// free lists kept by size, and the constructors every Part uses.
//
// Invariants: objects never move; areas are never given back; `release` and
// `enlarge` free blocks only where their caller owns them exclusively, and only
// the collector turns unreachable objects back into free blocks.
#pragma once

#include "frame.h"
#include "gcstate.h"
#include "object.h"

namespace kernel {

constexpr int NFREELISTS = 58;    // 1-25 exact lists, 26-57 size groups
constexpr int NINDIVLISTS = 26;
constexpr long CHUNK = 100000;    // words of a normal new area

extern ALGEB freelist[NFREELISTS];
extern ALGEB allstorage;          // newest area: [next area, area length]
extern ALGEB lostorage, historage;
extern long totalmem;             // words obtained from the system
extern double cused;              // words handed out so far

// Out-of-line part of get_space: the batches, the size groups and new areas.
ALGEB get_space_slow(long n);

// A block of n words (n >= 1), contents undefined.
inline ALGEB get_space(long n) {
  cused += static_cast<double>(n);
  long lev = Environment->evlstlev;
  if (lev < genc[gcgen]) genc[gcgen] = lev;
  if (n < NINDIVLISTS && freelist[n] != nullptr) {
    ALGEB p = freelist[n];
    freelist[n] = A(p[0]);
    return p;
  }
  return get_space_slow(n);
}

// Raises "ran out of memory" when a result of that many words could never
// be stored, before anything is allocated: a built-in that sizes its result
// from an argument asks first, rather than growing until memory runs out.
void RoomFor(double words);

// Puts a block of len words on the free lists (no merging).
void release(ALGEB p, long len);
// Splits a free block whose length is in its word 1, keeping the first n words.
ALGEB breakup(ALGEB block, long n);
// n words starting on an 8-byte boundary (always true on 64-bit builds).
ALGEB get_double_space(long n);
// The size group (26-57) of a free block of len >= 26 words.
int storgrp(long len);

// Objects of l words with the given slots set and the others zeroed.
ALGEB Newl1(unsigned long l, WORD kind);
ALGEB Newl2(unsigned long l, WORD kind, ALGEB e1);

// The header of a new object of that kind and length, in the current generation.
inline WORD new_header(WORD kind, long len) { return kind | len | genpat; }

// Objects of exactly 1 to 9 words with every slot given.
ALGEB New1(WORD kind);
ALGEB New2(WORD kind, ALGEB e1);
ALGEB New3(WORD kind, ALGEB e1, ALGEB e2);
ALGEB New4(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3);
ALGEB New5(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4);
ALGEB New6(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5);
ALGEB New7(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6);
ALGEB New8(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6, ALGEB e7);
ALGEB New9(WORD kind, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6, ALGEB e7, ALGEB e8);

// Shallow copy of a heap object into the current generation.
ALGEB copyalg(ALGEB s);
// A new object incr words longer; the old block is released at once.
ALGEB enlarge(ALGEB s, long incr);
// Copy to a depth (an EXPSEQ costs no level).
ALGEB copy(ALGEB s, long depth);
// The product of two expressions, as the parser builds it.
ALGEB NewProd(ALGEB a, ALGEB b);

// The value of an immediate or NUMBER; anything else is a language error.
double DBL(ALGEB x);
// The canonical number for d: an immediate when integral and in range.
ALGEB NewNumberSlow(double d);
inline ALGEB NewNumber(double d) {
  if (d >= -4611686018427387904.0 && d < 4611686018427387904.0) {
    long l = static_cast<long>(d);
    if (static_cast<double>(l) == d) return MakeImm(l);
  }
  return NewNumberSlow(d);
}
// The immediate for x when in range, else a NUMBER.
ALGEB Newint(long x);

// Test support: forgets every object and area, leaving an empty store.
// Only for unit tests that need the allocator's behaviour from its very start.
void ResetStoreForTests();

}  // namespace kernel
