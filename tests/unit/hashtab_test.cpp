// Hash tables, the name table and structural hashes.
#include <cmath>
#include <limits>
#include <string>

#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "kernel_env.h"

using namespace kernel;
using testenv::error_of;

namespace {

// The expected slots follow 1 + (h mod (L - 1)) with a non-negative remainder: with L = 11 the
// slots are 1..10, so -1 leaves 9 and lands in slot 10, and -3 with L = 998 leaves 994 of 997 and
// lands in slot 995.
TEST(HashSlot, NegativeRemaindersStayInTheSlots) {
  struct Case { long h, L, slot; } cases[] = {{0, 11, 1}, {9, 11, 10}, {10, 11, 1}, {-1, 11, 10}, {-10, 11, 1},
                                             {-3, 998, 995}};
  for (auto c : cases) EXPECT_EQ(hash_slot(c.h, c.L), c.slot) << c.h;
}

// With 11 slots each hash here leaves 5 modulo 10 and so shares slot 6; the bucket holds hash and
// value pairs, and a zero hash word ends its used pairs.
TEST(HashInsert, BucketsGrowBeforeTheirLastPairIsUsed) {
  ALGEB tab = NewHashTab(11);
  const long slot_hashes[] = {5, 15, 25, 35, 45, 55, 65, 75};  // all in slot 6
  long lengths[8];
  for (int i = 0; i < 8; i++) {
    hashinsert(slot_hashes[i], MakeImm(i), tab);
    lengths[i] = LENGTH(S(tab, 6));
  }
  // Length 7 holds three pairs: two inserts fit, the third would take the last pair, so the bucket
  // grows to 17, which lasts to the seventh insert; the eighth grows it to 29.
  EXPECT_EQ(lengths[0], 7);
  EXPECT_EQ(lengths[1], 7);
  EXPECT_EQ(lengths[2], 17);
  EXPECT_EQ(lengths[6], 17);
  EXPECT_EQ(lengths[7], 29);
  ALGEB bucket = S(tab, 6);
  EXPECT_EQ(bucket[LENGTH(bucket) - 2], 0);  // the last pair stays free
  // The grown bucket carries the same collector tag as its table.
  EXPECT_EQ(GcTag(bucket), GcTag(tab));
  for (int i = 0; i < 8; i++) {
    // search returns the pair, whose second word is the value stored with that hash.
    ALGEB pair = search(slot_hashes[i], tab);
    ASSERT_NE(pair, NOTFOUND());
    EXPECT_TRUE(Eq(S(pair, 1), i));
  }
  // 85 also falls in slot 6 but was never inserted.
  EXPECT_EQ(search(85, tab), NOTFOUND());
}

TEST(Names, UniquePerSpellingAndLimitedInLength) {
  ALGEB a = naminstall("alpha");
  EXPECT_EQ(naminstall("alpha"), a);
  EXPECT_NE(naminstall("alphb"), a);
  // Five characters: 5 / 8 is 0 in integer arithmetic, so the expected length is 3.
  EXPECT_EQ(LENGTH(a), 5 / 8 + 3);
  EXPECT_EQ(NAMEVALUE(a), nullptr);
  std::string ok(499, 'n'), too_long(500, 'n');
  ALGEB n = naminstall(ok.c_str());
  EXPECT_EQ(std::string(NAMECHARS(n)), ok);
  // The failed install leaves no entry behind, as srchname shows next.
  EXPECT_EQ(error_of([&] { naminstall(too_long.c_str()); }), "name too long");
  EXPECT_EQ(srchname(too_long.c_str()), NOTFOUND());
  EXPECT_EQ(ininame[ININDB], naminstall("DB"));
  EXPECT_EQ(tyname[ININunequal], naminstall("unequal"));
}

TEST(Names, SettingsReadTheValueSlotWithoutCreatingNames) {
  EXPECT_EQ(SettingValue("never_spelled_setting"), nullptr);
  EXPECT_EQ(srchname("never_spelled_setting"), NOTFOUND());
  ALGEB name = naminstall("unassigned_setting");
  EXPECT_EQ(SettingValue("unassigned_setting"), nullptr);
  NAMEVALUE(name) = MakeImm(7);
  EXPECT_EQ(SettingValue("unassigned_setting"), MakeImm(7));
  // Left unassigned again for the tests that follow.
  NAMEVALUE(name) = nullptr;
}

ALGEB list_of_numbers(const std::vector<double>& v) {
  ALGEB seq = Newl1(v.size() + 1, EXPSEQ);
  for (size_t i = 0; i < v.size(); i++) S(seq, i + 1) = NewNumber(v[i]);
  return New2(LIST, seq);
}

ALGEB listnum_of(const std::vector<double>& v) {
  ALGEB x = Newl1(v.size() + 1, LISTNUM);
  for (size_t i = 0; i < v.size(); i++) LISTNUMdata(x)[i] = v[i];
  return x;
}

TEST(HashAlg, Values) {
  EXPECT_EQ(hashalg(MakeImm(5)), 11);
  EXPECT_NE(hashalg(NewNumber(5.5)), hashalg(MakeImm(5)));
  EXPECT_EQ(hashalg(naminstall("sequence")), hashalg(CreateString("sequence")));
  EXPECT_EQ(hashalg(list_of_numbers({1, 2.5, -3})), hashalg(listnum_of({1, 2.5, -3})));
  std::vector<double> big(1000, 1.0);
  ALGEB a = list_of_numbers(big);
  big[10] = 7;  // positions 1, 2, 583, 750 and 917 are the ones sampled
  EXPECT_EQ(hashalg(a), hashalg(list_of_numbers(big)));
  // Index 582 is position 583 counted from one, a sampled position, so the hashes now differ.
  big[582] = 7;
  EXPECT_NE(hashalg(a), hashalg(list_of_numbers(big)));
}

TEST(HashAlg, ExtremeDoublesHashCleanly) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_NE(hashalg(NewNumber(1e308)), 0);
  EXPECT_NE(hashalg(NewNumber(-1.7976931348623157e308)), 0);
  ALGEB odd = listnum_of({inf, -inf, std::nan(""), 1e308});
  EXPECT_NE(hashalg(odd), 0);
  EXPECT_NE(hashdouble(inf), hashdouble(-inf));
  EXPECT_EQ(hashdouble(3.0), 7);
}

TEST(HashAlg, FitsADoubleAndIsNeverZero) {
  ALGEB samples[] = {naminstall("zz"), CreateString("a longer text"), EmptyList, null, NewNumber(0.25)};
  for (ALGEB x : samples) {
    long h = hashalg(x);
    EXPECT_NE(h, 0);
    // A round trip through double gives back h, so the hash is held in a double without loss.
    EXPECT_EQ(static_cast<long>(static_cast<double>(h)), h);
  }
}

TEST(HashString, NeverZero) {
  // Even the empty string does not hash to zero.
  EXPECT_EQ(hashstring(""), 1);
  EXPECT_NE(hashstring("a"), 0);
}

}  // namespace
