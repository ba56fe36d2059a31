// Compressed values: a value built of numbers, strings, lists, sets, packed
// vectors and structures, packed into one COMPRESSED object as a stream of
// 4-bit codes, and unpacked again on demand.
//
// The stream: nibble k is the high half (k even) or the low half (k odd) of
// byte k/2 of the words after the header. A value is one code nibble and its
// payload; multi-nibble fields are written most significant nibble first, and
// signed fields in two's complement of their width. The stream has no length
// of its own: it ends where the decoding of one value ends. A structure
// refers to its head through a table that lives in the process, so a
// compressed value is meaningful only in the process that made it.
#pragma once

#include <cstdint>

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;

// The codes of the stream.
enum CompressCode : unsigned {
  START_LIST = 0,      // count, then count values: a list
  START_LISTNUM = 1,   // count, then count numbers: a packed vector
  START_SET = 2,       // count, then count values in the stored order: a set
  START_OBJECT = 3,    // 2 nibbles of structure-name index, then the arguments
  START_TEXT = 4,      // 2 nibbles per character, then a 0 byte: a string
  POSINT_4_BIT = 5,    // 1 nibble: 0 .. 15
  INT_8_BIT = 6,       // signed integers of 8 to 64 bits, 2 to 16 nibbles
  INT_12_BIT = 7,
  INT_16_BIT = 8,
  INT_20_BIT = 9,
  INT_24_BIT = 10,
  INT_32_BIT = 11,
  INT_40_BIT = 12,
  INT_64_BIT = 13,
  FLOAT_32_BIT = 14,   // 8 nibbles: the bits of a single-precision float
  DOUBLE_64_BIT = 15,  // 16 nibbles: the bits of a double
};

// A stream grows up to this many nibbles; a value starting beyond it is
// refused. One value (at most 17 nibbles outside texts) may pass it.
constexpr long MAXCOMPRSTRLEN = 1000000;
// Distinct (head, length) pairs of structures the process can compress.
constexpr int MAXSTRUCTURENAMES = 256;

// The stream being written into caller-owned bytes, two nibbles a byte.
class NibbleWriter {
 public:
  explicit NibbleWriter(uint8_t* bytes) : bytes_(bytes) {}
  void put(unsigned nibble) {
    if (pos_ & 1) bytes_[pos_ >> 1] |= static_cast<uint8_t>(nibble);
    else bytes_[pos_ >> 1] = static_cast<uint8_t>(nibble << 4);
    pos_++;
  }
  // The low 4n bits of bits as n nibbles, most significant first.
  void put_bits(uint64_t bits, int n) {
    for (int k = n - 1; k >= 0; k--) put(static_cast<unsigned>(bits >> (4 * k)) & 15);
  }
  // Refuses to start a value once the stream has passed its limit, so no
  // value writes beyond MAXCOMPRSTRLEN + 16 nibbles.
  void start_value() const;
  long position() const { return pos_; }

 private:
  uint8_t* bytes_;
  long pos_ = 0;
};

// The integer rule: v in the shortest of codes 5 to 13 that holds it.
void compress_integer(int64_t v, NibbleWriter& w);
// A double: small integers by the integer rule, values a float holds exactly
// as code 14, anything else (tiny, huge, infinite, NaN) as code 15.
void compressd(double d, NibbleWriter& w);
// Appends the encoding of s. Raises "object too long to compress", "too many
// structure names for compress" and, about the offending part, "this part
// cannot be compressed".
void compressR(ALGEB s, NibbleWriter& w);
// Decodes one value from the packed bytes r, whose stream holds `end`
// nibbles, starting at nibble i and advancing it. A stream that does not
// decode raises "corrputed compressed structure".
ALGEB decompressR(const uint8_t* r, long& i, long end);

// A COMPRESSED object holding s (built-in 243); a compressed s is returned
// unchanged.
ALGEB compress(ALGEB s);
// A freshly decoded value of a COMPRESSED s, equal to what was compressed
// (built-in 244); any other s is returned unchanged.
ALGEB decompress(ALGEB s);
// The decoded value of a COMPRESSED s through the unpacking cache, which
// keeps it until the next collection: for the printer, which never hands it
// out.
ALGEB DecompressCached(ALGEB s);

// The unpacking cache's counters since its last report.
struct DecompressCacheCounts {
  long hits;    // answered from the cache
  long empty;   // decoded into an empty slot
  long misses;  // decoded, displacing another object
};
DecompressCacheCounts DecompressCacheCounters();

// Registers the structure-name table as a root, the cache's collection hook
// (which reports and empties it) and the printer's hook. Runs once.
void InstallCompressHooks();

}  // namespace interp
