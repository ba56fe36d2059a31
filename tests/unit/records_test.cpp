// The domain records: a database's offset accessors and field selections,
// Match fields, and Matches whose offsets lie anywhere.
#include <cstring>
#include <string>
#include <vector>

#include "interp_env.h"
#include "kernel/collector.h"
#include "kernel/hashtab.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "seq/records.h"

using namespace kernel;
using namespace seq;
using testenv::error_of;
using testenv::run;

namespace {

// "int N", "str S", "name S" or "error: message" for the value of a statement.
std::string outcome(const std::string& statement) {
  // The lambda's error, if any, comes back from error_of, and an empty message is taken as
  // success.
  std::string shown;
  std::string err = error_of([&] {
    ALGEB r = run(statement);
    // Immediate integers are tested first, and any value that is not an integer, text, name or
    // number shows as "other".
    if (IMMINT(r)) shown = "int " + std::to_string(IMMVAL(r));
    else if (ID(r) == TEXT) shown = "str " + std::string(TEXTCHARS(r), static_cast<size_t>(TEXTLEN(r)));
    else if (ID(r) == NAME) shown = std::string("name ") + NAMECHARS(r);
    else if (ID(r) == NUMBER) shown = "num " + std::to_string(NUMVAL(r));
    else shown = "other";
  });
  // On an error any shown text is dropped; for example "DB[TotChars] := 3;" yields "error: cannot
  // assign to database".
  return err.empty() ? shown : "error: " + err;
}

// Two entries over a store text, with a 32-bit (or 64-bit) index of the
// sequence characters sorted by the text that follows them.
class Database : public ::testing::Test {
 protected:
  // The two entries put CAT at offsets 8 to 10 and GA at 29 to 30 of a 41-character text; the
  // selections below count from 1, so DB[string, 9..11] gives CAT.
  std::string text = "<E><SEQ>CAT</SEQ></E><E><SEQ>GA</SEQ></E>";
  std::vector<uint32_t> entries32, index32;
  std::vector<uint64_t> entries64, index64;
  ALGEB db = nullptr;

  void SetUp() override {
    ALGEB chars = NewTextOf(text.data(), static_cast<long>(text.size()));
    // This gives {0, 21, 41}: each entry's start plus the text's end as a closing boundary, so
    // DB[entry, 3] reads the total length and entry 4 is out of range.
    entries64 = {0, text.find("<E>", 1), text.size()};
    // Suffixes A, AT, CAT, GA, T: their first characters' offsets.
    size_t cat = text.find("CAT"), ga = text.find("GA");
    // This gives {30, 9, 8, 29, 10}, the suffixes A, AT, CAT, GA, T in sorted order; DB[Pat, k]
    // returns element k-1 unchanged, so DB[Pat, 1] is 30.
    index64 = {ga + 1, cat + 1, cat, ga, cat + 2};
    // The record first points at these 32-bit copies, and make_64bit swaps in the 64-bit vectors.
    entries32.assign(entries64.begin(), entries64.end());
    index32.assign(index64.begin(), index64.end());
    db = Newl1(sizeof(DatabaseRec) / sizeof(WORD), DNAFILE);
    DatabaseRec* r = DB_of(db);
    std::strcpy(r->FileName, "test.db");
    r->string = TEXTCHARS(chars);
    r->TotChars = text.size();
    r->TotEntries = 2;
    // TotAA matches the five index elements, so DB[Pat, 6] is rejected.
    r->TotAA = 5;
    r->type = CreateString("DNA");
    r->EntryOffset = entries32.data();
    r->PatCache = index32.data();
    r->PatSwap = 0;
    // The statements reach this record through DB; TearDown clears it because the record points
    // into vectors that die with the fixture.
    IniValue(ININDB) = db;
  }
  void TearDown() override { IniValue(ININDB) = nullptr; }

  DatabaseRec* rec() { return DB_of(db); }
  void make_64bit() {
    // The 32-bit pointers are cleared so that only the 64-bit arrays can be read, and DB_Is64 then
    // holds.
    rec()->EntryOffset = nullptr;
    rec()->EntryOffset64 = entries64.data();
    rec()->PatCache = nullptr;
    rec()->PatCache64 = index64.data();
  }
};

TEST_F(Database, Selections) {
  std::string total = std::to_string(text.size());
  struct Case {
    std::string statement;
    std::string want;
  } cases[] = {
      {"DB[FileName];", "str test.db"},
      {"DB['FileName', 2];", "str e"},
      {"DB[string];", "str " + text},
      {"DB[string, 1];", "str <"},
      {"DB[string, 9..11];", "str CAT"},
      {"DB[string, 0];", "error: cannot apply selector on object"},
      {"DB[string, " + std::to_string(text.size() + 1) + "];", "error: cannot apply selector on object"},
      {"DB[TotChars];", "int " + total},
      {"DB[TotEntries];", "int 2"},
      {"DB[TotAA];", "int 5"},
      {"DB[type];", "str DNA"},
      {"DB[entry, 1];", "int 0"},
      {"DB[Entry, 2];", "int " + std::to_string(text.find("<E>", 1))},
      {"DB[entry, 3];", "int " + total},
      {"DB[entry, 4];", "error: invalid selector for database"},
      {"DB[entry, 0];", "error: invalid selector for database"},
      {"DB[entry];", "error: invalid selector for database"},
      {"DB[entry, 1, 1];", "error: invalid selector for database"},
      {"DB[Pat, 1];", "int " + std::to_string(text.find("GA") + 1)},
      {"DB[Pat, 5];", "int " + std::to_string(text.find("CAT") + 2)},
      {"DB[Pat, 6];", "error: invalid selector for database"},
      {"DB[Pat, 'x'];", "error: invalid selector for database"},
      {"DB[TotAa];", "error: invalid selector for database"},
      {"DB[3];", "error: invalid selector for database"},
      {"DB[TotChars] := 3;", "error: cannot assign to database"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.statement), c.want) << c.statement;
}

TEST_F(Database, IndexInEitherByteOrder) {
  // The index is stored byte-swapped with PatSwap set, so reads and SetPat both convert: setting
  // element 4 to 7 stores bswap32(7), while PatAt still yields 7.
  for (uint32_t& v : index32) v = __builtin_bswap32(v);
  rec()->PatSwap = 1;
  EXPECT_EQ(outcome("DB[Pat, 1];"), "int " + std::to_string(text.find("GA") + 1));
  SetPat(rec(), 4, 7);
  EXPECT_EQ(index32[4], __builtin_bswap32(7u));
  EXPECT_EQ(PatAt(rec(), 4), 7u);
  // Entry offsets are never swapped.
  EXPECT_EQ(outcome("DB[entry, 2];"), "int " + std::to_string(text.find("<E>", 1)));
}

TEST_F(Database, SixtyFourBitOffsets) {
  make_64bit();
  EXPECT_TRUE(DB_Is64(rec()));
  EXPECT_EQ(outcome("DB[entry, 2];"), "int " + std::to_string(text.find("<E>", 1)));
  EXPECT_EQ(outcome("DB[Pat, 2];"), "int " + std::to_string(text.find("CAT") + 1));
  SetEntryOffset(rec(), 1, 5);
  EXPECT_EQ(EntryOffsetAt(rec(), 1), 5u);
  rec()->PatSwap = 1;
  EXPECT_EQ(outcome("DB[Pat, 2];"), "error: Fixme swap64");
  EXPECT_EQ(error_of([&] { SetPat(rec(), 0, 1); }), "Fixme swap64");
}

TEST_F(Database, CorruptOrMissingIndex) {
  // An index value must lie inside the text: 41, the text's length, is already out of range, as is
  // 0x7fffffff.
  index32[2] = static_cast<uint32_t>(text.size());
  EXPECT_EQ(outcome("DB[Pat, 3];"), "error: index file is corrupt");
  index32[2] = 0x7fffffff;
  EXPECT_EQ(outcome("DB[Pat, 3];"), "error: index file is corrupt");
  // With PatSwap set, the native value 30 read as swapped lands far outside the text.
  rec()->PatSwap = 1;  // a foreign index read without swapping would point anywhere
  EXPECT_EQ(outcome("DB[Pat, 1];"), "error: index file is corrupt");
  rec()->PatSwap = PAT_EMPTY;
  EXPECT_EQ(outcome("DB[Pat, 1];"), "error: invalid selector for database");
}

// ---- Match fields -------------------------------------------------------------------

TEST_F(Database, MatchFields) {
  // Fields are selected by name or by position 1 to 7; a float position such as 7.0 is accepted,
  // while 0 and 8 are rejected.
  NAMEVALUE(naminstall("m")) = NewMatch(12.5, 3, 9, 250, 0, 4, 5);
  struct Case {
    const char* statement;
    const char* want;
  } cases[] = {
      {"m[Sim];", "num 12.500000"},
      {"m[1];", "num 12.500000"},
      {"m['Offset2'];", "int 9"},
      {"m[4];", "int 4"},
      {"m[7.0];", "int 0"},
      {"m[8];", "error: invalid selector for Match"},
      {"m[0];", "error: invalid selector for Match"},
      {"m[Length];", "error: invalid selector for Match"},
      {"m[Sim, 1];", "error: invalid selector for Match"},
      {"m[Length1] := 2.5;", "error: must assign an integer in a Match"},
      {"m[PamNumber] := 'a';", "error: must assign a numeric in a Match"},
      {"m[Offset1] := -4611686018427387904;", "int -4611686018427387904"},
      {"m[PamVariance] := 0.1;", "num 0.100000"},
  };
  // Each assignment yields the assigned value, and Offset1 takes -2^62 as a full integer.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.statement), c.want) << c.statement;
  MatchRec* m = Match_of(NAMEVALUE(naminstall("m")));
  EXPECT_EQ(m->Offset1, -4611686018427387904L);
  // PamVariance is compared to 0.1f because the stored field holds single precision.
  EXPECT_EQ(m->PamVariance, 0.1f);
}

// A Match may hold any offset; marking it while DB holds a database finds no
// text there and goes on.
TEST_F(Database, MatchesWithOffsetsAnywhereSurviveCollections) {
  // keepdb keeps the database reachable while the Matches, with offsets of plus or minus (2^62 -
  // 1), are marked during collection.
  NAMEVALUE(naminstall("keepdb")) = db;
  ALGEB far = NewMatch(1, 0x3fffffffffffffffL, -0x3fffffffffffffffL, 0, 0, 1, 1);
  NAMEVALUE(naminstall("far")) = far;
  NAMEVALUE(naminstall("near")) = NewMatch(1, 9, -5, 0, 0, 3, 1);
  gc();
  gc();
  EXPECT_EQ(Match_of(far)->Offset1, 0x3fffffffffffffffL);
  // After both collections, the far Match's offset and the database text are both intact.
  EXPECT_EQ(outcome("DB[string, 9..11];"), "str CAT");
}

}  // namespace
