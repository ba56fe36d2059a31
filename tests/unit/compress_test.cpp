// Compressed values: the nibbles of the stream, the integer rule at each of
// its boundaries, corrupt streams, and the unpacking cache.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "capture_unit.h"
#include "interp/compress.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/gcstate.h"
#include "kernel/names.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "interp_env.h"

using namespace kernel;
using namespace interp;
using testenv::error_of;

namespace {

// Every nibble of a COMPRESSED object's words, in stream order, as hex digits.
std::string nibbles_of(ALGEB c) {
  // Each word after the header at c holds 8 bytes, and each byte gives its high nibble first. So a
  // first byte 0x55 yields "55", and LENGTH(c) 2 yields 16 digits.
  static const char* const hex = "0123456789abcdef";
  std::string s;
  const auto* bytes = reinterpret_cast<const uint8_t*>(c + 1);
  for (long k = 0; k < 8 * (LENGTH(c) - 1); k++) {
    s += hex[bytes[k] >> 4];
    s += hex[bytes[k] & 15];
  }
  return s;
}

// The stream of compress(x) is `want` and nothing but zeros follows it.
void expect_stream(ALGEB x, const std::string& want) {
  // The object must be one header word plus one word for every 16 nibbles, rounded up. For
  // example, "46162000" has 8 nibbles, so LENGTH(c) must be 2.
  ALGEB c = compress(x);
  ASSERT_EQ(ID(c), COMPRESSED);
  std::string got = nibbles_of(c);
  EXPECT_EQ(got.substr(0, want.size()), want);
  // Everything past the expected prefix must be zero padding, and `got` is printed when it is not.
  EXPECT_EQ(got.find_first_not_of('0', want.size()), std::string::npos) << got;
  EXPECT_EQ(LENGTH(c), 1 + static_cast<long>((want.size() + 15) / 16));
}

std::string hex_bits(uint64_t bits, int nibbles) {
  char buf[20];
  // The `*` width pads the hex digits with leading zeros to `nibbles` places. A float pattern
  // always gives 8 digits and a double pattern 16, which fits the 20-byte buffer with its NUL.
  std::snprintf(buf, sizeof buf, "%0*llx", nibbles, static_cast<unsigned long long>(bits));
  return buf;
}

// strlen stops at the first NUL, so a text holding NUL must be built with an explicit length, as
// in StringsHoldingNulAreRefused.
ALGEB string_of(const char* s) { return NewTextOf(s, static_cast<long>(std::strlen(s))); }

TEST(CompressStream, NibbleTable) {
  // 0 to 15 fit code 5 in one nibble. -1 and 16 need code 6 with two nibbles, "ff" and "10". 0.5
  // is exact as a float, so it takes code e with 8 digits. 0.1 is not exact as a float and 1e40 is
  // beyond float range, so both take code f with 16 digits.
  expect_stream(MakeImm(5), "55");
  expect_stream(MakeImm(-1), "6ff0");
  expect_stream(MakeImm(16), "6100");
  expect_stream(NewNumber(0.5), "e" + hex_bits(std::bit_cast<uint32_t>(0.5f), 8) + "0");
  expect_stream(NewNumber(0.1), "f" + hex_bits(std::bit_cast<uint64_t>(0.1), 16) + "0");
  expect_stream(NewNumber(1e40), "f" + hex_bits(std::bit_cast<uint64_t>(1e40), 16) + "0");
  expect_stream(EmptyList, "0500");
  expect_stream(string_of("ab"), "46162000");
}

// The code and payload width the integer rule picks, and an exact round trip.
TEST(CompressStream, IntegerRuleAtEachBoundary) {
  // The payload widths step by one nibble from code 5 to code 10, then jump to 8, 10 and 16
  // nibbles. Each width n holds the signed range -2^(4n-1) to 2^(4n-1)-1; for example, 3 nibbles
  // hold -2048 to 2047. Integral doubles as large as 2^62 and -2^63 also take code 13.
  const double two62 = 4611686018427387904.0, two63 = 9223372036854775808.0;
  struct Case {
    ALGEB value;
    unsigned code;
    int nibbles;
  } cases[] = {
      {MakeImm(0), 5, 1},          {MakeImm(15), 5, 1},         {MakeImm(16), 6, 2},
      {MakeImm(127), 6, 2},        {MakeImm(-128), 6, 2},       {MakeImm(128), 7, 3},
      {MakeImm(-129), 7, 3},       {MakeImm(2047), 7, 3},       {MakeImm(-2048), 7, 3},
      {MakeImm(2048), 8, 4},       {MakeImm(-2049), 8, 4},      {MakeImm(32767), 8, 4},
      {MakeImm(-32768), 8, 4},     {MakeImm(32768), 9, 5},      {MakeImm(-32769), 9, 5},
      {MakeImm(524287), 9, 5},     {MakeImm(-524288), 9, 5},    {MakeImm(524288), 10, 6},
      {MakeImm(-524289), 10, 6},   {MakeImm(8388607), 10, 6},   {MakeImm(-8388608), 10, 6},
      {MakeImm(8388608), 11, 8},   {MakeImm(-8388609), 11, 8},  {MakeImm(INT32_MAX), 11, 8},
      {MakeImm(INT32_MIN), 11, 8}, {MakeImm(2147483648L), 12, 10}, {MakeImm(-2147483649L), 12, 10},
      {MakeImm((1L << 39) - 1), 12, 10}, {MakeImm(-(1L << 39)), 12, 10}, {MakeImm(1L << 39), 13, 16},
      {MakeImm(-(1L << 39) - 1), 13, 16}, {MakeImm(MAXIMMED), 13, 16}, {MakeImm(MINIMMED), 13, 16},
      {NewNumber(two62), 13, 16},  {NewNumber(-two63), 13, 16},
  };
  for (const Case& c : cases) {
    ALGEB packed = compress(c.value);
    std::string s = nibbles_of(packed);
    SCOPED_TRACE(s);
    EXPECT_EQ(s[0], "0123456789abcdef"[c.code]);
    // Nothing but zeros may follow the code nibble and its payload nibbles.
    EXPECT_EQ(s.find_first_not_of('0', static_cast<size_t>(1 + c.nibbles)), std::string::npos);
    ALGEB back = decompress(packed);
    // An immediate must come back as the identical word. A number object is compared by value,
    // since decompress builds a new one.
    if (IMMINT(c.value)) {
      EXPECT_EQ(back, c.value);
    } else {
      ASSERT_FALSE(IMMINT(back));
      EXPECT_EQ(NUMVAL(back), NUMVAL(c.value));
    }
  }
}

TEST(CompressStream, LargeIntegersGoThroughTheDoubleRule) {
  const double two64 = 18446744073709551616.0;
  // 2^64 is past the 16-nibble integer range but exact as a float, so it is packed under code e.
  ALGEB packed = compress(NewNumber(two64));
  EXPECT_EQ(nibbles_of(packed).substr(0, 9), "e" + hex_bits(std::bit_cast<uint32_t>(static_cast<float>(two64)), 8));
  EXPECT_EQ(NUMVAL(decompress(packed)), two64);
  // 2^53 + 1 is an immediate a double cannot hold.
  ALGEB odd = MakeImm((1L << 53) + 1);
  EXPECT_EQ(decompress(compress(odd)), odd);
}

// A stream made by hand, its nibbles given as hex digits.
ALGEB hand_made(const std::string& nibbles) {
  // Each word holds 16 nibbles, and Newl1 gets one more word for the header.
  long words = static_cast<long>((nibbles.size() + 15) / 16);
  ALGEB c = Newl1(static_cast<unsigned long>(words + 1), COMPRESSED);
  auto* bytes = reinterpret_cast<uint8_t*>(c + 1);
  for (size_t k = 0; k < nibbles.size(); k++) {
    unsigned v = static_cast<unsigned>(std::stoi(nibbles.substr(k, 1), nullptr, 16));
    // The digits are ORed in: an even k fills the high half of byte k/2 and an odd k the low half,
    // matching nibbles_of. So "3ff" gives bytes 0x3f and 0xf0.
    bytes[k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? v << 4 : v);
  }
  return c;
}

TEST(CompressStream, CorruptStreamsAreRefused) {
  // A structure index past the table; a count beyond the stream; a text that
  // runs to the end of the object; a packed element that is no number.
  for (const char* stream : {"3ff", "0c7fffffff", "4616161616161616", "0541", "1540"}) {
    SCOPED_TRACE(stream);
    ALGEB c = hand_made(stream);
    // The message is compared character for character with what decompress raises.
    EXPECT_EQ(error_of([&] { decompress(c); }), "corrputed compressed structure");
  }
}

TEST(CompressStream, StringsHoldingNulAreRefused) {
  ALGEB s = NewTextOf("a\0b", 3);
  EXPECT_EQ(error_of([&] { compress(s); }), "this part cannot be compressed");
  // The refused text is kept as the first operand of the lasterror value.
  EXPECT_EQ(S(IniValue(ININlasterror), 1), s);
}

// ---- the unpacking cache -----------------------------------------------------------

TEST(DecompressCache, PrintingDecodesOncePerCollection) {
  // RegisterRoot keeps c alive across the later gc. The first show decodes into an empty cache
  // entry and the second one hits. The gc then empties the cache, so the third show decodes again,
  // giving 0 hits and 1 new entry.
  gc();  // reports and resets the counters
  ALGEB c = compress(string_of("cached"));
  RegisterRoot(&c);
  EXPECT_EQ(testenv::show(c), "cached");
  EXPECT_EQ(testenv::show(c), "cached");
  DecompressCacheCounts n = DecompressCacheCounters();
  EXPECT_EQ(n.hits, 1);
  EXPECT_EQ(n.empty, 1);
  EXPECT_EQ(n.misses, 0);
  gc();
  EXPECT_EQ(testenv::show(c), "cached");
  n = DecompressCacheCounters();
  EXPECT_EQ(n.hits, 0);
  EXPECT_EQ(n.empty, 1);
  UnregisterRoot(&c);
}

TEST(DecompressCache, CollectionReportsTheCountersUnlessQuiet) {
  gc();
  ALGEB c = compress(MakeImm(7));
  testenv::show(c);
  testenv::show(c);
  testenv::show(c);
  // The settings are saved and restored so later tests keep their output. The fflush makes the
  // report reach the capture before it is read.
  int saved_quiet = optquiet;
  long saved_status = printgcstatus;
  optquiet = 0;
  printgcstatus = 1;
  testing::internal::CaptureStdout();
  gc();
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  optquiet = saved_quiet;
  printgcstatus = saved_status;
  // Three shows give 1 new entry and 2 hits, which the report prints as 2.00.
  EXPECT_NE(out.find("decompress cache: 2 hits, 1 new, 0 misses, 2.00 h/d\n"), std::string::npos) << out;
}

TEST(DecompressCache, DecompressHandsOutAFreshValue) {
  ALGEB c = compress(New2(LIST, New3(EXPSEQ, MakeImm(1), MakeImm(2))));
  ALGEB a = decompress(c), b = decompress(c);
  // Each call builds a separate value, so changing one cannot reach the cached copy that show
  // uses.
  EXPECT_NE(a, b);
  S(S(a, 1), 1) = MakeImm(99);
  EXPECT_EQ(testenv::show(c), "[1, 2]");
  EXPECT_EQ(S(S(decompress(c), 1), 1), MakeImm(1));
}

}  // namespace
