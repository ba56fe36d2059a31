// The garbage collector: a non-moving mark-and-sweep collector that never
// scans the machine stack, and the statement-end bookkeeping of allocation
// generations that lets it do without.
//
// Algorithm code may keep store objects in C++ locals for the whole statement
// that made them: their generation stays protected until evaluation has come
// back below every level that allocated into it, and the current generation is
// never released. Collections run only at statement ends (StatementEnd), never
// while working storage is held. Every object of a protected generation is
// traced, so wherever a statement can end (a safe point, a library procedure
// called by name) the slots of objects being built must already hold
// references or 0.
//
// Roots. The collector marks the kernel's own fixed globals directly (the
// shared constants, the one-character texts, the predefined and type names,
// the frame arrays on the chain from `Environment`, every name with a value,
// every raw block, and the name and memo tables, which it prunes). Any other
// C++ global (or static) that keeps a store reference from one statement to the
// next must register it here, with RegisterRoot for a single reference or
// RegisterRoots for an array; a cache that may simply be forgotten registers a
// collection hook that empties it instead. A reference held in a C++ local
// within one statement needs nothing.
#pragma once

#include "gcstate.h"
#include "store.h"
#include "object.h"

namespace kernel {

// ---- the statement evaluator's side -------------------------------------------
// The bookkeeping after every statement, with L the level at which the
// statement ran; the evaluator calls it once the level is back to L - 1:
// releases the older generations whose allocations all lay at L or deeper
// (every older one when L is 2), opens a new generation every `incrgen` words
// and collects every `incrgc` words. A collection that falls due while working
// storage is held is put off to the next statement end without it.
void StatementEndWork(long L);
inline void StatementEnd(long L) {
  if (gene[gcgen] > L || cused > nextgcgen || cused > nextgc) StatementEndWork(L);
}
// Make the next statement end open a new generation, or collect, whatever
// is allocated or handed back before it (a negative mark is always passed).
inline void OpenGenerationAtStatementEnd() { nextgcgen = -1; }
inline void CollectAtStatementEnd() { nextgc = -1; }

// Protects s, a result handed to a lower level, by re-stamping it into the
// current generation unless its own generation already protects it at the
// current level. Only s itself is re-stamped: what it refers to stays alive
// because collections trace every object of a protected generation.
ALGEB updategen_restamp(ALGEB s);
inline ALGEB updategen(ALGEB s) {
  if (s == nullptr || IMMINT(s)) return s;
  return updategen_restamp(s);
}

// ---- the collector ------------------------------------------------------------
// One collection. Working storage must be empty (else the internal error
// "gc-6"); called by StatementEnd, or directly where no store reference can be
// held unprotected.
void gc();
// Releases every generation, the current one included, and collects, so
// that nothing but what the roots reach survives. Only for the top level
// once an error has unwound every statement (no C++ local holds a reference
// then): after "ran out of memory", what the failed statement made would
// otherwise stay protected and leave no room for the next statement.
void CollectAllUnreachable();
// Marks s and everything reachable from it (an explicit stack, so any depth).
void mark(ALGEB s);
// Marks the text that owns the character at p.
void markstring(const char* p);
// Drops from buckets 1 .. n of tab the pairs whose NAME is neither marked nor
// protected.
void compacttable(ALGEB tab, long n);

// ---- registration ---------------------------------------------------------------
// A global reference the collector must keep alive (0 and immediates allowed).
void RegisterRoot(ALGEB* root);
void UnregisterRoot(ALGEB* root);
// n global references in a row.
void RegisterRoots(ALGEB* roots, long n);
void UnregisterRoots(ALGEB* roots);
// Called at the start of every collection, before marking: empties a cache of
// store references that the collector must not trace.
using CollectionHook = void (*)();
void RegisterCollectionHook(CollectionHook hook);
void UnregisterCollectionHook(CollectionHook hook);

}  // namespace kernel
