// Formatted print (printf, sprintf) and formatted scan (sscanf).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/hashtab.h"
#include "kernel/mprintf.h"
#include "kernel/printer.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "capture_unit.h"
#include "kernel_env.h"

using namespace kernel;
using testenv::error_of;

using testenv::CaptureUnit;
using testenv::show;

namespace {

// Makes a text from the bytes and an explicit length, so the size comes from size() and not from a
// terminating zero.
ALGEB str(const std::string& s) { return NewTextOf(s.data(), static_cast<long>(s.size())); }
ALGEB num(double d) { return NewNumber(d); }
ALGEB imm(long v) { return MakeImm(v); }
// Fills an expression sequence from slot 1 on, allocated one longer than the values: three values
// give Newl1(4, EXPSEQ) with slots 1 to 3 set.
ALGEB seq(std::initializer_list<ALGEB> xs) {
  ALGEB s = Newl1(xs.size() + 1, EXPSEQ);
  long i = 1;
  for (ALGEB x : xs) S(s, i++) = x;
  return s;
}
ALGEB list(std::initializer_list<ALGEB> xs) { return New2(LIST, seq(xs)); }
// Puts the installed head name in slot 1 and the arguments from slot 2 on, so term("Point", {a,
// b}) leaves a in slot 2 and b in slot 3, where point_printf reads them.
ALGEB term(const char* head, std::initializer_list<ALGEB> xs) {
  ALGEB s = Newl1(xs.size() + 2, FUNCTION);
  S(s, 1) = naminstall(head);
  long i = 2;
  for (ALGEB x : xs) S(s, i++) = x;
  return s;
}
// Copies exactly TEXTLEN characters, so a view into a longer text is read only up to its own
// length.
std::string text(ALGEB t) { return std::string(TEXTCHARS(t), static_cast<size_t>(TEXTLEN(t))); }

// What sprintf makes of the arguments.
std::string sp(std::initializer_list<ALGEB> args) { return text(bi_sprintf(seq(args), "sprintf")); }

// Installs a hook for one test and takes it away again.
template <typename H>
class HookGuard {
 public:
  HookGuard(H& hook, H value) : hook_(hook) { hook_ = value; }
  // The hook is set back to null, not to any earlier value, so each test that uses a guard starts
  // and ends with no hook.
  ~HookGuard() { hook_ = nullptr; }

 private:
  H& hook_;
};

// ---- printf ---------------------------------------------------------------------------

TEST(Printf, FormatsEachDirectiveWithItsValue) {
  // 2^40 does not fit in 32 bits, so %d keeps only its low 32 bits (0) while %ld prints it whole.
  // Likewise 2^52 + 5 gives 5 under %u.
  const double two40 = 1099511627776.0;
  // Each case pairs a format with the values for its directives and the exact text sprintf must
  // return.
  struct Case {
    const char* fmt;
    std::initializer_list<ALGEB> values;
    const char* out;
  } cases[] = {
      {"%5.2f|%-4d|%s\n", {num(3.14159), imm(7), str("ab")}, " 3.14|7   |ab\n"},
      {"100%%\n", {}, "100%\n"},
      {"%%%d%%", {imm(5)}, "%5%"},
      {"%", {}, "%"},
      {"50%% at %-5", {}, "50% at %-5"},  // a directive the format leaves unfinished
      {"[%5s]", {str("")}, "[]"},
      {"[%5c]", {str("")}, "[]"},
      {"%.2s", {str("abcdef")}, "ab"},
      {"%.0s|", {str("abc")}, "|"},
      {"[%3c]", {str("xyz")}, "[  x]"},
      {"%s=%d", {naminstall("width"), imm(3)}, "width=3"},
      {"%d", {num(two40)}, "0"},  // the low 32 bits
      {"%ld", {num(two40)}, "1099511627776"},
      {"%u|%x|%lx", {num(two40 * 4096 + 5), imm(-1), imm(-1)}, "5|ffffffff|ffffffffffffffff"},
      {"%ld", {imm(MINIMMED)}, "-4611686018427387904"},
      {"%ls|%lc", {str("ab"), str("cd")}, "ab|c"},
      {"%5 d|%l c", {imm(42), str("q")}, "   42|q"},  // blanks where the conversion belongs
      {"% d|%+d|%05d|%#o", {imm(42), imm(42), imm(42), imm(8)}, " 42|+42|00042|010"},
      {"%e|%G", {imm(3), num(2.5)}, "3.000000e+00|2.5"},
      {"%d", {imm(1), imm(2)}, "1"},  // values left over are ignored
      {"x=%5a!", {list({imm(1), imm(2)})}, "x=[1, 2]!"},
      {"%a|%A", {str("it's"), str("it's")}, "it's|'it''s'"},
  };
  for (auto& c : cases) {
    // The format takes slot 1 and the values follow from slot 2. The size is sized as seq() sizes
    // it, one more than the items held.
    ALGEB args = Newl1(c.values.size() + 2, EXPSEQ);
    S(args, 1) = CreateString(c.fmt);
    long i = 2;
    for (ALGEB v : c.values) S(args, i++) = v;
    // Streaming the format into the failure message tells which case failed.
    EXPECT_EQ(text(bi_sprintf(args, "sprintf")), c.out) << c.fmt;
  }
}

TEST(Printf, SubstringsAreCutAtTheirLength) {
  ALGEB whole = str("abcdef");
  // The view shares whole's characters from offset 1, 3 long ("bcd"), so %s must stop at the
  // view's length instead of running on to the end of "abcdef".
  EXPECT_EQ(sp({str("[%s]"), NewView(TEXTCHARS(whole) + 1, 3)}), "[bcd]");
  // Offset 2, length 2 is "cd", left-justified and padded with blanks to width 5.
  EXPECT_EQ(sp({str("[%-5s]"), NewView(TEXTCHARS(whole) + 2, 2)}), "[cd   ]");
}

// Some checks come before others: "%q" with no value reports missing arguments, and only with a
// value present is the directive itself refused.
TEST(Printf, ErrorsNameTheFault) {
  struct Case {
    std::initializer_list<ALGEB> args;
    const char* message;
  } cases[] = {
      {{str("%d"), num(2.5)}, "(s)printf expects an integer"},
      {{str("%x"), str("7")}, "(s)printf expects an integer"},
      {{str("%f"), str("x")}, "(s)printf expects a number"},
      {{str("%s"), imm(5)}, "(s)printf expects a string"},
      {{str("%c"), list({})}, "(s)printf expects a string"},
      {{str("%*d"), imm(5), imm(3)}, "printf cannot work with variable fields"},
      {{str("%d")}, "not enough arguments for printf"},
      {{str("%q")}, "not enough arguments for printf"},
      {{str("%q"), imm(1)}, "invalid formatting command in printf"},
      {{str("%.2ld"), imm(1)}, "invalid formatting command in printf"},
      {{str("%lld"), imm(1)}, "invalid formatting command in printf"},
      {{str("%F"), num(1.5)}, "invalid formatting command in printf"},
      {{str("%99999d"), imm(1)}, "String too long for sprintf"},
      {{str("%.70000f"), num(0.5)}, "String too long for sprintf"},
      {{str("%2147483648d"), imm(1)}, "String too long for sprintf"},
      {{str("%d"), num(std::ldexp(1, 62))}, "integer too large in context"},
      {{str("%d"), num(-std::ldexp(1, 63))}, "integer too large in context"},
      {{str("%d"), num(std::ldexp(1, 70))}, "printf_larged: missing system function"},
  };
  for (auto& c : cases) {
    ALGEB args = seq(c.args);
    EXPECT_EQ(error_of([&] { bi_sprintf(args, "sprintf"); }), c.message) << TEXTCHARS(S(args, 1));
    // Each error must leave the output no longer diverted to a string, or the next print would
    // land in a string instead of the output unit.
    EXPECT_EQ(PrintToString, nullptr);
  }
  // The argument count and the type of the first argument are checked before any formatting. The
  // message carries the name passed in, as "sp" shows.
  EXPECT_EQ(error_of([] { bi_printf(seq({}), "printf"); }), "printf was incorrectly called with 0 arguments");
  EXPECT_EQ(error_of([] { bi_printf(seq({imm(5)}), "printf"); }),
            "wrong type of parameters in call to function printf");
  EXPECT_EQ(error_of([] { bi_sprintf(seq({list({})}), "sp"); }), "wrong type of parameters in call to function sp");
}

TEST(Printf, WritesToTheOutputUnitWithoutBreakingLines) {
  CaptureUnit out;
  std::string wide(200, 'w');
  EXPECT_EQ(bi_printf(seq({str("%s|%d"), str(wide), imm(3)}), "printf"), null);
  EXPECT_EQ(out.text(), wide + "|3");  // not ended, not cut by backslash-newline
  // 200 w's, '|' and '3' make 202 characters on the current line, since nothing ended it.
  EXPECT_EQ(lline, 202);
  // The setting reads 1 after the call even though the 202-character line was not broken.
  EXPECT_EQ(BreakLongLines, 1);
}

TEST(Printf, WhatWasWrittenBeforeAnErrorStays) {
  CaptureUnit out;
  EXPECT_EQ(error_of([] { bi_printf(seq({str("a%db%dc"), imm(1), str("x")}), "printf"); }),
            "(s)printf expects an integer");
  // Output stops after "a1": the "b" before the failing %d is not written, because literal text
  // goes out with the directive that follows it.
  EXPECT_EQ(out.text(), "a1");
  // The line-breaking setting is back at 1 on the error path too.
  EXPECT_EQ(BreakLongLines, 1);
}

// One piece, its literal text and its directive's output, holds at most 69999
// characters; a string alone may be longer when it is not diverted.
TEST(Printf, LongPiecesAndTheSprintfLimit) {
  std::string max(MAXPRINTF, 'm');
  // The format text alone, a full-length %s, and "ab" plus MAXPRINTF - 2 characters each reach the
  // limit exactly and are accepted.
  EXPECT_EQ(sp({str(max)}).size(), max.size());
  EXPECT_EQ(sp({str("%s"), str(max)}).size(), max.size());
  EXPECT_EQ(sp({str("ab%s"), str(max.substr(2))}).size(), max.size());
  EXPECT_EQ(error_of([&] { sp({str(max + "m")}); }), "String too long for sprintf");
  // The '!' adds one character past the limit.
  EXPECT_EQ(error_of([&] { sp({str("%s!"), str(max)}); }), "String too long for sprintf");
  EXPECT_EQ(error_of([&] { sp({str("%s%s"), str(max), str("x")}); }), "String too long for sprintf");
  EXPECT_EQ(PrintToString, nullptr);  // the next print goes to the output unit again

  CaptureUnit out;
  EXPECT_EQ(error_of([&] { bi_printf(seq({str(max + "m")}), "printf"); }), "String too long for sprintf");
  // "%%" adds one output character beyond the limit, so this is refused like the plain over-long
  // format.
  EXPECT_EQ(error_of([&] { bi_printf(seq({str(max + "%%")}), "printf"); }), "String too long for sprintf");
  // Neither refused printf wrote anything to the unit.
  EXPECT_EQ(out.text(), "");
  std::string lines = "first\n" + std::string(80000, 'x') + "\nlast";
  bi_printf(seq({str("<%9s>"), str(lines)}), "printf");
  EXPECT_EQ(out.text(), "<" + lines + ">");  // width ignored, no character lost
  // Only "last" and ">" follow the final newline, so the current line holds 5 characters.
  EXPECT_EQ(lline, 5);
}

// A structure formatted by its class's method, which may itself format.
ALGEB point_printf(ALGEB directive, ALGEB value) {
  // Anything that is not a function term gets null, and the caller falls back to its own type
  // checks. Point formats the directive text itself with %s, and Broken answers with an integer
  // where a string is expected.
  if (ID(value) != FUNCTION) return nullptr;
  if (S(value, 1) == naminstall("Point"))
    return bi_sprintf(seq({str("<%s:%d,%d>"), directive, S(value, 2), S(value, 3)}), "sprintf");
  if (S(value, 1) == naminstall("Broken")) return imm(1);
  return nullptr;
}

TEST(Printf, ValuesOfOtherKindsGoToTheirClassMethod) {
  HookGuard<ALGEB (*)(ALGEB, ALGEB)> hook(PrintfMethodHook, point_printf);
  ALGEB p = term("Point", {imm(1), imm(2)});
  // Each directive reaches the method as text, width included as in "%5d", while "%%" stays
  // literal.
  EXPECT_EQ(sp({str("100%% a%5db %s %f"), p, p, p}), "100% a<%5d:1,2>b <%s:1,2> <%f:1,2>");
  // A number is not a function term, so point_printf returns null and the usual integer check
  // reports it.
  EXPECT_EQ(error_of([] { sp({str("%ld"), num(2.5)}); }), "(s)printf expects an integer");
  // A method result that is not a string is reported with the ordinary string message.
  EXPECT_EQ(error_of([] { sp({str("%s"), term("Broken", {})}); }), "(s)printf expects a string");
}

// Holds the last argument sequence passed to the library hook, so the test can inspect it.
ALGEB larged_args;
ALGEB fake_library(const char* fn, ALGEB args) {
  larged_args = args;
  if (std::strcmp(fn, "printf_larged") != 0) return nullptr;
  // Only printf_larged is answered. A positive number gets a fixed string and anything else an
  // integer, which the caller must reject as not a string.
  return ID(S(args, 2)) == NUMBER && NUMVAL(S(args, 2)) > 0 ? CreateString("<digits>") : imm(0);
}

// Integers beyond 2^63 get their digits from the library procedure.
TEST(Printf, IntegersBeyond64BitsGoToTheLibrary) {
  HookGuard<ALGEB (*)(const char*, ALGEB)> hook(EvalsysfHook, fake_library);
  ALGEB big = num(std::ldexp(1, 70));
  // The library's string replaces the whole directive, and no padding to width 30 is added around
  // it.
  EXPECT_EQ(sp({str("n=%-30d;"), big}), "n=<digits>;");
  // The directive text, with its flags and width, is the first argument. The value object itself,
  // compared by identity, is the second.
  EXPECT_EQ(text(S(larged_args, 1)), "%-30d");
  EXPECT_EQ(S(larged_args, 2), big);
  // -2^64 is not positive, so the fake returns imm(0) and the caller reports the non-string
  // result.
  EXPECT_EQ(error_of([] { sp({str("%x"), num(-std::ldexp(1, 64))}); }),
            "printf_larged failed, should return a string");
}

// ---- sscanf --------------------------------------------------------------------------

std::string scan(const std::string& s, const std::string& pattern) { return show(msscanf(str(s), str(pattern))); }

// A subject that runs out or does not match ends the list early. "%3d%d" splits 123456 into 123
// and 456, "%O" reads "10" as octal 8, "%n" yields the characters consumed so far, and starred
// directives read without adding an entry.
TEST(Sscanf, ConvertsEachDirective) {
  struct Case {
    const char* subject;
    const char* pattern;
    const char* list;
  } cases[] = {
      {"12 3.5 abc", "%d %f %s", "[12, 3.5000, abc]"},
      {"12", "%d %d", "[12]"},
      {"", "%d", "[]"},
      {"abc", "%d", "[]"},
      {"0x1f -5 7 99999999999", "%x %hd %ld %i", "[31, -5, 7, 99999999999]"},
      {"7 10 8", "%D %O %U", "[7, 8, 8]"},
      {"2.5e3 1", "%lg %e", "[2500, 1]"},
      {"5% done", "%d%% %s", "[5, done]"},
      {"123456", "%3d%d", "[123, 456]"},
      {"hello", "%c", "[h]"},
      {"hello", "%3c%s", "[h, lo]"},
      {"a]xb-c", "%[]a]%*c%[^-]", "[a], b]"},
      {"key: value", "%[a-z]: %s", "[key, value]"},
      {"  x", "%n%*s%n", "[0, 3]"},
      {"12abc", "%d%n", "[12, 2]"},
      {"ab", "%d%n", "[]"},
      {"1 2", "%*d %d", "[2]"},
  };
  for (auto& c : cases) EXPECT_EQ(scan(c.subject, c.pattern), c.list) << c.subject << " / " << c.pattern;
}

TEST(Sscanf, StringResultsAreCutTo503Characters) {
  std::string word(600, 'w');
  // The x at index 502 is the last character of the first 503-character piece, which shows where
  // the cut falls.
  word[502] = 'x';
  // The first %s takes 503 characters and the second the remaining 97.
  ALGEB r = msscanf(str(word), str("%s%s"));
  // The list's sequence is one longer than its entries, so 3 means two strings.
  ASSERT_EQ(LENGTH(S(r, 1)), 3);
  EXPECT_EQ(text(S(S(r, 1), 1)), word.substr(0, 503));
  EXPECT_EQ(text(S(S(r, 1), 2)), word.substr(503));
  // A width of 1000, a zero width, a scan set and a width-999 set all still stop at 503
  // characters.
  for (const char* pattern : {"%1000s", "%0s", "%[^ ]", "%999[wx]"})
    EXPECT_EQ(TEXTLEN(S(S(msscanf(str(word), str(pattern)), 1), 1)), 503) << pattern;
  // %600c consumes all 600 characters but yields only the first.
  EXPECT_EQ(scan(word, "%600c"), "[w]");
  EXPECT_EQ(scan(word, "%*600c%s"), "[]");  // all 600 read and dropped, nothing left
}

// The subject is read from a copy: a substring is cut at its own length and
// the text it lies in is never touched.
TEST(Sscanf, SubjectIsNeverWritten) {
  ALGEB whole = str("12 345");
  // The view covers "12 3", so the second %d reads 3 and not 345.
  EXPECT_EQ(show(msscanf(NewView(TEXTCHARS(whole), 4), str("%d %d"))), "[12, 3]");
  EXPECT_EQ(text(whole), "12 345");
  // Names are accepted as both subject and pattern.
  EXPECT_EQ(show(msscanf(naminstall("x42"), naminstall("x%d"))), "[42]");
}

TEST(Sscanf, ErrorsNameTheFault) {
  std::string fifteen, sixteen;
  for (int i = 0; i < 15; i++) fifteen += "%d ";
  sixteen = fifteen + "%d";
  std::string subject;
  for (int i = 1; i <= 16; i++) subject += std::to_string(i) + " ";
  // Fifteen %d, a starred %d and "%%" stay within the limit, because neither the skipped
  // conversion nor the literal percent is counted. Fifteen entries give a length of 16.
  EXPECT_EQ(LENGTH(S(msscanf(str(subject), str(fifteen + "%*d%%")), 1)), 16);
  struct Case {
    std::string subject, pattern;
    const char* message;
  } cases[] = {
      {"x", "%F", "invalid conversion format in sscanf"},
      {"x", "%lld", "invalid conversion format in sscanf"},
      {"x", "abc%", "invalid conversion format in sscanf"},
      {"x", "%5", "invalid conversion format in sscanf"},
      {subject, sixteen, "sscanf allows no more than 15 conversions"},
      {"ab", "%[a", "unclosed [] format in sscanf"},
      {"ab", "%[]", "unclosed [] format in sscanf"},
      {"ab", std::string(500, ' '), "sscanf: pattern too long"},
      {"1e999", "%f", "unable to represent result"},
  };
  for (auto& c : cases) EXPECT_EQ(error_of([&] { msscanf(str(c.subject), str(c.pattern)); }), c.message) << c.pattern;
  // A pattern of 499 characters is accepted, while the 500-character pattern above is refused.
  EXPECT_EQ(scan("ab", std::string(499, ' ')), "[]");
}

// A text outside the store (a mapped database) is scanned only up to 9999 characters.
TEST(Sscanf, LongTextsOutsideTheStoreAreRefused) {
  // A static buffer stands for text outside the store. It holds 10000 sevens and a closing zero.
  static char outside[10001];
  std::memset(outside, '7', sizeof outside - 1);
  // A text in the store is scanned even at 10000 characters; outside the store, 9999 is accepted
  // and 10000 refused.
  EXPECT_EQ(scan(std::string(10000, '7'), "%1d"), "[7]");
  EXPECT_EQ(show(msscanf(NewView(outside, 9999), str("%1d"))), "[7]");
  EXPECT_EQ(error_of([] { msscanf(NewView(outside, 10000), str("%1d")); }), "string too long for sprintf");
}

TEST(Sscanf, BuiltinChecksItsArguments) {
  EXPECT_EQ(show(bi_sscanf(seq({str("4"), str("%d")}), "sscanf")), "[4]");
  // The count in the message is the number of arguments received.
  EXPECT_EQ(error_of([] { bi_sscanf(seq({str("4")}), "sscanf"); }), "sscanf was incorrectly called with 1 arguments");
  EXPECT_EQ(error_of([] { bi_sscanf(seq({imm(4), str("%d")}), "sscanf"); }),
            "wrong type of parameters in call to function sscanf");
}

}  // namespace
