// The collector and the statement-end bookkeeping of generations, driven by a
// synthetic level driver: a "statement" raises the level, runs its body, lowers
// the level and calls StatementEnd, as the statement evaluator does.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/hashtab.h"
#include "kernel/output.h"
#include "kernel/printer.h"
#include "kernel/profile.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "kernel/workstore.h"
#include "capture_unit.h"
#include "kernel_env.h"

using namespace kernel;

using testenv::CaptureUnit;

namespace {

// ---- the level driver -----------------------------------------------------------------
// One statement at the current level + 1, with the bookkeeping after it.
template <typename F>
void statement(F body) {
  long& lev = level();
  lev++;
  body();
  long L = lev;
  lev = L - 1;
  StatementEnd(L);
}
void empty_statement() {
  statement([] {});
}
// Runs body with the evaluation level set to lev (as inside a procedure call).
template <typename F>
void at_level(long lev, F body) {
  long saved = level();
  level() = lev;
  body();
  level() = saved;
}
// The next statement end opens a generation / runs a collection.
void due_generation() { nextgcgen = cused - 1; }
void due_collection() { nextgc = cused - 1; }
void never_due() { nextgcgen = nextgc = 1e300; }

// A top-level statement after which everything older than the current
// generation is released and a collection runs.
void collect_at_top() {
  statement([] { due_generation(); });
  statement([] {
    due_generation();
    due_collection();
  });
}

// True when p lies inside a block on the free lists.
bool is_free(ALGEB p) {
  for (long n = 1; n < NINDIVLISTS; n++)
    for (ALGEB b = freelist[n]; b != nullptr; b = A(b[0]))
      if (p >= b && p < b + n) return true;
  for (int g = NINDIVLISTS; g < NFREELISTS; g++)
    for (ALGEB node = freelist[g]; node != nullptr; node = A(node[2]))
      for (ALGEB b = node; b != nullptr; b = A(b[0]))
        if (p >= b && p < b + b[1]) return true;
  return false;
}

ALGEB list_of(std::initializer_list<ALGEB> xs) {
  ALGEB s = Newl1(xs.size() + 1, EXPSEQ);
  long i = 1;
  for (ALGEB x : xs) S(s, i++) = x;
  return New2(LIST, s);
}
ALGEB text(const std::string& s) { return NewTextOf(s.data(), static_cast<long>(s.size())); }
std::string chars(ALGEB t) { return std::string(TEXTCHARS(t), static_cast<size_t>(TEXTLEN(t))); }
ALGEB& value_of(const char* name) { return NAMEVALUE(naminstall(name)); }

// Every test starts and ends at the top level with everything older than the
// current generation released and collected, and with quiet collections.
class Collector : public ::testing::Test {
 protected:
  void SetUp() override { settle(); }
  void TearDown() override { settle(); }
  static void settle() {
    Environment = &IniEnv;
    IniEnv.evlstlev = 1;
    TopLevelStack[ENVprintlevel] = A(1);
    if (WSHeld()) WSReturn();
    printgcstatus = 0;
    printprofile = 0;
    incrgc = INCRGC;
    GenLeastAlloc = 0;
    collect_at_top();
    never_due();
  }
};

// ---- the release walk -------------------------------------------------------------------------

struct WalkCase {
  const char* what;
  long L;
  long genc_in[5], gene_in[5];    // generations 1 .. 4; 4 is the current one
  long genc_out[5], gene_out[5];
};

constexpr long U = GEN_UNUSED;

TEST_F(Collector, ReleaseWalk) {
  const WalkCase cases[] = {
      {"a top-level end releases every older generation, never the current one", 2,
       {0, 5, 3, 7, 6}, {0, U, U, U, U}, {0, 0, 0, 0, 6}, {0, 2, 2, 2, 2}},
      {"allocated at level 6, released by an end at level 6", 6,
       {0, 3, 4, 6, 9}, {0, U, U, U, U}, {0, 3, 4, 0, 9}, {0, 6, 6, 6, 6}},
      {"allocated at level 6, released by an end at level 5", 5,
       {0, 3, 4, 6, 9}, {0, U, U, U, U}, {0, 3, 4, 0, 9}, {0, 5, 5, 5, 5}},
      {"allocated at level 6, kept by an end at level 7", 7,
       {0, 3, 4, 6, 9}, {0, U, U, U, U}, {0, 3, 4, 6, 9}, {0, 7, 7, 7, 7}},
      {"the walk stops at the first gene at most L (after releasing it)", 6,
       {0, 9, 9, 8, 9}, {0, U, U, 5, U}, {0, 9, 9, 0, 9}, {0, U, U, 5, 6}},
      {"no walk when the current generation has seen an end at L or lower", 5,
       {0, 9, 9, 9, 9}, {0, U, U, U, 3}, {0, 9, 9, 9, 9}, {0, U, U, U, 3}},
  };
  long saved_gcgen = gcgen;
  WORD saved_genpat = genpat;
  std::vector<long> saved_genc(genc, genc + NGEN), saved_gene(gene, gene + NGEN);
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    gcgen = 4;
    for (int k = 1; k <= 4; k++) {
      genc[k] = c.genc_in[k];
      gene[k] = c.gene_in[k];
    }
    never_due();
    StatementEnd(c.L);
    EXPECT_EQ(gcgen, 4);
    for (int k = 1; k <= 4; k++) {
      EXPECT_EQ(genc[k], c.genc_out[k]) << "genc of " << k;
      EXPECT_EQ(gene[k], c.gene_out[k]) << "gene of " << k;
    }
  }
  gcgen = saved_gcgen;
  genpat = saved_genpat;
  std::copy(saved_genc.begin(), saved_genc.end(), genc);
  std::copy(saved_gene.begin(), saved_gene.end(), gene);
}

TEST_F(Collector, NewGenerationAndCollectionFallDueByWords) {
  long g = gcgen, collections = totgcs;
  nextgcgen = cused + 1000;
  nextgc = cused + 5000;
  statement([] { Newl1(500, EXPSEQ); });
  EXPECT_EQ(gcgen, g);
  statement([] { Newl1(600, EXPSEQ); });
  EXPECT_EQ(gcgen, g + 1);
  EXPECT_EQ(genc[gcgen], GEN_UNUSED);
  EXPECT_EQ(gene[gcgen], GEN_UNUSED);
  EXPECT_EQ(genpat, static_cast<WORD>(static_cast<uint64_t>(gcgen) << ShiftGC));
  EXPECT_EQ(nextgcgen, cused + static_cast<double>(incrgen));
  EXPECT_EQ(totgcs, collections);
  statement([] { Newl1(4000, EXPSEQ); });
  EXPECT_EQ(totgcs, collections + 1);
  EXPECT_EQ(nextgc, cused + incrgc);
  EXPECT_EQ(nextgcgen, cused + static_cast<double>(incrgen));
}

// ---- protection by generations ----------------------------------------------------------------

TEST_F(Collector, LocalsSurviveInsideTheirStatementAndDieAfterIt) {
  ALGEB obj = nullptr, child = nullptr;
  long collections = totgcs;
  statement([&] {                  // a top-level statement, level 2
    at_level(21, [&] {             // inside a procedure called from it
      statement([&] {              // one of its statements, level 22
        obj = list_of({Newint(7), NewNumber(2.5), nullptr});
        statement([] { due_generation(); });  // a safe point: the child goes to a new generation
        for (int i = 0; i < 3; i++) {
          statement([&] {          // safe points at level 23
            if (i == 0) {
              child = text("held only through obj");
              S(S(obj, 1), 3) = child;
            }
            due_generation();
            due_collection();
          });
          EXPECT_EQ(totgcs, collections + i + 1);
          EXPECT_FALSE(is_free(obj));
          EXPECT_FALSE(is_free(S(obj, 1)));
          EXPECT_FALSE(is_free(child));
          EXPECT_EQ(S(S(obj, 1), 1), Newint(7));
          EXPECT_EQ(NUMVAL(S(S(obj, 1), 2)), 2.5);
          EXPECT_EQ(chars(child), "held only through obj");
        }
        // By now the child's generation is released: only tracing obj keeps it.
        EXPECT_EQ(genc[GcTag(child)], 1);
      });
    });
    due_generation();
    due_collection();
  });
  EXPECT_TRUE(is_free(obj));
  EXPECT_TRUE(is_free(child));
}

TEST_F(Collector, UpdategenProtectsAResultHandedToALowerLevel) {
  ALGEB kept = nullptr, dropped = nullptr;
  statement([&] {
    at_level(5, [&] {
      at_level(24, [&] {
        statement([&] {            // level 25: the callee makes two results
          kept = text("returned through updategen");
          dropped = text("returned without it");
          due_generation();
        });
        statement([] { due_generation(); });  // its next statement releases them
      });
      EXPECT_EQ(genc[GcTag(kept)], 0);
      EXPECT_EQ(updategen(kept), kept);
      EXPECT_EQ(GcTag(kept), gcgen);
      EXPECT_EQ(genc[gcgen], 5);
      EXPECT_EQ(updategen(kept), kept);  // already protected: unchanged
      EXPECT_EQ(updategen(Newint(3)), Newint(3));
      statement([] { due_collection(); });  // a statement at level 6 collects
      EXPECT_FALSE(is_free(kept));
      EXPECT_EQ(chars(kept), "returned through updategen");
      EXPECT_TRUE(is_free(dropped));
    });
  });
}

// ---- renumbering and merging --------------------------------------------------------------------

TEST_F(Collector, RenumberingDropsReleasedGenerationsAndMergesEqualNeighbours) {
  ALGEB x1, x2, x3, y;
  statement([&] {
    at_level(4, [&] {
      x1 = text("first");
      statement([] { due_generation(); });  // ends at 5: genc 4, gene 5
      x2 = text("second");
      statement([] { due_generation(); });  // the same genc and gene: merged
    });
    at_level(3, [&] { x3 = text("third"); });
    at_level(4, [] { statement([] { due_generation(); }); });
    at_level(5, [&] {
      statement([&] {  // level 6: y's generation, released below
        y = text("released");
        due_generation();
      });
      statement([] {
        due_generation();
        due_collection();
      });
    });
    EXPECT_EQ(GcTag(x1), GcTag(x2));
    EXPECT_EQ(GcTag(x3), GcTag(x1) + 1);
    EXPECT_EQ(gcgen, GcTag(x3) + 2);  // then the generation of the ends at 6, then the current one
    EXPECT_EQ(genc[GcTag(x1)], 4);
    EXPECT_EQ(gene[GcTag(x1)], 5);
    EXPECT_EQ(genc[GcTag(x3)], 3);
    EXPECT_EQ(genc[gcgen], GEN_UNUSED);
    EXPECT_TRUE(is_free(y));
    EXPECT_EQ(chars(x1) + chars(x2) + chars(x3), "firstsecondthird");
  });
}

// Opens one generation per level from `first` on, each holding an object of
// the given words, as a deep recursion does; returns the objects.
std::vector<ALGEB> generations_by_depth(long first, const std::vector<long>& words) {
  std::vector<ALGEB> objs;
  for (size_t d = 0; d < words.size(); d++) {
    at_level(first + static_cast<long>(d), [&] {
      objs.push_back(Newl1(static_cast<unsigned long>(words[d]), EXPSEQ));
      statement([] { due_generation(); });
    });
  }
  return objs;
}

TEST_F(Collector, ManyGenerationsMergeTheLeastLiveOnePerCollection) {
  statement([] {
    std::vector<long> words(140, 60);
    words[70] = 10;
    std::vector<ALGEB> objs = generations_by_depth(3, words);
    at_level(200, [] { statement([] { due_collection(); }); });
    long n = gcgen;
    ASSERT_GT(n, 128);
    for (size_t d = 1; d < objs.size(); d++) ASSERT_EQ(GcTag(objs[d]), GcTag(objs[d - 1]) + 1);
    EXPECT_EQ(GenLeastAlloc, GcTag(objs[70]));

    long t69 = GcTag(objs[69]);
    at_level(200, [] { statement([] { due_collection(); }); });
    EXPECT_EQ(gcgen, n - 1);
    EXPECT_EQ(GcTag(objs[70]), t69);
    EXPECT_EQ(GcTag(objs[71]), t69 + 1);
    EXPECT_EQ(genc[t69], 3 + 69);  // the lower of the two levels
    for (ALGEB o : objs) EXPECT_FALSE(is_free(o));
  });
}

TEST_F(Collector, At253GenerationsTheRetuneStaysFiniteAndNoMoreOpen) {
  incrgc = 250000;  // not the collector's own choice: it does not grow
  statement([] {
    // First one protected generation, renumbered to 1, then one per level up to the limit.
    generations_by_depth(3, {3});
    at_level(300, [] { statement([] { due_collection(); }); });
    ASSERT_EQ(gcgen, 2);
    generations_by_depth(4, std::vector<long>(MAXGEN - gcgen, 3));
    ASSERT_EQ(gcgen, MAXGEN);
    at_level(400, [] { statement([] { due_collection(); }); });
    EXPECT_EQ(gcgen, MAXGEN);
    EXPECT_EQ(incrgen, 750001);  // 250000 x 3 / 1 + 1: the divisor 506 - 2n is held at 1
    EXPECT_EQ(incrgc, 250000);
    // A generation falling due at the limit (as after setting gc) does not
    // open: the current one goes on, protecting what is made in it.
    ALGEB made_at_limit = nullptr;
    at_level(400, [&] {
      statement([&] {
        made_at_limit = text("made at the limit");
        due_generation();
      });
    });
    EXPECT_EQ(gcgen, MAXGEN);
    EXPECT_EQ(GcTag(made_at_limit), MAXGEN);
    // The next collection merges one generation; none opens before it.
    at_level(400, [] {
      for (int i = 0; i < 3; i++) statement([] { Newl1(1000, EXPSEQ); });
      statement([] { due_collection(); });
    });
    EXPECT_EQ(gcgen, MAXGEN - 1);
  });
}

// The generation chosen to be merged may find every generation before it
// released by the next collection: a result handed back to a shallow level
// (updategen) gives a later generation a lower level than older, deeper ones.
TEST_F(Collector, AChosenGenerationWithNothingBeforeItKeepsItsOwnNumber) {
  statement([] {
    ALGEB deep = nullptr, result = nullptr;
    at_level(40, [&] {
      deep = Newl1(50, EXPSEQ);
      statement([] { due_generation(); });  // ends at 41
    });
    at_level(5, [&] { result = updategen(New1(EXPSEQ)); });  // one word, at level 5
    at_level(40, [] { statement([] { due_generation(); }); });
    generations_by_depth(42, std::vector<long>(130, 50));
    at_level(300, [] { statement([] { due_collection(); }); });
    ASSERT_EQ(GcTag(deep), 1);
    ASSERT_EQ(GcTag(result), 2);
    ASSERT_EQ(GenLeastAlloc, 2);
    // A statement ending at 6 releases the deep generations, the first one
    // included, and keeps the one that allocated at level 5.
    at_level(5, [] { statement([] { due_collection(); }); });
    EXPECT_EQ(GcTag(result), 1);
    EXPECT_EQ(genc[1], 5);
    EXPECT_TRUE(is_free(deep));
  });
}

TEST_F(Collector, RetuneGrowsOnlyTheCollectorsOwnInterval) {
  struct Case {
    double incrgc;
    bool grows;
  } cases[] = {{4096 + 1396, true}, {4096 * 2 + 1396, true}, {5000, false}, {4096 + 1397, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.incrgc);
    incrgc = c.incrgc;
    empty_statement();
    statement([] { due_collection(); });
    double divisor = 506 - 2 * gcgen;
    double expect_incrgc = c.grows ? static_cast<double>((totalmem + 8191) / 8192 * 4096 + 1396) : c.incrgc;
    EXPECT_EQ(incrgc, expect_incrgc);
    EXPECT_EQ(incrgen, static_cast<long>(expect_incrgc * 3 / divisor + 1));
  }
}

// ---- the name and memo tables -----------------------------------------------------------------------

TEST_F(Collector, NameTableKeepsNamesWithValuesOrReferences) {
  constexpr int kNames = 3000;  // several per bucket, kept and dropped mixed
  std::vector<ALGEB> names(kNames);
  statement([&] {
    for (int i = 0; i < kNames; i++) {
      names[i] = naminstall(("gc_name_" + std::to_string(i)).c_str());
      if (i % 3 == 0) NAMEVALUE(names[i]) = list_of({Newint(i)});
    }
    value_of("gc_holder") = list_of({names[1], names[4]});
  });
  collect_at_top();
  for (int i = 0; i < kNames; i++) {
    std::string s = "gc_name_" + std::to_string(i);
    ALGEB pair = srchname(s.c_str());
    if (i % 3 == 0 || i == 1 || i == 4) {
      ASSERT_NE(pair, NOTFOUND()) << s;
      EXPECT_EQ(S(pair, 1), names[i]) << s;
    } else {
      EXPECT_EQ(pair, NOTFOUND()) << s;
    }
  }
  for (int i = 0; i < kNames; i += 3) NAMEVALUE(names[i]) = nullptr;
  value_of("gc_holder") = nullptr;
}

// Empties every bucket of the memo table.
void clear_memo_table() {
  for (long slot = 1; slot < LENGTH(remembertab); slot++) {
    ALGEB b = S(remembertab, slot);
    if (b != nullptr) std::fill(b + 1, b + LENGTH(b), 0);
  }
}

TEST_F(Collector, MemoTableDropsDeadCallsAndSomeDeadResults) {
  clear_memo_table();
  constexpr long kKey = 4242;
  ALGEB live_arg = nullptr, dead_result = nullptr, dead_result_at_31 = nullptr, live_result = nullptr;
  ALGEB entries[5];
  statement([&] {
    ALGEB proc = Newl1(8, PROC);
    ALGEB dead_proc = Newl1(8, PROC);
    live_arg = text("argument");
    live_result = text("result");
    value_of("gc_memo_roots") = list_of({proc, live_arg, live_result});
    dead_result = text("dead result, kept");
    dead_result_at_31 = text("dead result, dropped");
    ALGEB e[5] = {
        New4(EXPSEQ, live_result, dead_proc, live_arg),           // its procedure died
        New4(EXPSEQ, live_result, proc, text("dead argument")),    // an argument died
        New4(EXPSEQ, dead_result, proc, live_arg),                // kept: not examined at a multiple of 31
        New4(EXPSEQ, dead_result_at_31, proc, Newint(1)),         // examined at a multiple of 31
        New5(EXPSEQ, live_result, proc, live_arg, Newint(2)),
    };
    for (int i = 0; i < 5; i++) {
      entries[i] = e[i];
      hashinsert(kKey, e[i], remembertab);
    }
  });
  remem_clock = 31 * 1000 - 4;
  TopLevelStack[ENVprintlevel] = A(5);
  std::string printed;
  {
    CaptureUnit out;
    collect_at_top();
    printed = out.text();
  }
  EXPECT_EQ(printed, "remember: 59998 empty, 5 longest, 5 tot, 2 preserv\n");
  EXPECT_EQ(remem_clock, 31 * 1000 + 1);
  ALGEB pair = search(kKey, remembertab);
  ASSERT_NE(pair, NOTFOUND());
  EXPECT_EQ(S(pair, 1), entries[2]);
  EXPECT_EQ(pair[2], kKey);
  EXPECT_EQ(S(pair, 3), entries[4]);
  EXPECT_EQ(pair[4], 0);
  EXPECT_EQ(pair[5], 0);
  EXPECT_FALSE(is_free(dead_result));
  EXPECT_TRUE(is_free(dead_result_at_31));
  EXPECT_EQ(chars(dead_result), "dead result, kept");
  clear_memo_table();
  value_of("gc_memo_roots") = nullptr;
}

TEST_F(Collector, ANameKeptOnlyAsARememberedResultStaysUnique) {
  clear_memo_table();
  statement([] {
    ALGEB proc = Newl1(8, PROC);
    value_of("gc_memo_proc") = proc;
    hashinsert(77, New3(EXPSEQ, naminstall("gc_only_a_result"), proc), remembertab);
  });
  remem_clock = 0;
  collect_at_top();
  ALGEB kept = S(search(77, remembertab), 1);
  ASSERT_NE(srchname("gc_only_a_result"), NOTFOUND());
  EXPECT_EQ(naminstall("gc_only_a_result"), S(kept, 1));
  clear_memo_table();
  value_of("gc_memo_proc") = nullptr;
}

// ---- texts, mapped files and raw blocks ----------------------------------------------------------------

TEST_F(Collector, AViewKeepsItsInlineOwner) {
  std::string s(1000, 'x');
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>('a' + i % 26);
  ALGEB owner = nullptr, view = nullptr;
  statement([&] {
    owner = text(s);
    view = NewView(TEXTCHARS(owner) + 100, 50);  // its end lies 850 bytes before the owner's
    value_of("gc_view") = view;
  });
  collect_at_top();
  EXPECT_FALSE(is_free(owner));
  EXPECT_EQ(chars(view), s.substr(100, 50));
  EXPECT_EQ(chars(owner), s);
  value_of("gc_view") = nullptr;
  collect_at_top();
  EXPECT_TRUE(is_free(owner));
  EXPECT_TRUE(is_free(view));
}

bool mapped_in_process(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(path) != std::string::npos) return true;
  return false;
}

TEST_F(Collector, AMappedFileLivesWhileAViewIntoItLives) {
  char path[] = "/tmp/gc_mapped_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string content(20000, 'M');
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  int slot = -1;
  statement([&] {
    ALGEB file = NewMapped(fd, static_cast<long>(content.size()));
    for (int i = 0; i < MAXMAPPED; i++)
      if (Mapped[i] == file) slot = i;
    value_of("gc_mapped_view") = NewView(TEXTCHARS(file) + 10, 20);
  });
  close(fd);
  ASSERT_GE(slot, 0);
  collect_at_top();
  EXPECT_NE(Mapped[slot], nullptr);
  EXPECT_TRUE(mapped_in_process(path));
  EXPECT_EQ(chars(value_of("gc_mapped_view")), std::string(20, 'M'));
  value_of("gc_mapped_view") = nullptr;
  collect_at_top();
  EXPECT_EQ(Mapped[slot], nullptr);
  EXPECT_FALSE(mapped_in_process(path));
  unlink(path);
}

TEST_F(Collector, RawBlocksLiveUntilFreed) {
  long* raw = nullptr;
  statement([&] {
    raw = static_cast<long*>(MALLOC(80));
    for (int i = 0; i < 10; i++) raw[i] = 1000 + i;
  });
  collect_at_top();
  collect_at_top();
  EXPECT_FALSE(is_free(reinterpret_cast<ALGEB>(raw) - 1));
  for (int i = 0; i < 10; i++) EXPECT_EQ(raw[i], 1000 + i);
  FREE(raw);
}

// ---- roots -----------------------------------------------------------------------------------------------

ALGEB registered_single;
ALGEB registered_array[3];
ALGEB dropped_cache;
int hook_calls;
void drop_cache() {
  hook_calls++;
  dropped_cache = nullptr;
}

TEST_F(Collector, RegisteredRootsSurviveAndUnregisteredOnesDoNot) {
  RegisterRoot(&registered_single);
  RegisterRoots(registered_array, 3);
  RegisterCollectionHook(drop_cache);
  ALGEB array_member = nullptr;
  statement([&] {
    registered_single = list_of({text("single root")});
    registered_array[0] = Newint(5);
    registered_array[2] = array_member = text("array root");
    dropped_cache = text("cache");
  });
  hook_calls = 0;
  collect_at_top();
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(dropped_cache, nullptr);
  EXPECT_FALSE(is_free(registered_single));
  EXPECT_FALSE(is_free(S(S(registered_single, 1), 1)));
  EXPECT_FALSE(is_free(array_member));
  EXPECT_EQ(chars(array_member), "array root");

  ALGEB single = registered_single;
  UnregisterRoot(&registered_single);
  UnregisterRoots(registered_array);
  UnregisterCollectionHook(drop_cache);
  collect_at_top();
  EXPECT_EQ(hook_calls, 1);
  EXPECT_TRUE(is_free(single));
  EXPECT_TRUE(is_free(array_member));
  registered_single = nullptr;
  std::fill(std::begin(registered_array), std::end(registered_array), nullptr);
}

TEST_F(Collector, FrameArraysOnTheChainAreRoots) {
  ALGEB frame[PelmarStackSize];
  frame[ENVlink] = reinterpret_cast<ALGEB>(TopLevelStack);
  frame[ENVprintlevel] = A(4);  // a plain number, never followed
  for (int i = Actvlocals; i < PelmarStackSize; i++) frame[i] = null;
  Env call{false, 21, frame};
  ALGEB local_value = nullptr, ditto = nullptr;
  {
    EnvGuard guard(&call);
    statement([&] {
      frame[Actvlocals] = list_of({local_value = text("a local's value")});
      TopLevelStack[ENVquote] = ditto = text("a ditto at the top");
    });
    statement([] { due_generation(); });
    statement([] {
      due_generation();
      due_collection();
    });
    EXPECT_EQ(genc[GcTag(local_value)], 1);
    EXPECT_FALSE(is_free(local_value));
    EXPECT_FALSE(is_free(ditto));
  }
  TopLevelStack[ENVquote] = null;
}

TEST_F(Collector, AListNestedAMillionDeepIsMarked) {
  constexpr long kDepth = 1000000;
  statement([] {
    ALGEB x = EmptyList;
    for (long i = 0; i < kDepth; i++) x = New2(LIST, New2(EXPSEQ, x));
    value_of("gc_deep") = x;
  });
  collect_at_top();
  long depth = 0;
  for (ALGEB x = value_of("gc_deep"); x != EmptyList; x = S(S(x, 1), 1)) {
    ASSERT_EQ(ID(x), LIST);
    ASSERT_EQ(genc[GcTag(x)], 1);
    depth++;
  }
  EXPECT_EQ(depth, kDepth);
  value_of("gc_deep") = nullptr;
}

// Wider than the mark stack's room (a million references): marking drops
// what does not fit and rescans the heap until every element is marked.
TEST_F(Collector, SequencesWiderThanTheMarkStackAreMarked) {
  constexpr long kWidth = 1500000;
  statement([] {
    ALGEB halves[2];
    for (ALGEB& half : halves) {
      half = Newl1(kWidth + 1, EXPSEQ);
      for (long i = 1; i <= kWidth; i++) S(half, i) = New2(LIST, Newl1(2, EXPSEQ));
    }
    value_of("gc_wide") = list_of({halves[0], halves[1]});
  });
  collect_at_top();
  ALGEB both = S(value_of("gc_wide"), 1);
  for (long h = 1; h <= 2; h++) {
    ALGEB half = S(both, h);
    for (long i = 1; i <= kWidth; i++) {
      ALGEB x = S(half, i);
      ASSERT_EQ(ID(x), LIST) << i;
      ASSERT_EQ(genc[GcTag(x)], 1) << i;
      ASSERT_EQ(genc[GcTag(S(x, 1))], 1) << i;
    }
  }
  value_of("gc_wide") = nullptr;
}

// After an error has unwound to the top level nothing but the roots is in
// use: the current generation is released too.
TEST_F(Collector, CollectAllUnreachableReleasesTheCurrentGenerationToo) {
  ALGEB garbage = text("made by a statement that failed");
  ALGEB kept = value_of("gc_kept") = text("a named value");
  CollectAllUnreachable();
  EXPECT_TRUE(is_free(garbage));
  EXPECT_FALSE(is_free(kept));
  EXPECT_EQ(chars(kept), "a named value");
  EXPECT_EQ(gcgen, 1);
  ALGEB fresh = text("allocation goes on");
  EXPECT_EQ(GcTag(fresh), 1);
  value_of("gc_kept") = nullptr;
}

// ---- working storage -------------------------------------------------------------------------------------

TEST_F(Collector, HeldWorkingStoragePutsACollectionOff) {
  long collections = totgcs;
  statement([&] {
    WorkingStorage(4000);
    // A safe point inside an algorithm, with a collection due even once the
    // working storage is given back.
    at_level(10, [] { statement([] { nextgc = cused - 1000; }); });
    EXPECT_EQ(totgcs, collections);
    EXPECT_GT(cused, nextgc);
    WSReturn();
    at_level(10, empty_statement);
    EXPECT_EQ(totgcs, collections + 1);
  });
}

// ---- printed lines ----------------------------------------------------------------------------------------

TEST_F(Collector, StatusAndProfileLines) {
  struct Case {
    long printgc;
    int quiet;
    bool status_line;
  } cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}};
  const std::regex status("bytes alloc=[0-9.]+(Kb|Mb|Gb), time=[0-9.]+\n");
  for (const Case& c : cases) {
    printgcstatus = c.printgc;
    int saved_quiet = optquiet;
    optquiet = c.quiet;
    printprofile = 1;
    std::string printed;
    {
      CaptureUnit out;
      statement([] { due_collection(); });
      printed = out.text();
    }
    optquiet = saved_quiet;
    printprofile = 0;
    printgcstatus = 0;
    std::smatch m;
    EXPECT_EQ(std::regex_search(printed, m, status), c.status_line) << printed;
    EXPECT_EQ(printed.rfind("->gc 41,", 0), 0u) << printed;
    EXPECT_NE(printed.find("\n<-gc 41,"), std::string::npos) << printed;
  }
}

#ifdef PELMAR_BINARY
// The output (standard output and error) of `pelmar -B -l lib [extra]` run on input.
std::string run_pelmar(const std::string& input, const char* extra) {
  std::string lib = std::string(PELMAR_SOURCE_DIR) + "/lib";
  std::vector<const char*> argv = {PELMAR_BINARY, "-B", "-l", lib.c_str()};
  if (extra != nullptr) argv.push_back(extra);
  argv.push_back(nullptr);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  std::string output;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return output;
}

// Without -q every collection of a long loop prints its line; with -q none.
// Runs once the program evaluates loops.
TEST(CollectorInTheProgram, ALongLoopPrintsCollectionLinesUnlessQuiet) {
  if (run_pelmar("y := 0: for i to 3 do y := y + i od: y;\n", "-q").find("6\n") == std::string::npos)
    GTEST_SKIP() << "the program does not evaluate loops yet";
  const std::string loop = "for i to 300000 do x := [i, i+1] od:\n";
  const std::regex line("bytes alloc=[0-9.]+(Kb|Mb|Gb), time=[0-9.]+");
  std::istringstream loud(run_pelmar(loop, nullptr));
  int lines = 0;
  for (std::string l; std::getline(loud, l);) {
    if (l.find("bytes alloc") == std::string::npos) continue;
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    lines++;
  }
  EXPECT_GT(lines, 0);
  EXPECT_EQ(run_pelmar(loop, "-q").find("bytes alloc"), std::string::npos);
}
#endif

// ---- internal errors -----------------------------------------------------------------------------------------

// Runs a collection after `corrupt` in a child process whose standard output
// goes to its standard error, where the death test reads it.
template <typename F>
void collect_after(F corrupt) {
  dup2(2, 1);
  w_unit = stderr;
  statement([&] { corrupt(); });
  collect_at_top();
}

char outside_the_store[16] = "no owner here";

TEST_F(Collector, InternalErrors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(collect_after([] { value_of("gc_bad") = A(8); }), "lostorage=.*s=8.*\n.*gc-5");
  EXPECT_DEATH(collect_after([] { value_of("gc_bad") = NewHashTab(11); }), "gc-11");
  EXPECT_DEATH(collect_after([] {
                 ALGEB t = Newl1(4, EXPSEQ);
                 t[0] = (t[0] & ~MASKID);
               }),
               "t: t=.*\n.*gc-2");
  EXPECT_DEATH(collect_after([] {
                 ALGEB t = text("broken back pointer");
                 t[LENGTH(t) - 1] = 0;
                 value_of("gc_bad") = t;
               }),
               "assertion failed, A\\(s\\[2\\]\\) == s\\+3 && A\\(s\\[l-1\\]\\) == s && I\\(s\\[1\\]\\) >= 0 not true");
  EXPECT_DEATH(collect_after([] { value_of("gc_bad") = NewView("abc", -1); }),
               "assertion failed, I\\(s\\[1\\]\\) >= 0 not true");
  EXPECT_DEATH(collect_after([] { value_of("gc_bad") = NewView(outside_the_store, 5); }),
               "\\(UINT\\)s=.*lostorage=.*\n\\(UINT\\)s=.*historage=.*\ns=.*\n.*gc-14");
  EXPECT_DEATH(
      {
        dup2(2, 1);
        w_unit = stderr;
        WorkingStorage(8);
        gc();
      },
      "gc-6");
}

}  // namespace
