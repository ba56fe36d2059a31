// Side files of a database: replacement files, the entry map and the index.
#include "dbfiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel/errors.h"
#include "seq/dbscan.h"

namespace seq {

using kernel::userror;

// ---- replacement files -------------------------------------------------------------------

ReplacementFile::ReplacementFile(const char* path) : path_(path, path + std::strlen(path) + 1) {
  static const char kSuffix[] = ".XXXXXX";
  temp_.assign(path, path + std::strlen(path));
  // sizeof counts the closing NUL, so temp_ ends up as a C string: the path followed by six X's,
  // which mkostemp replaces in place.
  temp_.insert(temp_.end(), kSuffix, kSuffix + sizeof kSuffix);
  // The temporary file sits in the same directory as path, so commit's rename stays on one
  // filesystem. On failure fd_ stays negative, and callers see that through fd().
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) return;
  // Side files are shared like the database: the mode a plain creation gives.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

ReplacementFile::~ReplacementFile() {
  // commit sets fd_ to -1, so a committed file is neither closed again nor unlinked here.
  if (fd_ < 0) return;
  close(fd_);
  unlink(temp_.data());
}

bool ReplacementFile::write_all(const void* p, uint64_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    // write may write fewer bytes than asked, so the loop resumes at the rest. A zero return
    // counts as failure so the loop cannot spin.
    ssize_t w = write(fd_, c, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    n -= static_cast<uint64_t>(w);
  }
  return true;
}

bool ReplacementFile::commit() {
  if (fd_ < 0) return false;
  bool ok = fsync(fd_) == 0;
  // close runs even when fsync failed, and either failure blocks the rename, so path is only ever
  // replaced by fully synced contents.
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok && rename(temp_.data(), path_.data()) == 0) return true;
  unlink(temp_.data());
  return false;
}

// ---- the entry map -------------------------------------------------------------------------

namespace {

// 8-byte words are never swapped: ParseEntryMap returns Foreign64 before reading one with swapped
// set.
uint64_t read_word(const uint8_t* p, int width, bool swapped) {
  if (width == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swapped ? __builtin_bswap32(v) : v;
  }
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

MapVerdict ParseEntryMap(const uint8_t* bytes, uint64_t size, int width, const char* text, uint64_t totchars,
                         EntryMap& map) {
  // The header is three 4-byte words. With width 4, a size of 20 holds two offsets; a size of 14
  // is rejected.
  if (size < 12 || (size - 12) % static_cast<uint64_t>(width) != 0) return MapVerdict::Unusable;
  uint32_t mark;
  std::memcpy(&mark, bytes, 4);
  // The writer stores the mark in its own byte order, so a byte-reversed mark means the file came
  // from a machine of the other order.
  bool swapped = mark != SWAPMARK;
  if (swapped && mark != __builtin_bswap32(SWAPMARK)) return MapVerdict::Unusable;
  if (swapped && width == 8) return MapVerdict::Foreign64;
  map.type = static_cast<char>(read_word(bytes + 4, 4, swapped));
  map.TotAA = read_word(bytes + 8, 4, swapped);
  uint64_t n = (size - 12) / static_cast<uint64_t>(width);
  map.offsets.resize(n);
  uint64_t previous = 0;
  for (uint64_t k = 0; k < n; k++) {
    uint64_t off = read_word(bytes + 12 + k * static_cast<uint64_t>(width), width, swapped);
    // Offsets must rise strictly and point inside the text with three bytes to spare. Testing off
    // < totchars first keeps totchars - off from wrapping.
    if ((k > 0 && off <= previous) || off >= totchars || totchars - off < 3 || std::memcmp(text + off, "<E>", 3) != 0)
      return MapVerdict::Unusable;
    map.offsets[k] = previous = off;
  }
  return MapVerdict::Usable;
}

bool WriteEntryMap(const char* path, char type, uint64_t TotAA, const void* offsets, uint64_t n, int width) {
  ReplacementFile file(path);
  if (file.fd() < 0) return false;
  // Going through unsigned char stops a high type byte from sign-extending; only the low 32 bits
  // of TotAA are kept.
  uint32_t header[3] = {SWAPMARK, static_cast<uint32_t>(static_cast<unsigned char>(type)),
                        static_cast<uint32_t>(TotAA)};
  // The chain stops at the first failure, and the destructor then removes the temporary file, so
  // no map is left behind.
  return file.write_all(header, sizeof header) && file.write_all(offsets, n * static_cast<uint64_t>(width)) &&
         file.commit();
}

// ---- the index --------------------------------------------------------------------------------

namespace {

// A shared read-write mapping of a file, unmapped when it goes.
class WritableMapping {
 public:
  WritableMapping(int fd, uint64_t size) : size_(size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    addr_ = p == MAP_FAILED ? nullptr : p;
  }
  ~WritableMapping() {
    if (addr_ != nullptr) munmap(addr_, size_);
  }
  WritableMapping(const WritableMapping&) = delete;
  WritableMapping& operator=(const WritableMapping&) = delete;
  void* addr() const { return addr_; }
  bool sync() const { return msync(addr_, size_, MS_SYNC) == 0; }

 private:
  void* addr_;
  uint64_t size_;
};

template <class Off>
IndexBuilt fill_and_sort(Off* pos, const char* text, uint64_t n, uint64_t TotAA, PollFn poll) {
  IndexBuilt built;
  built.found = FillSequenceOffsets(text, n, pos, TotAA, poll);
  if (built.found != TotAA) return built;
  strsort(reinterpret_cast<const uint8_t*>(text), n, pos, TotAA, poll);
  built.first = pos[0];
  built.last = pos[TotAA - 1];
  return built;
}

}  // namespace

IndexBuilt BuildIndexFile(const char* path, const char* text, uint64_t n, uint64_t TotAA, int width, PollFn poll) {
  ReplacementFile file(path);
  if (file.fd() < 0) userror("cannot open Pat index file");
  // For example, 1000 sequence characters at width 4 need a 4000-byte file.
  uint64_t size = TotAA * static_cast<uint64_t>(width);
  // Reserving the blocks now makes a full disk an error here rather than a
  // fault while the mapping is written.
  if (posix_fallocate(file.fd(), 0, static_cast<off_t>(size)) != 0) userror("cannot grow Pat index file");
  IndexBuilt built;
  {
    // The mapping lives in its own block, so it is unmapped before commit closes and renames the
    // file. On the early return, the destructors discard everything.
    WritableMapping map(file.fd(), size);
    if (map.addr() == nullptr) userror("Failed to mmap Pat index");
    built = width == 4 ? fill_and_sort(static_cast<uint32_t*>(map.addr()), text, n, TotAA, poll)
                       : fill_and_sort(static_cast<uint64_t*>(map.addr()), text, n, TotAA, poll);
    if (built.found != TotAA) return built;
    // msync pushes the mapped pages into the file before commit's fsync and rename.
    if (!map.sync()) userror("cannot write Pat index file");
  }
  if (!file.commit()) userror("cannot write Pat index file");
  return built;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Only regular files are read, and their size comes from fstat. A zero-length read before that
  // size is reached counts as failure, and bytes may then be partly filled.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    uint64_t got = 0;
    while (ok && got < bytes.size()) {
      ssize_t r = read(fd, bytes.data() + got, bytes.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) ok = false;
      else got += static_cast<uint64_t>(r);
    }
  }
  close(fd);
  return ok;
}

}  // namespace seq
