// Hash tables of the store: HASHTAB objects whose slots hold growable HASH
// buckets of (hash, value) pairs. Used pairs are contiguous from word 1 and the
// last pair of a bucket is always free, so a scan stops at a zero hash.
#pragma once

#include "object.h"

namespace kernel {

constexpr long NAMETSIZE = 997;
constexpr long REMEMBERTSIZE = 59999;
constexpr int MAX_NAME_LENGTH = 500;
// "not found": the immediate integer 1.
inline ALGEB NOTFOUND() { return MakeImm(1); }

extern ALGEB nametab;      // every NAME, unique per spelling
extern ALGEB remembertab;  // remembered procedure results

// A new table of L words (L-1 slots), tagged like any new object.
ALGEB NewHashTab(long words);
// The slot (1 .. L-1) of hash h in a table of L words.
long hash_slot(long h, long L);
// The first pair of h's slot whose hash is h, or NOTFOUND.
ALGEB search(long h, ALGEB tab);
// Stores (h, value) in h's slot; returns the pair's address.
ALGEB hashinsert(long h, ALGEB value, ALGEB tab);
// The string hash of a spelling (never 0).
long hashstring(const char* s);
// The name-table pair of the spelling s, or NOTFOUND.
ALGEB srchname(const char* s);
// The value of the language variable spelled s, read as a setting: 0 when the
// name was never created or is unassigned. Looking a setting up creates no name.
ALGEB SettingValue(const char* s);
// The unique NAME of s, created when absent.
ALGEB naminstall(const char* s);
// The hash of a double; an integral d hashes like the immediate d.
long hashdouble(double d);
// The structural hash of any value; fits exactly in a double and, but for an
// immediate, is never 0.
long hashalg(ALGEB x);

}  // namespace kernel
