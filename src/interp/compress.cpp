// Compressed values: the encoder, the decoder, the structure-name table and
// the unpacking cache.
#include "compress.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/gcstate.h"
#include "kernel/output.h"
#include "kernel/printhooks.h"
#include "kernel/session.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "kernel/walkpath.h"

namespace interp {

using namespace kernel;

namespace {

// ---- the integer rule -------------------------------------------------------------

struct IntegerCode {
  int64_t lo, hi;
  unsigned code;
  int nibbles;
};

// The first row that holds a value decides its code.
constexpr IntegerCode kIntegerCodes[] = {
    {0, 15, POSINT_4_BIT, 1},
    {-128, 127, INT_8_BIT, 2},
    {-2048, 2047, INT_12_BIT, 3},
    {-32768, 32767, INT_16_BIT, 4},
    {-524288, 524287, INT_20_BIT, 5},
    {-8388608, 8388607, INT_24_BIT, 6},
    {INT32_MIN, INT32_MAX, INT_32_BIT, 8},
    {-(int64_t{1} << 39), (int64_t{1} << 39) - 1, INT_40_BIT, 10},
    {INT64_MIN, INT64_MAX, INT_64_BIT, 16},
};

// Payload nibbles of the integer codes, indexed by code.
constexpr int kIntegerNibbles[16] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 8, 10, 16, 0, 0};

// Doubles at or beyond 2^63 in magnitude hold no 64-bit integer.
constexpr double kTwoTo63 = 9223372036854775808.0;

void put_double_bits(double d, NibbleWriter& w) {
  w.put(DOUBLE_64_BIT);
  w.put_bits(std::bit_cast<uint64_t>(d), 16);
}

// ---- the structure-name table -----------------------------------------------------

// Process-wide and never emptied: a compressed value refers to its entries.
ALGEB StructureNames[MAXSTRUCTURENAMES];
long StructureLengths[MAXSTRUCTURENAMES];
long TotStructureNames = 0;

// The index of the pair (head, object length), added when new.
long structure_index(ALGEB head, long length) {
  for (long k = 0; k < TotStructureNames; k++)
    if (StructureNames[k] == head && StructureLengths[k] == length) return k;
  if (TotStructureNames == MAXSTRUCTURENAMES) userror("too many structure names for compress");
  StructureNames[TotStructureNames] = head;
  StructureLengths[TotStructureNames] = length;
  return TotStructureNames++;
}

// ---- encoding ---------------------------------------------------------------------

// Values that contain themselves would be encoded without end.
WalkPath<ALGEB> compress_path;

void compress_elements(ALGEB seq, unsigned code, NibbleWriter& w) {
  long n = LENGTH(seq) - 1;
  w.start_value();
  w.put(code);
  compress_integer(n, w);
  for (long k = 1; k <= n; k++) compressR(S(seq, k), w);
}

void compress_text(ALGEB s, NibbleWriter& w) {
  long len = TEXTLEN(s);
  const char* chars = TEXTCHARS(s);
  // The stream ends a text at its first 0 byte.
  if (std::memchr(chars, 0, static_cast<size_t>(len)) != nullptr) userror2(s, "this part cannot be compressed");
  w.start_value();
  if (w.position() + 1 + 2 * (len + 1) > MAXCOMPRSTRLEN) userror("object too long to compress");
  w.put(START_TEXT);
  for (long k = 0; k < len; k++) w.put_bits(static_cast<unsigned char>(chars[k]), 2);
  w.put_bits(0, 2);
}

void compress_structure(ALGEB s, NibbleWriter& w) {
  // Only a name can stand in the table; any other head would be shared, not packed.
  if (!is_kind(S(s, 1), NAME)) userror2(s, "this part cannot be compressed");
  w.start_value();
  long index = structure_index(S(s, 1), LENGTH(s));
  w.put(START_OBJECT);
  w.put_bits(static_cast<uint64_t>(index), 2);
  for (long k = 2; k < LENGTH(s); k++) compressR(S(s, k), w);
}

// ---- decoding ---------------------------------------------------------------------

[[noreturn]] void corrupted() { userror("corrputed compressed structure"); }

// The stream being read: a nibble past its end is a corrupted stream.
class NibbleReader {
 public:
  NibbleReader(const uint8_t* bytes, long pos, long end) : bytes_(bytes), pos_(pos), end_(end) {}
  unsigned get() {
    if (pos_ >= end_) corrupted();
    unsigned b = bytes_[pos_ >> 1];
    unsigned nibble = (pos_ & 1) ? (b & 15) : (b >> 4);
    pos_++;
    return nibble;
  }
  uint64_t get_bits(int n) {
    uint64_t bits = 0;
    for (int k = 0; k < n; k++) bits = (bits << 4) | get();
    return bits;
  }
  long position() const { return pos_; }
  long remaining() const { return end_ - pos_; }

 private:
  const uint8_t* bytes_;
  long pos_, end_;
};

// The payload of integer code 5 to 13, sign-extended from its width.
int64_t decode_integer(unsigned code, NibbleReader& r) {
  int n = kIntegerNibbles[code];
  uint64_t bits = r.get_bits(n);
  if (code == POSINT_4_BIT || n == 16) return static_cast<int64_t>(bits);
  int unused = 64 - 4 * n;
  return static_cast<int64_t>(bits << unused) >> unused;
}

double decode_float_bits(NibbleReader& r) {
  return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(r.get_bits(8))));
}

double decode_double_bits(NibbleReader& r) { return std::bit_cast<double>(r.get_bits(16)); }

// A number of any code, as a double (the elements of a packed vector).
double decode_double(NibbleReader& r) {
  unsigned code = r.get();
  if (code == FLOAT_32_BIT) return decode_float_bits(r);
  if (code == DOUBLE_64_BIT) return decode_double_bits(r);
  if (code < POSINT_4_BIT) corrupted();
  return static_cast<double>(decode_integer(code, r));
}

// The element count of a list, set or packed vector: a number, rounded. Every
// element takes at least one nibble, which bounds what a stream can hold.
long decode_count(NibbleReader& r) {
  double n = std::nearbyint(decode_double(r));
  if (!(n >= 0 && n <= static_cast<double>(r.remaining()))) corrupted();
  return static_cast<long>(n);
}

ALGEB decode(NibbleReader& r);

ALGEB decode_elements(NibbleReader& r, WORD kind) {
  long n = decode_count(r);
  CheckStack();
  ALGEB seq = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long k = 1; k <= n; k++) S(seq, k) = decode(r);
  return New2(kind, seq);
}

ALGEB decode_packed(NibbleReader& r) {
  long n = decode_count(r);
  ALGEB v = Newl1(static_cast<unsigned long>(n + 1), LISTNUM);
  for (long k = 0; k < n; k++) LISTNUMdata(v)[k] = decode_double(r);
  return v;
}

ALGEB decode_structure(NibbleReader& r) {
  auto index = static_cast<long>(r.get_bits(2));
  if (index >= TotStructureNames) corrupted();
  long length = StructureLengths[index];
  CheckStack();
  ALGEB f = Newl1(static_cast<unsigned long>(length), FUNCTION);
  S(f, 1) = StructureNames[index];
  for (long k = 2; k < length; k++) S(f, k) = decode(r);
  return f;
}

// Characters up to the terminating 0 byte, of any length.
ALGEB decode_text(NibbleReader& r) {
  NibbleReader scan = r;
  long len = 0;
  while (scan.get_bits(2) != 0) len++;
  ALGEB t = NewText(len);
  char* chars = TEXTCHARS(t);
  for (long k = 0; k < len; k++) chars[k] = static_cast<char>(r.get_bits(2));
  r.get_bits(2);
  return t;
}

ALGEB decode(NibbleReader& r) {
  unsigned code = r.get();
  switch (code) {
    case START_LIST: return decode_elements(r, LIST);
    case START_SET: return decode_elements(r, SET);
    case START_LISTNUM: return decode_packed(r);
    case START_OBJECT: return decode_structure(r);
    case START_TEXT: return decode_text(r);
    case FLOAT_32_BIT: return NewNumber(decode_float_bits(r));
    case DOUBLE_64_BIT: return NewNumber(decode_double_bits(r));
    // Newint keeps an immediate beyond 2^53 exact.
    default: return Newint(decode_integer(code, r));
  }
}

ALGEB decode_object(ALGEB c) {
  NibbleReader r(reinterpret_cast<const uint8_t*>(c + 1), 0, 2 * static_cast<long>(sizeof(WORD)) * (LENGTH(c) - 1));
  return decode(r);
}

// ---- the unpacking cache ------------------------------------------------------------

// Direct-mapped by address; a value slot whose key is empty is never read.
// Every collection empties the keys, so neither column is ever traced.
constexpr long kCacheSlots = 262144;
ALGEB Compressed_Cache[kCacheSlots];
ALGEB Compress_Cache[kCacheSlots];
long Compress_hits = 0, Compress_empty = 0, Compress_misses = 0;
bool cache_holds_keys = false;

long cache_slot(ALGEB c) { return static_cast<long>((reinterpret_cast<uintptr_t>(c) / 8) % kCacheSlots); }

void empty_decompress_cache() {
  if (Compress_misses + Compress_empty > 0) {
    if (printgcstatus && !optquiet) {
      kernel::StdoutPrintf("decompress cache: %ld hits, %ld new, %ld misses, %.2f h/d\n", Compress_hits,
                           Compress_empty, Compress_misses,
                           static_cast<double>(Compress_hits) / static_cast<double>(Compress_misses + Compress_empty));
    }
    Compress_hits = Compress_empty = Compress_misses = 0;
  }
  if (cache_holds_keys) std::fill(Compressed_Cache, Compressed_Cache + kCacheSlots, nullptr);
  cache_holds_keys = false;
}

}  // namespace

// ---- the encoder's plain routines ---------------------------------------------------

void NibbleWriter::start_value() const {
  if (pos_ >= MAXCOMPRSTRLEN) userror("object too long to compress");
}

void compress_integer(int64_t v, NibbleWriter& w) {
  w.start_value();
  for (const IntegerCode& c : kIntegerCodes) {
    if (v < c.lo || v > c.hi) continue;
    w.put(c.code);
    w.put_bits(static_cast<uint64_t>(v), c.nibbles);
    return;
  }
}

void compressd(double d, NibbleWriter& w) {
  w.start_value();
  if (d == std::rint(d) && std::fabs(d) < 2147483648.0) return compress_integer(static_cast<int64_t>(d), w);
  // Exponents beyond a float's normal range (zero, infinities and NaN among
  // them) keep all 64 bits; 128 is tested here, as a float conversion of such
  // a value would be out of range.
  int e = std::ilogb(d);
  if (e < -126 || e > 127) return put_double_bits(d, w);
  auto f = static_cast<float>(d);
  if (static_cast<double>(f) != d) return put_double_bits(d, w);
  w.put(FLOAT_32_BIT);
  w.put_bits(std::bit_cast<uint32_t>(f), 8);
}

void compressR(ALGEB s, NibbleWriter& w) {
  if (s == nullptr) userror("this part cannot be compressed");
  if (IMMINT(s)) return compress_integer(IMMVAL(s), w);
  switch (ID(s)) {
    case NUMBER: {
      double d = NUMVAL(s);
      if (d == std::rint(d) && d >= -kTwoTo63 && d < kTwoTo63) return compress_integer(static_cast<int64_t>(d), w);
      return compressd(d, w);
    }
    case LISTNUM: {
      w.start_value();
      w.put(START_LISTNUM);
      compress_integer(LISTNUMLEN(s), w);
      for (long k = 0; k < LISTNUMLEN(s); k++) compressd(LISTNUMdata(s)[k], w);
      return;
    }
    case TEXT: return compress_text(s, w);
    case LIST: case SET: case FUNCTION: break;
    default: userror2(s, "this part cannot be compressed");
  }
  WalkPath<ALGEB>::Step step(compress_path, s);
  if (step.repeated()) userror("value contains itself");
  CheckStack();
  if (ID(s) == FUNCTION) return compress_structure(s, w);
  compress_elements(S(s, 1), ID(s) == LIST ? START_LIST : START_SET, w);
}

ALGEB decompressR(const uint8_t* r, long& i, long end) {
  NibbleReader reader(r, i, end);
  ALGEB v = decode(reader);
  i = reader.position();
  return v;
}

ALGEB compress(ALGEB s) {
  if (is_kind(s, COMPRESSED)) return s;
  // One value may pass the limit by its 17 nibbles, and a pad may follow.
  static std::vector<uint8_t> stream((MAXCOMPRSTRLEN + 18) / 2 + 1);
  NibbleWriter w(stream.data());
  compressR(s, w);
  if (w.position() & 1) w.put(0);
  long bytes = w.position() / 2;
  long words = (bytes + static_cast<long>(sizeof(WORD)) - 1) / static_cast<long>(sizeof(WORD));
  ALGEB c = Newl1(static_cast<unsigned long>(words + 1), COMPRESSED);
  std::memcpy(c + 1, stream.data(), static_cast<size_t>(bytes));
  return c;
}

ALGEB decompress(ALGEB s) { return is_kind(s, COMPRESSED) ? decode_object(s) : s; }

ALGEB DecompressCached(ALGEB s) {
  if (!is_kind(s, COMPRESSED)) return s;
  long k = cache_slot(s);
  if (Compressed_Cache[k] == s) {
    Compress_hits++;
    return Compress_Cache[k];
  }
  ALGEB v = decode_object(s);
  if (Compressed_Cache[k] == nullptr) Compress_empty++;
  else Compress_misses++;
  // The key goes in only once the value is there: a decoding that fails
  // leaves no key to a stale value.
  Compress_Cache[k] = v;
  Compressed_Cache[k] = s;
  cache_holds_keys = true;
  return v;
}

DecompressCacheCounts DecompressCacheCounters() { return {Compress_hits, Compress_empty, Compress_misses}; }

void InstallCompressHooks() {
  RegisterRoots(StructureNames, MAXSTRUCTURENAMES);
  RegisterCollectionHook(empty_decompress_cache);
  DecompressHook = DecompressCached;
}

}  // namespace interp
