// Numbers, NaN boxing, products and copies.
#include <cmath>
#include <limits>

#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "kernel_env.h"

using namespace kernel;
using testenv::error_of;

namespace {

// Holds only for a boxed NUMBER object, not an immediate, whose stored double equals v exactly.
bool is_number_object(ALGEB x, double v) { return !IMMINT(x) && ID(x) == NUMBER && NUMVAL(x) == v; }

TEST(Numbers, ImmediateRangeAndNumberObjects) {
  // Immediates stop at 2^62-1 and -2^62, so Newint(2^62) must become a NUMBER object holding
  // 4611686018427387904.0.
  const long two62 = 1L << 62;
  EXPECT_TRUE(IMMINT(Newint(two62 - 1)));
  EXPECT_EQ(IMMVAL(Newint(two62 - 1)), two62 - 1);
  EXPECT_TRUE(IMMINT(Newint(-two62)));
  EXPECT_EQ(IMMVAL(Newint(-two62)), -two62);
  EXPECT_TRUE(is_number_object(Newint(two62), 4611686018427387904.0));
  EXPECT_TRUE(is_number_object(NewNumber(4611686018427387904.0), 4611686018427387904.0));
  // Integral doubles compare equal to the matching integer, and -0.0 compares equal to 0.
  EXPECT_TRUE(Eq(NewNumber(3.0), 3));
  EXPECT_TRUE(is_number_object(NewNumber(0.5), 0.5));
  EXPECT_TRUE(Eq(NewNumber(-0.0), 0));
}

TEST(Numbers, UnrepresentableResultsAreErrors) {
  const double bad[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::nan("")};
  // Both infinities and NaN must raise the same error, and the streamed d shows which input
  // failed.
  for (double d : bad) EXPECT_EQ(error_of([&] { NewNumber(d); }), "unable to represent result") << d;
}

TEST(Numbers, DblOfANonNumber) {
  EXPECT_EQ(DBL(MakeImm(-7)), -7.0);
  EXPECT_EQ(DBL(NewNumber(2.5)), 2.5);
  ALGEB x = naminstall("x");
  EXPECT_EQ(error_of([&] { DBL(x); }), "cannot be converted to a number");
  // The value that failed conversion is kept as operand 1 of the last-error value.
  ALGEB err = IniValue(ININlasterror);
  EXPECT_EQ(S(err, 1), x);
}

TEST(Numbers, IntvalueRoundsTiesToEvenAndSaturates) {
  // Ties round to even (2.5 to 2, 3.5 to 4, -2.5 to -2), and magnitudes beyond long saturate;
  // 9.3e18 exceeds LONG_MAX, which is about 9.22e18.
  struct Case { double d; long want; } cases[] = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.49, 0}, {1e300, std::numeric_limits<long>::max()},
      {-1e300, std::numeric_limits<long>::min()}, {9.3e18, std::numeric_limits<long>::max()}};
  for (auto c : cases) EXPECT_EQ(intvalue(NewNumber(c.d)), c.want) << c.d;
  EXPECT_EQ(intvalue(MakeImm(-12)), -12);
}

TEST(Numbers, ObjectTooLarge) {
  EXPECT_EQ(error_of([] { get_space(MASKLEN + 1); }), "object too large");
  // The first failure installs the message's name, so a second identical failure must leave cused
  // unchanged.
  double before = cused;  // the message's name exists now
  EXPECT_EQ(error_of([] { get_space(MASKLEN + 1); }), "object too large");
  EXPECT_EQ(cused, before);
}

TEST(NaNBoxing, RoundTripsReferences) {
  ALGEB refs[] = {naminstall("boxed"), EmptyList, MakeImm(1), MakeImm(12345)};
  for (ALGEB a : refs) {
    // Each boxed reference must be a NaN to both the kernel test and std::isnan, and must decode
    // back to the same reference.
    double d = MakeNaN(a);
    EXPECT_TRUE(NaN(d));
    EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(NaNtoALGEB(d), a);
  }
  EXPECT_TRUE(isNaNerror(NaNerror));
  // A boxed ordinary reference is not the error NaN, and plain numbers and infinity are not NaN at
  // all.
  EXPECT_FALSE(isNaNerror(MakeNaN(MakeImm(2))));
  EXPECT_FALSE(NaN(1.5));
  EXPECT_FALSE(NaN(std::numeric_limits<double>::infinity()));
}

TEST(NewProd, FoldsNumbersAndFlattens) {
  ALGEB x = naminstall("x"), y = naminstall("y");
  // Numeric factors multiply out: 2*0.5 is 1, which leaves a PROD of length 1 with no operands,
  // and a factor of 1 with x returns x itself.
  ALGEB empty = NewProd(MakeImm(2), NewNumber(0.5));
  EXPECT_TRUE(IDLENGTH(empty, PROD, 1));
  ALGEB mx = NewProd(MakeImm(-1), x);
  ASSERT_TRUE(IDLENGTH(mx, PROD, 3));
  EXPECT_TRUE(Eq(S(mx, 1), -1));
  EXPECT_EQ(S(mx, 2), x);
  EXPECT_TRUE(Eq(NewProd(MakeImm(-1), MakeImm(3)), -3));
  EXPECT_EQ(NewProd(MakeImm(1), x), x);
  // Nested products flatten and their coefficients combine, 2*3 = 6, which is stored ahead of x
  // and y.
  ALGEB three = NewProd(NewProd(MakeImm(2), x), NewProd(MakeImm(3), y));
  ASSERT_TRUE(IDLENGTH(three, PROD, 4));
  EXPECT_TRUE(Eq(S(three, 1), 6));
  EXPECT_EQ(S(three, 2), x);
  EXPECT_EQ(S(three, 3), y);
}

ALGEB list_of(std::initializer_list<ALGEB> elems) {
  // The length counts the header word, so it is size()+1, and slots start at 1.
  ALGEB seq = Newl1(elems.size() + 1, EXPSEQ);
  long i = 1;
  for (ALGEB e : elems) S(seq, i++) = e;
  return New2(LIST, seq);
}

TEST(Copy, DepthOneCopiesTheOuterListAndSharesTheInner) {
  ALGEB inner1 = list_of({MakeImm(1)}), inner2 = list_of({MakeImm(2)});
  ALGEB outer = list_of({inner1, inner2});
  // Depth 1 copies the outer list and its sequence but shares the inner lists; depth 0 returns the
  // original, and depth 2 reaches the inner lists.
  ALGEB c = copy(outer, 1);
  EXPECT_NE(c, outer);
  EXPECT_NE(S(c, 1), S(outer, 1));
  EXPECT_EQ(S(S(c, 1), 1), inner1);
  EXPECT_EQ(S(S(c, 1), 2), inner2);
  EXPECT_EQ(copy(outer, 0), outer);
  ALGEB deep = copy(outer, 2);
  EXPECT_NE(S(S(deep, 1), 1), inner1);
}

TEST(Copy, TextsBecomeInline) {
  ALGEB owner = CreateString("abcdefghij");
  // The view from offset 2 with length 5 covers "cdefg", and its copy stores the characters inline
  // from word 3. An empty view collapses to OneChar[0].
  ALGEB view = NewView(TEXTCHARS(owner) + 2, 5);
  ALGEB c = copy(view, 1);
  ASSERT_EQ(LENGTH(c), 5);
  EXPECT_EQ(TEXTLEN(c), 5);
  EXPECT_EQ(std::string(TEXTCHARS(c)), "cdefg");
  EXPECT_EQ(TEXTCHARS(c), reinterpret_cast<char*>(c + 3));
  EXPECT_EQ(copy(NewView(TEXTCHARS(owner), 0), 1), OneChar[0]);
  ALGEB inl = copy(owner, 1);
  EXPECT_NE(inl, owner);
  EXPECT_EQ(TEXTCHARS(inl), reinterpret_cast<char*>(inl + 3));
  // The last word of an inline copy points back to the copy itself.
  EXPECT_EQ(A(inl[LENGTH(inl) - 1]), inl);
}

TEST(Copy, RunawayDepthIsALanguageError) {
  ALGEB v = EmptyList;
  // Two million nested levels push copy and hashalg past the stack limit, and each must raise the
  // language error.
  for (int i = 0; i < 2000000; i++) v = New2(LIST, New2(EXPSEQ, v));
  EXPECT_EQ(error_of([&] { copy(v, 1L << 40); }), STACK_OVERFLOW_MSG);
  EXPECT_EQ(error_of([&] { hashalg(v); }), STACK_OVERFLOW_MSG);
}

TEST(Enlarge, CopiesSlotsAndZeroesTheRest) {
  ALGEB s = New3(EXPSEQ, MakeImm(1), MakeImm(2));
  // Growing a length-3 sequence by 2 gives length 5, with the old slots copied, the new slots
  // zeroed and the current gc generation set; growing by 0 returns the same object.
  ALGEB t = enlarge(s, 2);
  ASSERT_TRUE(IDLENGTH(t, EXPSEQ, 5));
  EXPECT_TRUE(Eq(S(t, 1), 1));
  EXPECT_TRUE(Eq(S(t, 2), 2));
  EXPECT_EQ(t[3], 0);
  EXPECT_EQ(t[4], 0);
  EXPECT_EQ(GcTag(t), gcgen);
  ALGEB u = New2(EXPSEQ, MakeImm(1));
  EXPECT_EQ(enlarge(u, 0), u);
}

}  // namespace
