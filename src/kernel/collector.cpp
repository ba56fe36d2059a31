// The collector and the statement-end bookkeeping of allocation generations.
//
// A collection flips the mark tag (so last time's survivors are unmarked
// without a pass), renumbers the generations, marks from the roots and from
// every object of a protected generation, prunes the name and memo tables,
// unmaps dead files and sweeps the areas, merging neighbouring dead objects
// into one free block. Objects never move.
#include "collector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "errors.h"
#include "frame.h"
#include "hashtab.h"
#include "names.h"
#include "printer.h"
#include "profile.h"
#include "records.h"
#include "session.h"
#include "store.h"
#include "text.h"
#include "workstore.h"

namespace kernel {

WORD markpat = static_cast<WORD>(static_cast<uint64_t>(MARKTAG_B) << ShiftGC);
double incrgc = INCRGC;
long incrgen = 1472;
double nextgc = INCRGC;
double nextgcgen = 0;
long GenLeastAlloc = 0;
long remem_clock = 0;
long totgcs = 0;
long wret = 0;
long totalfree = 0;
long printgcstatus = 1;

namespace {

constexpr long kManyGenerations = 128;  // above this, one generation is merged per collection
constexpr int kMemoDropPeriod = 31;     // a memo pair with a dead result goes at these examinations

inline WORD tag_bits(long tag) { return static_cast<WORD>(static_cast<uint64_t>(tag) << ShiftGC); }
inline void set_tag(ALGEB p, long tag) { p[0] = (p[0] & COMPLGC) | tag_bits(tag); }

// A heap object that is neither marked nor protected.
inline bool dead(ALGEB x) { return x != nullptr && !IMMINT(x) && genc[GcTag(x)] == 0; }

// A double converted to a long, saturating where the conversion is undefined.
long to_long(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return 9223372036854775807L;
  if (d <= -9223372036854775808.0) return -9223372036854775807L - 1;
  return static_cast<long>(d);
}

// ---- roots registered by other modules --------------------------------------------
// Function-local statics: modules may register while static objects are built.
struct RootArray {
  ALGEB* first;
  long n;
};
std::vector<ALGEB*>& single_roots() {
  static std::vector<ALGEB*> v;
  return v;
}
std::vector<RootArray>& root_arrays() {
  static std::vector<RootArray> v;
  return v;
}
std::vector<CollectionHook>& collection_hooks() {
  static std::vector<CollectionHook> v;
  return v;
}

// ---- marking ------------------------------------------------------------------------
// References still to follow: a stack of fixed room outside the store, so a
// value nested to any depth is marked without deep recursion, and marking
// allocates nothing (a collection may run when memory is exhausted). While
// an object is being marked, a reference that finds the stack full is
// dropped and `overflowed` set; marking then goes on by rescanning the roots
// and the heap for references of marked objects that are not marked yet
// (finish_marking), until a pass drops nothing.
constexpr long kPendingRoom = 1 << 20;
ALGEB pending[kPendingRoom];
long npending = 0;
bool overflowed = false;

inline void push(ALGEB x) {
  if (x == nullptr || IMMINT(x)) return;
  if (npending == kPendingRoom) {
    overflowed = true;
    return;
  }
  pending[npending++] = x;
}

inline bool in_store(const void* p) {
  return p >= static_cast<const void*>(lostorage) && p < static_cast<const void*>(historage);
}

[[noreturn]] void bad_reference(ALGEB s) {
  std::printf("lostorage=%ld, s=%ld, historage=%ld\n", I(lostorage), I(s), I(historage));
  std::fflush(stdout);
  notimpl("gc-5");
}

// The text owning the character at p; 0 for the static one-character table
// (whose end address, one past its last character, counts as inside it).
ALGEB text_owner(const char* p) {
  if (p >= OneChars && p <= OneChars + 256) return nullptr;
  ALGEB t = FindTextHead(p);
  if (t != nullptr) return t;
  uintptr_t s = reinterpret_cast<uintptr_t>(p);
  std::printf("(UINT)s=%lu, lostorage=%lu, cond=%d\n", s, reinterpret_cast<uintptr_t>(lostorage),
              p >= reinterpret_cast<const char*>(lostorage));
  std::printf("(UINT)s=%lu, historage=%lu, cond=%d\n", s, reinterpret_cast<uintptr_t>(historage),
              p < reinterpret_cast<const char*>(historage));
  // Only characters inside the store are shown: anywhere else may not be readable.
  std::printf("s=%.40s, s=%ld\n", in_store(p) ? p : "", static_cast<long>(s));
  std::fflush(stdout);
  notimpl("gc-14");
}

// Address arithmetic on offsets that may lead anywhere (a Match read against
// another database, a corrupt view).
inline const char* offset_in(const char* base, long offset) {
  return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(offset));
}

template <typename Sink>
void check_text(ALGEB s, Sink sink) {
  long l = LENGTH(s);
  if (l == 3) {
    if (!(s[1] >= 0)) assertion_failed("I(s[1]) >= 0", __FILE__, __LINE__);
    if (s[1] > 0) sink(text_owner(offset_in(TEXTCHARS(s), s[1])));
    return;
  }
  if (!(A(s[2]) == s + 3 && A(s[l - 1]) == s && s[1] >= 0))
    assertion_failed("A(s[2]) == s+3 && A(s[l-1]) == s && I(s[1]) >= 0", __FILE__, __LINE__);
}

// Hands what s refers to to sink, except the one reference to follow at once
// (the last one), which it returns (or 0).
template <typename Sink>
ALGEB refer_onwards(ALGEB s, Sink sink) {
  WORD header = s[0];
  long L = header & MASKLEN;
  switch ((header & MASKID) >> BITSLEN) {
    case 4: case 24: case 27: case 40: case 46: case 47:  // NUMBER PARAM LISTNUM SYSTEM COMPRESSED UNSPECIFIED
      return nullptr;
    case 5:  // NAME: its value
      return S(s, 1);
    case 23:  // LOCAL: a lexical one names its procedure
      return L == 3 ? S(s, 2) : nullptr;
    case 36:  // HASH: the values of the used pairs
      for (long i = 1; i + 1 < L && s[i] != 0; i += 2) sink(S(s, i + 1));
      return nullptr;
    case 37:  // HASHTAB
      if (s != nametab && s != remembertab) notimpl("gc-11");
      for (long i = 1; i < L; i++) sink(S(s, i));
      return nullptr;
    case 41:  // TEXT
      check_text(s, sink);
      return nullptr;
    case 43: {  // DNAFILE: its type, the text holding its characters, and the
                // blocks of its entry offsets (a store text) and its index (a
                // mapped file), which its copies share
      DatabaseRec* db = DB_of(s);
      if (db->string != nullptr) sink(text_owner(offset_in(db->string, static_cast<long>(db->TotChars))));
      const void* entries = db->EntryOffset != nullptr ? static_cast<const void*>(db->EntryOffset) : db->EntryOffset64;
      const void* index = db->PatCache != nullptr ? static_cast<const void*>(db->PatCache) : db->PatCache64;
      for (const void* block : {entries, index})
        if (block != nullptr) sink(FindTextHead(static_cast<const char*>(block)));
      return db->type;
    }
    case 44: {  // DAYMATRIX
      DayMatrixRec* dm = DM_of(s);
      sink(dm->type);
      sink(dm->Mapping);
      sink(dm->logPAM1);
      sink(dm->DelCost);
      return dm->DelCostArray;
    }
    case 45: {  // MATCH: the texts of the current database at its offsets
      ALGEB db = IniValue(ININDB);
      if (db == nullptr) db = ininame[ININDB];
      if (IMMINT(db) || ID(db) != DNAFILE || DB_of(db)->string == nullptr) return nullptr;
      const char* base = DB_of(db)->string;
      MatchRec* m = Match_of(s);
      sink(FindTextHead(offset_in(base, m->Offset1)));
      return FindTextHead(offset_in(base, m->Offset2));
    }
    default:
      // Queued last to first, so that a long sequence is then visited in
      // address order, as it was most likely allocated.
      for (long i = L - 2; i >= 1; i--) sink(S(s, i));
      return L > 1 ? S(s, L - 1) : nullptr;
  }
}

// Stamps s with the mark and queues what it refers to; returns the one
// reference to follow at once, or 0.
ALGEB mark_one(ALGEB s) {
  if ((I(s) & 7) != 0 || !in_store(s)) bad_reference(s);
  WORD header = s[0];
  WORD kind = header & MASKID;
  if (kind < NUMBER || kind > UNSPECIFIED) bad_reference(s);
  if (genc[static_cast<uint64_t>(header) >> ShiftGC] != 0 || kind == GARBAGE) return nullptr;
  s[0] = (header & COMPLGC) | markpat;
  return refer_onwards(s, push);
}

void drain() {
  while (npending > 0) {
    ALGEB s = pending[--npending];
    while (s != nullptr && !IMMINT(s)) s = mark_one(s);
  }
}

// A push outside the marking of an object (of a root, or during a rescan),
// which may drain the stack to make room instead of dropping anything.
void push_making_room(ALGEB x) {
  if (npending == kPendingRoom) drain();
  push(x);
}

// ---- the steps of a collection ------------------------------------------------------------
// Old generation number -> new number (0: released), and the new numbers' genc
// and gene; live words per new number, counted by the sweep.
long newnum[NGEN];
long newgenc[NGEN], newgene[NGEN];
long live_words[NGEN];

void flip_mark() {
  int old_tag = static_cast<int>(static_cast<uint64_t>(markpat) >> ShiftGC);
  int new_tag = old_tag == MARKTAG_A ? MARKTAG_B : MARKTAG_A;
  genc[new_tag] = 1;
  genc[old_tag] = 0;
  markpat = tag_bits(new_tag);
}

// Drops released generations, gives equal neighbours one number and merges
// GenLeastAlloc into the kept generation before it; when every generation
// before it has been released since it was chosen, there is nothing to merge
// it into and it keeps a number of its own. Returns the count.
long renumber() {
  long n = 0;
  for (long j = 1; j <= gcgen; j++) {
    newnum[j] = 0;
    if (genc[j] == 0) continue;
    if (j == GenLeastAlloc && n > 0) {
      newnum[j] = n;
      newgenc[n] = std::min(newgenc[n], genc[j]);
      newgene[n] = std::min(newgene[n], gene[j]);
    } else if (n > 0 && genc[j] == newgenc[n] && gene[j] == newgene[n]) {
      newnum[j] = n;
    } else {
      newnum[j] = ++n;
      newgenc[n] = genc[j];
      newgene[n] = gene[j];
    }
  }
  GenLeastAlloc = 0;
  return n;
}

// Pushes every root: the shared constants, the registered roots, the
// one-character texts, the predefined and type names, the frames and every
// name with a value.
void push_roots() {
  for (ALGEB shared : {null, EmptyList, EmptySet, ModuleNull, prompt}) push_making_room(shared);
  for (ALGEB* root : single_roots()) push_making_room(*root);
  for (const RootArray& r : root_arrays())
    for (long i = 0; i < r.n; i++) push_making_room(r.first[i]);
  for (ALGEB t : OneChar) push_making_room(t);
  for (ALGEB name : ininame) push_making_room(name);
  for (ALGEB name : tyname) push_making_room(name);
  for (ALGEB* frame = Environment->stack; frame != nullptr; frame = reinterpret_cast<ALGEB*>(frame[ENVlink]))
    for (int i = Actvlocals; i < PelmarStackSize; i++) push_making_room(frame[i]);
  long L = LENGTH(nametab);
  for (long slot = 1; slot < L; slot++) {
    ALGEB bucket = S(nametab, slot);
    if (bucket == nullptr) continue;
    for (long i = 1; bucket[i] != 0; i += 2)
      if (NAMEVALUE(S(bucket, i + 1)) != nullptr) push_making_room(S(bucket, i + 1));
  }
}

void mark_roots() {
  push_roots();
  drain();
}

// Every free block becomes a GARBAGE object with tag 0, so the heap walk can
// step over it and the sweep can merge it with its dead neighbours.
void free_blocks_to_garbage() {
  for (long n = 1; n < NINDIVLISTS; n++) {
    for (ALGEB p = freelist[n]; p != nullptr;) {
      ALGEB next = A(p[0]);
      p[0] = GARBAGE | n;
      p = next;
    }
  }
  for (int g = NINDIVLISTS; g < NFREELISTS; g++) {
    for (ALGEB node = freelist[g]; node != nullptr;) {
      ALGEB next_node = A(node[2]);
      for (ALGEB p = node; p != nullptr;) {
        ALGEB next = A(p[0]);
        p[0] = GARBAGE | p[1];
        p = next;
      }
      node = next_node;
    }
  }
  std::fill(std::begin(freelist), std::end(freelist), nullptr);
}

[[noreturn]] void corrupt_header(ALGEB t, ALGEB end) {
  long t1 = t + 1 < end ? t[1] : 0;
  std::printf("t: t=%ld, t[0]=%lx, t[1]=%ld, ID(t)=%ld, LENGTH(t)=%ld\n", I(t), static_cast<unsigned long>(t[0]),
              t1, ID(t), LENGTH(t));
  std::fflush(stdout);
  notimpl("gc-2");
}

// Calls f(first object, end) for every area of the store.
template <typename F>
void for_each_area(F f) {
  for (ALGEB area = allstorage; area != nullptr; area = A(area[0])) f(area + 2, area + area[1]);
}

// The walks go object by object, each header giving the next address, so the
// hardware cannot run ahead on its own: fetch well in front of the walk.
constexpr long kPrefetchWords = 256;
inline void prefetch_ahead(ALGEB p) { __builtin_prefetch(p + kPrefetchWords); }

// Marks every raw block and traces every object of a protected generation
// (keeping its generation tag).
void walk_heap() {
  for_each_area([](ALGEB p, ALGEB end) {
    while (p < end) {
      prefetch_ahead(p);
      WORD kind = ID(p);
      long len = LENGTH(p);
      if (kind < NUMBER || kind > UNSPECIFIED || len <= 0 || len > end - p) corrupt_header(p, end);
      int tag = GcTag(p);
      if (kind == SYSTEM) {
        mark(p);
      } else if (tag != MARKTAG_A && tag != MARKTAG_B && genc[tag] != 0) {
        WORD header = p[0];
        p[0] = header & COMPLGC;
        mark(p);
        p[0] = header;
      }
      p += len;
    }
  });
}

// A reference of a marked or protected object, pushed again during a rescan
// unless it is marked or protected itself (a reference that is no object
// is pushed too, so that marking reports it).
void push_unmarked(ALGEB x) {
  if (x == nullptr || IMMINT(x)) return;
  bool object = (I(x) & 7) == 0 && in_store(x);
  if (object && (genc[GcTag(x)] != 0 || ID(x) == GARBAGE)) return;
  push_making_room(x);
}

// Marking is complete once a pass has dropped nothing: after an overflow,
// the roots and every marked or protected object hand on their references
// that are not marked yet, as often as needed. Each pass marks something
// new, so the passes end; they are rare, as only a value with more than a
// million references still to follow at once overflows the stack.
void finish_marking() {
  drain();
  while (overflowed) {
    overflowed = false;
    push_roots();
    drain();
    for_each_area([](ALGEB p, ALGEB end) {
      while (p < end) {
        if (ID(p) != GARBAGE && genc[GcTag(p)] != 0) push_unmarked(refer_onwards(p, push_unmarked));
        p += LENGTH(p);
      }
    });
    drain();
  }
}

// Drops memo pairs whose procedure or an argument died, and every 31st
// examined pair whose result died; keeps the others (marking their results)
// contiguous at the front of their bucket.
void prune_memo_table() {
  long empty = 0, longest = 0, examined = 0, kept = 0;
  long L = LENGTH(remembertab);
  for (long slot = 1; slot < L; slot++) {
    ALGEB bucket = S(remembertab, slot);
    if (bucket == nullptr || bucket[1] == 0) {
      empty++;
      continue;
    }
    long BL = LENGTH(bucket);
    long to = 1, here = 0;
    for (long from = 1; from + 1 < BL && bucket[from] != 0; from += 2) {
      here++;
      remem_clock++;
      ALGEB entry = S(bucket, from + 1);
      bool drop = entry == nullptr || IMMINT(entry);
      if (!drop && remem_clock % kMemoDropPeriod == 0 && dead(S(entry, 1))) drop = true;
      for (long i = 2; !drop && i < LENGTH(entry); i++) drop = dead(S(entry, i));
      if (drop) continue;
      mark(S(entry, 1));
      bucket[to] = bucket[from];
      bucket[to + 1] = bucket[from + 1];
      to += 2;
      kept++;
    }
    std::fill(bucket + to, bucket + BL, 0);
    examined += here;
    longest = std::max(longest, here);
  }
  if (empty < L - 1 && frame_printlevel() > 4) {
    FILE* out = out_unit();
    CheckPrinted(out, std::fprintf(out, "remember: %ld empty, %ld longest, %ld tot, %ld preserv\n", empty, longest,
                                   examined, kept));
  }
  mark(remembertab);
}

void unmap_dead_files() {
  for (int slot = 0; slot < MAXMAPPED; slot++)
    if (Mapped[slot] != nullptr && dead(Mapped[slot])) UnmapSlot(slot);
}

// Gives every run of dead objects to the free lists as one block and moves
// the live objects of generations to their new numbers.
void sweep() {
  for_each_area([](ALGEB p, ALGEB end) {
    ALGEB run = nullptr;
    while (p < end) {
      prefetch_ahead(p);
      long len = LENGTH(p);
      int tag = GcTag(p);
      if (genc[tag] == 0) {
        if (run == nullptr) run = p;
        if (ID(p) != GARBAGE) wret += len;
      } else {
        if (run != nullptr) {
          release(run, p - run);
          totalfree += p - run;
          run = nullptr;
        }
        if (tag >= 1 && tag <= MAXGEN) {
          set_tag(p, newnum[tag]);
          live_words[newnum[tag]] += len;
        }
      }
      p += len;
    }
    if (run != nullptr) {
      release(run, end - run);
      totalfree += end - run;
    }
  });
}

// The generation among 2 .. n-1 with the fewest live words (the first such).
long least_live_generation(long n) {
  long best = 2;
  for (long g = 3; g < n; g++)
    if (live_words[g] < live_words[best]) best = g;
  return best;
}

void retune(long n) {
  // 506 - 2n is 0 at n = 253; a divisor of 1 keeps the quotient finite.
  long divisor = std::max(506 - 2 * n, 1L);
  incrgen = to_long(incrgc * 3 / static_cast<double>(divisor) + 1);
  // Only the collector's own interval (never one the user set) grows with the store.
  if (static_cast<double>(totalmem) > 2 * incrgc && std::fmod(incrgc, 4096) == 1396) {
    incrgc = static_cast<double>((totalmem + 8191) / 8192 * 4096 + 1396);
    incrgen = to_long(3 * incrgc / static_cast<double>(divisor) + 1);
  }
}

void print_status() {
  char line[100];
  double t = cptime();
  if (totalmem < 131072)
    std::snprintf(line, sizeof line, "bytes alloc=%.2fKb, time=%4.3f", static_cast<double>(totalmem) / 128, t);
  else if (totalmem > 134217727)
    std::snprintf(line, sizeof line, "bytes alloc=%.3fGb, time=%4.3f", static_cast<double>(totalmem) / 134217728.0, t);
  else
    std::snprintf(line, sizeof line, "bytes alloc=%.2fMb, time=%4.3f", static_cast<double>(totalmem) / 131072, t);
  prpart(line);
  mendline();
}

}  // namespace

// ---- registration -------------------------------------------------------------------------------

void RegisterRoot(ALGEB* root) { single_roots().push_back(root); }

void UnregisterRoot(ALGEB* root) {
  auto& v = single_roots();
  auto it = std::find(v.begin(), v.end(), root);
  if (it != v.end()) v.erase(it);
}

void RegisterRoots(ALGEB* roots, long n) { root_arrays().push_back({roots, n}); }

void UnregisterRoots(ALGEB* roots) {
  auto& v = root_arrays();
  auto it = std::find_if(v.begin(), v.end(), [&](const RootArray& r) { return r.first == roots; });
  if (it != v.end()) v.erase(it);
}

void RegisterCollectionHook(CollectionHook hook) { collection_hooks().push_back(hook); }

void UnregisterCollectionHook(CollectionHook hook) {
  auto& v = collection_hooks();
  auto it = std::find(v.begin(), v.end(), hook);
  if (it != v.end()) v.erase(it);
}

// ---- marking ---------------------------------------------------------------------------------------

void mark(ALGEB s) {
  push(s);
  drain();
}

void markstring(const char* p) { mark(text_owner(p)); }

void compacttable(ALGEB tab, long n) {
  for (long slot = 1; slot <= n; slot++) {
    ALGEB bucket = S(tab, slot);
    if (bucket == nullptr || bucket[1] == 0) continue;
    long BL = LENGTH(bucket);
    long last = 1;
    while (last + 3 < BL && bucket[last + 2] != 0) last += 2;
    long i = 1;
    while (i <= last) {
      if (!dead(S(bucket, i + 1))) {
        i += 2;
        continue;
      }
      bucket[i] = bucket[last];
      bucket[i + 1] = bucket[last + 1];
      bucket[last] = 0;
      bucket[last + 1] = 0;
      last -= 2;
    }
  }
}

// ---- generations ------------------------------------------------------------------------------------

ALGEB updategen_restamp(ALGEB s) {
  long lev = level();
  int tag = GcTag(s);
  if (tag < MARKTAG_A && genc[tag] != 0 && genc[tag] <= lev) return s;
  if (lev < genc[gcgen]) genc[gcgen] = lev;
  s[0] = (s[0] & COMPLGC) | genpat;
  return s;
}

void StatementEndWork(long L) {
  long g = gcgen;
  if (gene[g] > L) {
    gene[g] = L;
    for (long k = g - 1; k >= 1; k--) {
      if (L <= genc[k] || L == 2) genc[k] = 0;
      if (L >= gene[k]) break;
      gene[k] = L;
    }
  }
  // At the limit the current generation simply stays current (it is never
  // released while it is) until a collection has renumbered the generations.
  if (cused > nextgcgen && gcgen < MAXGEN) {
    gcgen++;
    genc[gcgen] = gene[gcgen] = GEN_UNUSED;
    genpat = tag_bits(gcgen);
    nextgcgen = cused + static_cast<double>(incrgen);
  }
  // Held working storage puts the collection off: the next statement end
  // without it finds the collection still due.
  if (cused > nextgc && !WSHeld()) {
    gc();
    nextgc = cused + incrgc;
    nextgcgen = cused + static_cast<double>(incrgen);
  }
}

// ---- the collection ---------------------------------------------------------------------------------

void CollectAllUnreachable() {
  for (long k = 1; k <= gcgen; k++) genc[k] = 0;
  gc();
}

void gc() {
  if (WSHeld()) notimpl("gc-6");
  // No error may leave a collection half done: a refusal of its lines is
  // reported once the statement ends.
  HoldRefusals hold;
  prtprof(1, "gc", level() + 40);
  flip_mark();
  long n = renumber();
  if (n == 0) {
    // Every generation was released (CollectAllUnreachable): the survivors
    // start a fresh one.
    n = 1;
    newgenc[1] = newgene[1] = GEN_UNUSED;
  }
  for (CollectionHook hook : collection_hooks()) hook();
  // Owners cached before this collection may have been freed since.
  ClearTextHeads();

  // Free blocks become objects first, so that the heap can be walked at any
  // point of the marking.
  free_blocks_to_garbage();
  mark_roots();
  walk_heap();
  finish_marking();
  // The memo table goes before the name table: a name kept alive only as a
  // remembered result must stay in the name table, or its spelling would later
  // make a second, different name.
  prune_memo_table();
  finish_marking();
  compacttable(nametab, LENGTH(nametab) - 1);
  mark(nametab);
  finish_marking();
  ClearTextHeads();
  unmap_dead_files();

  wret = 0;
  totalfree = 0;
  std::fill(live_words, live_words + n + 1, 0);
  sweep();

  if (n > kManyGenerations) GenLeastAlloc = least_live_generation(n);
  if (n > MAXGEN) notimpl("gc-0");
  for (long k = 1; k <= n; k++) {
    genc[k] = newgenc[k];
    gene[k] = newgene[k];
  }
  for (long k = n + 1; k <= MAXGEN; k++) genc[k] = gene[k] = 0;
  gcgen = n;
  genpat = tag_bits(n);
  totgcs++;

  retune(n);
  if (printgcstatus && !optquiet) print_status();
  prtprof(0, "gc", level() + 40);
}

}  // namespace kernel
