// File names with "~", file status and sizes, whole-file reads, lock files,
// and descriptions of a process's own.
#include "files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "process.h"
#include "records.h"
#include "session.h"

namespace kernel {

struct stat FileSize_buf;

namespace {

// Copies the home directory of the named user (the current user when the
// name is empty); raises "Unknown user: %s" when there is none. The password
// database is closed again before returning.
void home_directory(const std::string& user, char* copy, long copysize) {
  passwd* pw = user.empty() ? getpwuid(getuid()) : getpwnam(user.c_str());
  const char* home = pw != nullptr ? pw->pw_dir : nullptr;
  // The entry lives in the library's static storage, which endpwent may reuse.
  bool fits = home != nullptr && static_cast<long>(std::strlen(home)) < copysize;
  if (fits) std::strcpy(copy, home);
  endpwent();
  if (home == nullptr) {
    if (user.empty()) userrorf("Unknown user: %ld", static_cast<long>(getuid()));
    userrorf("Unknown user: %s", user.c_str());
  }
  if (!fits) userror("File name too long");
}

bool ends_with(const char* s, size_t n, const char* suffix) {
  size_t m = std::strlen(suffix);
  return n >= m && std::memcmp(s + n - m, suffix, m) == 0;
}

// Closes a descriptor on every way out.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// The size of the decompressed contents of the file at path, counted as
// gzip delivers them (gzip reads both .gz and .Z files). The file is opened
// here and handed to gzip as its standard input, so no part of its name
// reaches a command line.
uint64_t decompressed_size(const char* path, const char* no_decompressor) {
  FdCloser file{open(path, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) userror("cannot determine length of file");
  SpawnOptions opt;
  opt.stdin_fd = file.fd;
  const char* argv[] = {"gzip", "-dc", nullptr};
  ChildProcess gzip(argv, opt);
  if (!gzip.started()) userror(no_decompressor);
  static char buf[1 << 16];
  uint64_t total = 0;
  for (;;) {
    ssize_t n = read(gzip.output(), buf, sizeof buf);
    if (n > 0) total += static_cast<uint64_t>(n);
    else if (n == 0 || errno != EINTR) break;
    PollInterrupt();
  }
  int status;
  while (!gzip.wait_until(kNoDeadline, &status)) {
    // a signal's handler ran: wait on
  }
  // gzip exits with 2 after a warning (trailing garbage, say): the contents
  // were delivered whole.
  bool whole = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2);
  if (!whole) userror("cannot determine length of file");
  return total;
}

}  // namespace

void expandname(const char* s, long len, char* buf, long maxlen) {
  const char* rest = s;
  long restlen = len;
  long used = 0;
  if (len > 0 && s[0] == '~') {
    const char* user = s + 1;
    const char* slash = static_cast<const char*>(std::memchr(user, '/', static_cast<size_t>(len - 1)));
    const char* end = slash != nullptr ? slash : s + len;
    char home[4096];
    home_directory(std::string(user, static_cast<size_t>(end - user)), home, sizeof home);
    used = static_cast<long>(std::strlen(home));
    if (maxlen - used <= 0) userror("File name too long");
    std::memcpy(buf, home, static_cast<size_t>(used));
    rest = end;
    restlen = s + len - end;
  }
  if (restlen >= maxlen - used) userror("File name too long");
  std::memcpy(buf + used, rest, static_cast<size_t>(restlen));
  buf[used + restlen] = '\0';
}

void expandname(ALGEB name, char* buf, long maxlen) {
  if (name == nullptr || IMMINT(name)) userror("cannot convert to character string");
  switch (ID(name)) {
    case NAME:
      expandname(NAMECHARS(name), static_cast<long>(std::strlen(NAMECHARS(name))), buf, maxlen);
      return;
    case TEXT:
      expandname(TEXTCHARS(name), TEXTLEN(name), buf, maxlen);
      return;
    case DNAFILE:  // its whole text, as every conversion to characters takes it
      expandname(DB_of(name)->string, static_cast<long>(DB_of(name)->TotChars), buf, maxlen);
      return;
    default:
      userror("cannot convert to character string");
  }
}

bool FileStat(const char* path) { return stat(path, &FileSize_buf) == 0; }

bool CompressedName(const char* path) {
  size_t n = std::strlen(path);
  return (n > 3 && ends_with(path, n, ".gz")) || (n >= 3 && ends_with(path, n, ".Z"));
}

uint64_t FileSize(const char* path) {
  if (!CompressedName(path)) return FileStat(path) ? static_cast<uint64_t>(FileSize_buf.st_size) : 0;
  const char* no_decompressor = ends_with(path, std::strlen(path), ".gz") ? "cannot gzip to find length of file"
                                                                          : "cannot zcat to find length of file";
  uint64_t size = decompressed_size(path, no_decompressor);
  FileStat(path);
  return size;
}

namespace {

int open_for_reading(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) userror("Unable to open input file");
  return fd;
}

// Reads up to n bytes of fd into buf, fewer only at the end of the file or
// on a read error; the number read.
uint64_t read_up_to(int fd, char* buf, uint64_t n) {
  constexpr uint64_t kStep = 1 << 26;  // bytes between looks at the interrupt flag
  uint64_t got = 0;
  while (got < n) {
    uint64_t want = n - got < kStep ? n - got : kStep;
    ssize_t r = read(fd, buf + got, want);
    if (r > 0) got += static_cast<uint64_t>(r);
    else if (r == 0 || errno != EINTR) break;
    PollInterrupt();
  }
  return got;
}

}  // namespace

void ReadFile(const char* path, char* buf, uint64_t n) {
  FdCloser file{open_for_reading(path)};
  if (read_up_to(file.fd, buf, n) != n) userror("Could not read the right number of characters");
}

bool SizeUnreported(const char* path) {
  return FileStat(path) && !S_ISDIR(FileSize_buf.st_mode) && FileSize_buf.st_size == 0;
}

std::string ReadToEnd(const char* path, uint64_t most) {
  FdCloser file{open_for_reading(path)};
  std::string all;
  constexpr uint64_t kChunk = 1 << 16;
  for (;;) {
    size_t had = all.size();
    // One byte past the limit tells a file of exactly `most` bytes from a longer one.
    uint64_t want = std::min(kChunk, most + 1 - had);
    all.resize(had + want);
    uint64_t got = read_up_to(file.fd, all.data() + had, want);
    all.resize(had + got);
    if (all.size() > most) userror("file too large to read whole");
    if (got < want) return all;
  }
}

bool LockFile(const char* name, const std::string* message) {
  if (message != nullptr && message->size() > 400) userror("message too long for LockFile");
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) return false;
  std::string line = "Pelmar lock: " + hostname() + ", pid=" + std::to_string(getpid()) + ", " + date();
  if (message != nullptr) line += ", " + *message;
  line += "\n";
  if (line.size() > 499) line.resize(499);
  ssize_t w;
  do {
    w = write(fd, line.data(), line.size());
  } while (w < 0 && errno == EINTR);
  close(fd);
  if (w != static_cast<ssize_t>(line.size())) {
    unlink(name);  // a lock that says nothing would shut everyone out
    userror("LockFile: writing lock file failed");
  }
  return true;
}

bool ReadOnAtOwnOffset(int fd, off_t offset) {
  // The link under /proc opens the file itself, even one renamed or removed
  // since, and gives a new description.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  int fresh = open(link, O_RDONLY | O_CLOEXEC);
  if (fresh < 0) return false;
  int fd_flags = fcntl(fd, F_GETFD);
  bool placed = lseek(fresh, offset, SEEK_SET) == offset && dup2(fresh, fd) == fd;
  close(fresh);
  if (placed && fd_flags >= 0) fcntl(fd, F_SETFD, fd_flags);
  return placed;
}

}  // namespace kernel
