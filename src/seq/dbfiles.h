// The side files of a database: the entry map (".map": a header and the
// entries' offsets, so that a later load need not scan the text) and the
// index (".tree": the sorted offsets of the sequence characters). Both are
// replaced whole: written to a temporary file beside them, synced and renamed,
// so that a failure or an interrupt never leaves one half-written.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "seq/suffixsort.h"

namespace seq {

constexpr uint32_t SWAPMARK = 0x01020304;
constexpr uint64_t OFFSET32_LIMIT = 0xFFFFFFFF;  // larger databases take 64-bit offsets

// A new file that replaces path when committed. The temporary file is
// removed when the object goes without a commit (an error, an interrupt).
class ReplacementFile {
 public:
  explicit ReplacementFile(const char* path);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // The temporary file's descriptor, or -1 when it could not be made.
  int fd() const { return fd_; }
  // Writes all n bytes at p; false on any failure.
  bool write_all(const void* p, uint64_t n);
  // Syncs, closes and renames the file onto path; false on any failure (the
  // temporary file is then removed).
  bool commit();

 private:
  std::vector<char> path_, temp_;
  int fd_ = -1;
};

// ---- the entry map ---------------------------------------------------------------------

struct EntryMap {
  char type = 0;          // first letter of the type name: D, P, R or another for Mixed
  uint64_t TotAA = 0;     // sequence characters (the low 32 bits the header holds)
  std::vector<uint64_t> offsets;  // of each entry's "<E>", without the closing TotChars
};

enum class MapVerdict {
  Usable,
  Unusable,  // damaged, truncated or not this database's: read the text instead
  Foreign64  // written with 64-bit offsets on a machine of the other byte order
};

// Reads the size bytes of a map file with offsets of width bytes (4 or 8)
// into map, checking it against the database text: the size is 12 plus a
// multiple of the width, the mark is ours (or, for 4-byte offsets, ours
// byte-reversed), and the offsets increase and each lands on an "<E>".
MapVerdict ParseEntryMap(const uint8_t* bytes, uint64_t size, int width, const char* text, uint64_t totchars,
                         EntryMap& map);

// Writes the map of a database: the header, then the first n entry offsets
// of width bytes in this machine's order, as they lie at offsets. False when
// it could not be written (no map file is left behind then).
bool WriteEntryMap(const char* path, char type, uint64_t TotAA, const void* offsets, uint64_t n, int width);

// ---- the index -------------------------------------------------------------------------

struct IndexBuilt {
  uint64_t found = 0;        // sequence characters found in the text
  uint64_t first = 0, last = 0;  // offsets of the least and the greatest suffix
};

// Builds the index file at path: the offsets (of width bytes, 4 or 8) of the
// sequence characters of the n bytes of text, sorted by suffix. When the text
// holds other than TotAA of them, nothing is written and found tells how
// many. Raises "cannot open Pat index file", "cannot grow Pat index file",
// "Failed to mmap Pat index" and "cannot write Pat index file".
IndexBuilt BuildIndexFile(const char* path, const char* text, uint64_t n, uint64_t TotAA, int width, PollFn poll);

// ---- file facts -------------------------------------------------------------------------

// Whether a's modification time is not earlier than b's, to the nanosecond.
inline bool NotOlder(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                              : a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec;
}

// The whole file at path, or false when it cannot be read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes);

}  // namespace seq
