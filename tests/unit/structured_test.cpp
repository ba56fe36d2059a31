// Structured values: spare room of growing objects, writes refused through
// strings into database text, the Match constructor against a database, and
// the set order on procedure words.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interp/append.h"
#include "interp/exprutil.h"
#include "interp/selectors.h"
#include "interp/sets.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "interp_env.h"

using namespace kernel;
using namespace interp;
using testenv::error_of;
using testenv::run;

namespace {

// The slot of the spare-room table an address falls in.
long apl_slot(ALGEB p) { return static_cast<long>((reinterpret_cast<uintptr_t>(p) >> 5) & 65535); }

ALGEB filled_seq(long n) {
  ALGEB s = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long k = 1; k <= n; k++) S(s, k) = MakeImm(k);
  return s;
}

bool holds_1_to(ALGEB s, long n) {
  if (LENGTH(s) != n + 1) return false;
  for (long k = 1; k <= n; k++)
    if (S(s, k) != MakeImm(k)) return false;
  return true;
}

// ---- spare room -----------------------------------------------------------------

TEST(SpareRoom, AThousandAppendsReallocateAboutTwentyTimesAndACollectionCostsOneMore) {
  ALGEB s = New1(EXPSEQ);
  RegisterRoot(&s);
  long moves = 0;
  for (long k = 1; k <= 1000; k++) {
    ALGEB before = s;
    if (k == 500) {
      gc();
      ALGEB kept = s;
      s = Append2(s, MakeImm(k));
      EXPECT_NE(s, kept) << "a collection empties the table: the next append copies";
      moves++;
      continue;
    }
    s = Append2(s, MakeImm(k));
    if (s != before) moves++;
  }
  UnregisterRoot(&s);
  EXPECT_TRUE(holds_1_to(s, 1000));
  EXPECT_GE(moves, 15);
  EXPECT_LE(moves, 25);
}

TEST(SpareRoom, TwoObjectsSharingASlotEachKeepTheirElements) {
  ALGEB a = Append2(filled_seq(8), MakeImm(9));
  ALGEB b = nullptr;
  for (long tries = 0; tries < 200000 && b == nullptr; tries++) {
    ALGEB c = Append2(filled_seq(8), MakeImm(9));
    if (c != a && apl_slot(c) == apl_slot(a)) b = c;
  }
  ASSERT_NE(b, nullptr);
  // b's growth took the slot: a must copy at its next append, b need not.
  ALGEB a2 = Append2(a, MakeImm(10));
  ALGEB b2 = Append2(b, MakeImm(10));
  EXPECT_NE(a2, a);
  EXPECT_EQ(b2, b);
  EXPECT_TRUE(holds_1_to(a2, 10));
  EXPECT_TRUE(holds_1_to(b2, 10));
}

// A block behind an object that must come through an append untouched.
struct Sentinel {
  ALGEB block;
  std::vector<WORD> words;
  explicit Sentinel(ALGEB b) : block(b), words(b, b + LENGTH(b)) {}
  bool intact() const { return std::equal(words.begin(), words.end(), block); }
};

ALGEB garbage_block(long n) {
  ALGEB g = get_space(n);
  g[0] = new_header(GARBAGE, n);
  for (long k = 1; k < n; k++) g[k] = 0x5a5a5a5a5a5a5a5aL + k;
  return g;
}

TEST(SpareRoom, AStaleSlotWritesNoWordOutsideTheObject) {
  // Moved: the object's block is given up by enlarge (which leaves the table
  // as it was); a new object of the same length takes the address; its old
  // trailer's words go to another block.
  ALGEB s = Append2(filled_seq(10), MakeImm(11));
  long l = LENGTH(s);
  long room = LENGTH(s + l);
  ASSERT_GE(room, 2);
  ALGEB moved = enlarge(s, 1);
  ALGEB fresh = get_space(l);
  ASSERT_EQ(fresh, s) << "the exact free list hands the block back";
  std::memcpy(fresh, filled_seq(11), static_cast<size_t>(l) * sizeof(WORD));
  release(s + l, room);
  ALGEB behind = get_space(room);
  ASSERT_EQ(behind, s + l);
  behind[0] = GARBAGE | room;  // the very header the trailer had
  for (long k = 1; k < room; k++) behind[k] = 0x5a5a5a5a5a5a5a5aL + k;
  Sentinel guard(behind);
  ALGEB grown = Append2(fresh, MakeImm(12));
  EXPECT_NE(grown, fresh);
  EXPECT_TRUE(guard.intact());
  EXPECT_TRUE(holds_1_to(grown, 12));
  EXPECT_EQ(LENGTH(moved), l + 1);

  // Shortened in place, as code that trims a sequence does, with a working
  // block allocated in the freed tail.
  ALGEB t = Append2(filled_seq(30), MakeImm(31));
  long lt = LENGTH(t);
  StoreLEN(t, 21);
  release(t + 21, lt - 21);
  ALGEB tail = garbage_block(lt - 21);
  ASSERT_EQ(tail, t + 21);
  Sentinel tail_guard(tail);
  ALGEB t2 = Append2(t, MakeImm(21));
  EXPECT_TRUE(tail_guard.intact());
  EXPECT_TRUE(holds_1_to(t2, 21));
}

TEST(SpareRoom, ACopyingAppendLeavesTheOriginalAlone) {
  ALGEB s = filled_seq(12);
  ALGEB r = AppendND(s, MakeImm(13));
  EXPECT_NE(r, s);
  EXPECT_TRUE(holds_1_to(s, 12));
  EXPECT_TRUE(holds_1_to(r, 13));
  // The copy owns spare room: it now grows in place.
  EXPECT_EQ(AppendND(r, MakeImm(14)), r);
  EXPECT_TRUE(holds_1_to(r, 14));
}

// ---- strings over database text ---------------------------------------------------

ALGEB index_seq(ALGEB x) {
  static WORD buf[25];
  buf[0] = EXPSEQ | 2;
  buf[1] = I(x);
  return buf;
}

TEST(DatabaseText, WritesThroughAStringAreRefused) {
  char path[] = "/tmp/struct_mapped_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string content(64, 'A');
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ALGEB file = NewMapped(fd, static_cast<long>(content.size()));
  close(fd);
  unlink(path);
  ALGEB view = NewView(TEXTCHARS(file) + 3, 5);
  ALGEB x = OneChar[static_cast<unsigned char>('x')];
  EXPECT_EQ(error_of([&] { selector(view, index_seq(MakeImm(2)), 1, x); }), "cannot assign to database");
  EXPECT_EQ(error_of([&] { selector(file, index_seq(MakeImm(1)), 1, x); }), "cannot assign to database");
  EXPECT_EQ(selector(view, index_seq(MakeImm(2)), 1, nullptr), OneChar[static_cast<unsigned char>('A')]);
  // An ordinary string is changed in place.
  ALGEB own = NewTextOf("abc", 3);
  EXPECT_EQ(error_of([&] { selector(own, index_seq(MakeImm(2)), 1, x); }), "");
  EXPECT_EQ(std::string(TEXTCHARS(own), 3), "axc");
}

// ---- Match against a database -----------------------------------------------------

// A database record over a store text, made the value of DB for the test.
class WithDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = NewTextOf("ACDEFGHIKLMNPQRSTVWYACDEFGHIKLMNPQRSTVWY", 40);
    RegisterRoot(&text_);
    ALGEB db = Newl1(sizeof(DatabaseRec) / sizeof(WORD), DNAFILE);
    DatabaseRec* rec = DB_of(db);
    rec->string = TEXTCHARS(text_);
    rec->TotChars = static_cast<unsigned long>(TEXTLEN(text_));
    rec->TotEntries = 1;
    rec->type = CreateString("Peptide");
    saved_ = IniValue(ININDB);
    IniValue(ININDB) = db;
    if (NAMEVALUE(naminstall("Match")) == nullptr) run("Match := proc() option builtin; 55 end:");
  }
  void TearDown() override {
    IniValue(ININDB) = saved_;
    UnregisterRoot(&text_);
  }
  ALGEB match(const std::string& args) {
    ALGEB m = nullptr;
    std::string err = error_of([&] { m = run("Match(" + args + ");"); });
    EXPECT_EQ(err, "") << args;
    return m;
  }
  ALGEB text_ = nullptr;
  ALGEB saved_ = nullptr;
};

TEST_F(WithDatabase, MatchFromNumbersAndFromSequences) {
  ALGEB m = match("0.5, 10, 20, 3, 4");
  ASSERT_TRUE(m != nullptr && !IMMINT(m) && ID(m) == MATCH);
  const MatchRec* r = Match_of(m);
  EXPECT_EQ(r->Sim, 0.5);
  EXPECT_EQ(r->Offset1, 10);
  EXPECT_EQ(r->Offset2, 20);
  EXPECT_EQ(r->Length1, 3);
  EXPECT_EQ(r->Length2, 4);
  EXPECT_EQ(r->PamNumber, 0.0f);
  r = Match_of(match("1, 2, 3, 4, 5, 250.5, 7"));
  EXPECT_EQ(r->PamNumber, 250.5f);
  EXPECT_EQ(r->PamVariance, 7.0f);
  r = Match_of(match("3, 4"));
  EXPECT_EQ(r->Sim, 0.0);
  EXPECT_EQ(r->Offset1, 3);

  // A value whose class gives a view into the database text: the offset of
  // the view; a name gives a new string, found as a text of its own.
  NAMEVALUE(naminstall("fragment_view")) = NewView(TEXTCHARS(text_) + 12, 5);
  run("Frag_Sequence := proc(f) fragment_view end: Named_Sequence := proc(f) ABC end:");
  r = Match_of(match("1, Frag(1), 7"));
  EXPECT_EQ(r->Offset1, 12);
  EXPECT_EQ(r->Offset2, 7);
  EXPECT_NE(Match_of(match("Named(1), 7"))->Offset1, 0);
}

TEST_F(WithDatabase, MatchRefusesBadArguments) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"1, 2, 3, 4", "invalid number of arguments for Match"},
      {"1.5, 2.5", "1st argument of Match is incorrect (or could not be converted to the correct type)"},
      {"1, 2, x", "3rd argument of Match is incorrect (or could not be converted to the correct type)"},
      {"x, 2, 3", "1st argument of Match is incorrect (or could not be converted to the correct type)"},
      {"1, 2, 3, 2.5, 4", "4th argument of Match is incorrect (or could not be converted to the correct type)"},
      // Lengths are 32-bit fields: larger ones are refused, not wrapped.
      {"1, 2, 3, 4, 2^40", "5th argument of Match is incorrect (or could not be converted to the correct type)"},
      {"1, 2, 3, -2^31-1, 4", "4th argument of Match is incorrect (or could not be converted to the correct type)"},
      {"1, 2, 3, 4, 5, 6, a", "7th argument of Match is incorrect (or could not be converted to the correct type)"},
      // Checked from the last argument to the first.
      {"x, y, 3, 4, z", "5th argument of Match is incorrect (or could not be converted to the correct type)"},
      {"1, -10^12, 3", "Offset1 in Match is not a correct offset, use GetOffset in Match structure"},
      {"1, 3, 2^61", "Offset2 in Match is not a correct offset, use GetOffset in Match structure"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of([&] { run(std::string("Match(") + c.args + ");"); }), c.message) << c.args;
}

// ---- the set order on deep and shared values ---------------------------------------

ALGEB nested(long depth, ALGEB bottom) {
  ALGEB x = bottom;
  for (long k = 0; k < depth; k++) x = New2(LIST, New2(EXPSEQ, x));
  return x;
}

TEST(SetOrder, DeepValuesAreComparedNotMistakenForCycles) {
  // Far past the depth where the walks start tracking their path.
  EXPECT_EQ(SetComp(nested(300, MakeImm(1)), nested(300, MakeImm(1))), 0);
  EXPECT_LT(SetComp(nested(300, MakeImm(1)), nested(300, MakeImm(2))), 0);
  EXPECT_GT(SetComp(nested(300, MakeImm(1)), nested(299, MakeImm(1))), 0);
  // A part reached twice, but never below itself.
  ALGEB shared = nested(40, MakeImm(1));
  ALGEB dag = nested(40, New2(LIST, New3(EXPSEQ, shared, shared)));
  EXPECT_EQ(SetComp(dag, nested(40, New2(LIST, New3(EXPSEQ, shared, nested(40, MakeImm(1)))))), 0);
  EXPECT_EQ(size(New2(LIST, New3(EXPSEQ, shared, shared))), 2 + 3 + 2 * size(shared));
  EXPECT_EQ(has(dag, MakeImm(2)), 0);
}

TEST(SetOrder, RecordsOfTheSameKindAreOrderedOnlyWhenEqual) {
  auto match = [](double sim) {
    ALGEB m = Newl1(sizeof(MatchRec) / sizeof(WORD), MATCH);
    Match_of(m)->Sim = sim;
    return m;
  };
  ALGEB a = match(1), b = match(2);
  EXPECT_EQ(SetComp(a, match(1)), 0);
  EXPECT_EQ(error_of([&] { SetComp(a, b); }), "sets with other structures not implemented yet");
  EXPECT_EQ(error_of([&] { SetNormal(New2(SET, New3(EXPSEQ, a, b))); }),
            "sets with other structures not implemented yet");
  EXPECT_LT(SetComp(New2(LIST, null), a), 0);  // lists before other structures
}

// ---- procedure words in the set order --------------------------------------------

TEST(SetOrder, LocalAndParamWordsArePositions) {
  ALGEB l1 = New2(LOCAL, reinterpret_cast<ALGEB>(1)), l2 = New2(LOCAL, reinterpret_cast<ALGEB>(2));
  ALGEB p0 = New2(PARAM, nullptr), pm1 = New2(PARAM, reinterpret_cast<ALGEB>(-1));
  EXPECT_LT(SetComp(l1, l2), 0);
  EXPECT_GT(SetComp(l2, l1), 0);
  EXPECT_EQ(SetComp(l1, New2(LOCAL, reinterpret_cast<ALGEB>(1))), 0);
  EXPECT_GT(SetComp(p0, pm1), 0);
  EXPECT_EQ(op1(1, l2), MakeImm(2));
  EXPECT_EQ(op1(1, pm1), MakeImm(-1));
}

}  // namespace
