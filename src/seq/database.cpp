// The database loader: the text read and scanned (or mapped, when a valid
// entry map spares the scan), the entry map written, the index built or
// mapped; and the entry that holds an offset.
#include "database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/frame.h"
#include "kernel/names.h"
#include "kernel/printer.h"
#include "kernel/process.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "seq/dbfiles.h"
#include "seq/dbscan.h"
#include "seq/records.h"

namespace seq {

using namespace kernel;

long mapsize = 12288;
uint64_t DbOffset32Limit = OFFSET32_LIMIT;

namespace {

constexpr size_t MAXDBNAME = 159;  // characters of a database's file name
constexpr const char* kReadFailure =
    "Could not read the right number of characters; check syntax at the end of the file";

bool verbose() { return frame_printlevel() > 0; }

// Prints on the output unit, ending the line at each "\n".
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  const char* p = buf;
  for (const char* nl; (nl = std::strchr(p, '\n')) != nullptr; p = nl + 1) {
    if (nl > p) prpart(p, nl - p);
    mendline();
  }
  if (*p != '\0') prpart(p);
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

bool ends_with(const std::string& s, const char* suffix) {
  size_t m = std::strlen(suffix);
  return s.size() >= m && s.compare(s.size() - m, m, suffix) == 0;
}

bool compressed_name(const std::string& name) { return ends_with(name, ".gz") || ends_with(name, ".Z"); }

std::string index_name(const std::string& name) {
  std::string stem = name;
  if (ends_with(stem, ".gz")) stem.resize(stem.size() - 3);
  else if (ends_with(stem, ".Z")) stem.resize(stem.size() - 2);
  return stem + ".tree";
}

// The file name of a database: expanded, a symbolic link replaced once by
// its target, read from the link's own directory when it is relative.
std::string database_name(ALGEB filename) {
  if ((is_kind(filename, TEXT) || is_kind(filename, NAME)) && interp::charlen(filename) > 4000)
    userror("Database name too long");
  char buf[4096];
  expandname(filename, buf, sizeof buf);
  std::string name = buf;
  if (name.size() > MAXDBNAME) userror("Database name too long");
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) userror("Database file not accessible");
  if (!S_ISLNK(st.st_mode)) return name;
  char target[4096];
  ssize_t n = readlink(name.c_str(), target, sizeof target - 1);
  if (n <= 0) userror("Database file not accessible");
  std::string linked(target, static_cast<size_t>(n));
  size_t slash = name.rfind('/');
  if (linked[0] != '/' && slash != std::string::npos) linked = name.substr(0, slash + 1) + linked;
  if (linked.size() > MAXDBNAME) userror("Database name too long");
  return linked;
}

int width_of(const DatabaseRec* r) { return DB_Is64(r) ? 8 : 4; }

// A new block for the n entry offsets and the closing one. It is a store
// text, so the collector keeps it exactly while a database refers to it.
void allocate_entry_offsets(DatabaseRec* r, uint64_t n, bool wide) {
  ALGEB block = NewText(static_cast<long>((n + 1) * (wide ? 8 : 4)));
  r->EntryOffset = wide ? nullptr : reinterpret_cast<uint32_t*>(TEXTCHARS(block));
  r->EntryOffset64 = wide ? reinterpret_cast<uint64_t*>(TEXTCHARS(block)) : nullptr;
}

void set_entries(DatabaseRec* r, const std::vector<uint64_t>& offsets, bool wide) {
  r->TotEntries = r->MaxEntries = offsets.size();
  allocate_entry_offsets(r, offsets.size(), wide);
  for (uint64_t k = 0; k < offsets.size(); k++) SetEntryOffset(r, k, offsets[k]);
  SetEntryOffset(r, offsets.size(), r->TotChars);
}

ALGEB type_text(char letter) {
  switch (letter) {
    case 'D': return CreateString("DNA");
    case 'P': return CreateString("Peptide");
    case 'R': return CreateString("RNA");
    default: return CreateString("Mixed");
  }
}

// ---- reading the text ------------------------------------------------------------------

// Reads n bytes from fd into buf; true when exactly n came and the stream
// then ended.
bool read_exactly(int fd, char* buf, uint64_t n, uint64_t* got) {
  constexpr uint64_t kChunk = uint64_t{1} << 26;  // between polls for an interrupt
  *got = 0;
  while (*got < n) {
    ssize_t r = read(fd, buf + *got, static_cast<size_t>(std::min(n - *got, kChunk)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    *got += static_cast<uint64_t>(r);
    PollInterrupt();
  }
  char extra;
  ssize_t r;
  while ((r = read(fd, &extra, 1)) < 0 && errno == EINTR) {
  }
  errno = 0;
  return r == 0;
}

[[noreturn]] void read_failure(uint64_t at, uint64_t totc, uint64_t got, int err) {
  if (err != 0) std::fprintf(stderr, "print: %s\n", std::strerror(err));
  kernel::SayOnStdout("i=%lu, totc=%lu nc=%lu\n", static_cast<unsigned long>(at), static_cast<unsigned long>(totc),
                      static_cast<unsigned long>(got));
  userror(kReadFailure);
}

[[noreturn]] void invalid_character(const DatabaseRec* r, const DbScan& scan) {
  say("st=%d, dftype=%d, totc=%lu, i=%lu\n", scan.state, static_cast<int>(scan.type),
      static_cast<unsigned long>(r->TotChars), static_cast<unsigned long>(scan.position));
  say("\narea of error:\n");
  uint64_t lo = scan.position >= 30 ? scan.position - 30 : 0;
  uint64_t hi = std::min<uint64_t>(scan.position + 30, r->TotChars);
  printstr(r->string + lo, static_cast<long>(hi - lo));
  say("\n                               ^\n");
  say("error detected in position %lu\n", static_cast<unsigned long>(scan.position + 1));
  userror("invalid character in input SEQ");
}

// Reads the TotChars characters of the text from fd and scans them; fills
// the entries, TotAA and the type.
void PreProInput(int fd, DatabaseRec* r, bool wide) {
  if (verbose()) prpart("Pre-processing input (");
  uint64_t got;
  if (!read_exactly(fd, r->string, r->TotChars, &got)) read_failure(got, r->TotChars, got, errno);
  DbScan scan = PreProScan(r->string, r->TotChars, PollInterrupt);
  switch (scan.outcome) {
    case DbScan::Ok: break;
    case DbScan::InvalidCharacter: invalid_character(r, scan);
    case DbScan::EndsInTag: read_failure(scan.position, r->TotChars, got, 0);
    case DbScan::Truncated: userror("Database terminates with a truncated entry");
  }
  set_entries(r, scan.entries, wide);
  r->TotAA = scan.TotAA;
  r->type = CreateString(DbTypeName(scan.type));
  if (verbose()) {
    static const char* const kEnding[] = {"DNA", "peptides", "", "RNA", "Mixed"};
    say("%s)\n", kEnding[scan.type]);
    say("%lu sequences within %lu entries considered\n", static_cast<unsigned long>(scan.sequences),
        static_cast<unsigned long>(r->TotEntries));
  }
}

void read_in_full(DatabaseRec* r, bool wide, bool compressed) {
  r->string = TEXTCHARS(NewText(static_cast<long>(r->TotChars)));
  if (verbose())
    say("Reading %lu characters from file %s\n", static_cast<unsigned long>(r->TotChars), r->FileName);
  FdCloser file{open(r->FileName, O_RDONLY | O_CLOEXEC)};
  if (compressed) {
    // gzip reads the file as its standard input: no name reaches a command line.
    if (file.fd < 0) userror("cannot zcat compressed database file");
    SpawnOptions opt;
    opt.stdin_fd = file.fd;
    const char* argv[] = {"gzip", "-dc", nullptr};
    ChildProcess gzip(argv, opt);
    if (!gzip.started()) userror("cannot zcat compressed database file");
    PreProInput(gzip.output(), r, wide);
  } else {
    if (file.fd < 0) userror("Unable to open input file");
    PreProInput(file.fd, r, wide);
  }
  if (r->string[0] != '<') userror("database does not start with sgml tag");
  if (compressed || static_cast<long>(std::min<uint64_t>(r->TotChars, LONG_MAX)) < mapsize) return;
  std::string map = std::string(r->FileName) + ".map";
  const void* offsets = wide ? static_cast<const void*>(r->EntryOffset64) : r->EntryOffset;
  char letter = TEXTCHARS(r->type)[0];
  if (WriteEntryMap(map.c_str(), letter, r->TotAA, offsets, r->TotEntries, wide ? 8 : 4) && verbose())
    say("Creating file %s for mapping\n", map.c_str());
}

// Maps the text and takes its entries from a map file that is not older
// than the database and fits it; false when there is none such.
bool load_from_map(DatabaseRec* r, bool wide, const struct stat& dbstat) {
  std::string map = std::string(r->FileName) + ".map";
  struct stat ms;
  if (stat(map.c_str(), &ms) != 0 || ms.st_size <= 0 || !NotOlder(ms, dbstat)) return false;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(map.c_str(), bytes)) return false;
  FdCloser file{open(r->FileName, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) userror("Unable to open input file");
  struct stat fs;
  if (fstat(file.fd, &fs) != 0 || static_cast<uint64_t>(fs.st_size) != r->TotChars) return false;
  const char* text = TEXTCHARS(NewMapped(file.fd, static_cast<long>(r->TotChars)));
  EntryMap entries;
  switch (ParseEntryMap(bytes.data(), bytes.size(), wide ? 8 : 4, text, r->TotChars, entries)) {
    case MapVerdict::Usable: break;
    case MapVerdict::Unusable: return false;
    case MapVerdict::Foreign64: userror("Fix endian swap for 64 bit integers");
  }
  r->string = const_cast<char*>(text);
  set_entries(r, entries.offsets, wide);
  r->TotAA = entries.TotAA;
  r->type = type_text(entries.type);
  return true;
}

// Whether the text or the index of r is mapped from a file that shrank on
// disk since: such a database is loaded anew rather than reused.
bool lost_mapped_pages(const DatabaseRec* r) {
  const char* index = DB_Is64(r) ? reinterpret_cast<const char*>(r->PatCache64)
                                 : reinterpret_cast<const char*>(r->PatCache);
  return MappedFileShrank(r->string) || (index != nullptr && MappedFileShrank(index));
}

// ---- the index ------------------------------------------------------------------------------

[[noreturn]] void index_size_mismatch(const DatabaseRec* r, uint64_t size) {
  say("ReadDb: expected %lu Pat entries, found %ld\n", static_cast<unsigned long>(r->TotAA),
      static_cast<long>(size / static_cast<uint64_t>(width_of(r))));
  userror("existing index does not match file size");
}

void print_suffix_start(const DatabaseRec* r, uint64_t off) {
  printstr(r->string + off, static_cast<long>(std::min<uint64_t>(19, r->TotChars - off)));
}

// Maps the index file and finds its byte order from its first elements.
void map_index(DatabaseRec* r, const std::string& tree) {
  FdCloser file{open(tree.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) userror("cannot open index file");
  struct stat st;
  uint64_t size = fstat(file.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (size != r->TotAA * static_cast<uint64_t>(width_of(r))) index_size_mismatch(r, size);
  char* index = TEXTCHARS(NewMapped(file.fd, static_cast<long>(size)));
  // The descriptor is not needed once the file is mapped.
  r->CacheFP = -1;
  r->PatSwap = 0;
  if (DB_Is64(r)) r->PatCache64 = reinterpret_cast<uint64_t*>(index);
  else r->PatCache = reinterpret_cast<uint32_t*>(index);
  uint64_t probe = std::min<uint64_t>(r->TotAA, 100);
  bool foreign = false;
  for (uint64_t k = 0; k < probe; k++)
    foreign = foreign || (DB_Is64(r) ? r->PatCache64[k] : r->PatCache[k]) >= r->TotChars;
  if (!foreign) return;
  if (DB_Is64(r)) userror("Fixme swap64");
  r->PatSwap = 1;
  for (uint64_t k = 0; k < probe; k++)
    if (__builtin_bswap32(r->PatCache[k]) >= r->TotChars) userror("index file is corrupt");
}

// Builds the index; false when the text holds another count of sequence
// characters than TotAA (which only a map that does not fit the text gives).
bool build_index(DatabaseRec* r, const std::string& tree, bool from_map) {
  if (r->TotAA == 0) userror("database contains no entries");
  if (verbose())
    say("Building new Pat index in file %s with %lu entries\n", tree.c_str(), static_cast<unsigned long>(r->TotAA));
  IndexBuilt built = BuildIndexFile(tree.c_str(), r->string, r->TotChars, r->TotAA, width_of(r), PollInterrupt);
  if (built.found != r->TotAA) {
    if (from_map) return false;
    say("uj=%lu, df->TotAA=%lu\n", static_cast<unsigned long>(built.found), static_cast<unsigned long>(r->TotAA));
    userror("uj and df->TotAA do not match");
  }
  if (verbose()) {
    say("Pat index with %lu entries\n sorted, from ", static_cast<unsigned long>(r->TotAA));
    print_suffix_start(r, built.first);
    prpart(" to ");
    print_suffix_start(r, built.last);
    mendline();
  }
  return true;
}

}  // namespace

ALGEB ReadDb(ALGEB filename) {
  std::string name = database_name(filename);
  ALGEB current = IniValue(ININDB);
  if (is_kind(current, DNAFILE) && name == DB_of(current)->FileName && !lost_mapped_pages(DB_of(current)))
    return current;

  uint64_t size = FileSize(name.c_str());
  if (size <= 99) {
    bool found = false;
    for (const char* suffix : {".Z", ".gz"}) {
      std::string alt = name + suffix;
      struct stat st;
      if (size != 0 || name.size() > 156 || stat(alt.c_str(), &st) != 0) continue;
      uint64_t alt_size = FileSize(alt.c_str());
      if (alt_size <= 100) continue;
      name = alt;
      size = alt_size;
      found = true;
      break;
    }
    if (!found) {
      say("ReadDb: attempting to read file %s\n", name.c_str());
      userror("file does not exist or is too small");
    }
  }
  bool wide = size > DbOffset32Limit;
  if (wide) {
    kernel::SayOnStdout("Using 64 bit databases\n");
  }

  ALGEB db = Newl1(sizeof(DatabaseRec) / sizeof(WORD), DNAFILE);
  DatabaseRec* r = DB_of(db);
  std::memcpy(r->FileName, name.c_str(), name.size() + 1);
  r->TotChars = size;
  r->CacheFP = -1;
  r->type = OneChar[0];
  allocate_entry_offsets(r, 0, wide);

  struct stat dbstat;
  if (stat(r->FileName, &dbstat) != 0) userror("Database file not accessible");
  bool compressed = compressed_name(name);
  bool from_map = !compressed && load_from_map(r, wide, dbstat);
  if (!from_map) read_in_full(r, wide, compressed);

  std::string tree = index_name(name);
  for (;;) {
    struct stat ts;
    bool exists = stat(tree.c_str(), &ts) == 0;
    uint64_t s = exists ? static_cast<uint64_t>(ts.st_size) : 0;
    bool fits = s == r->TotAA * static_cast<uint64_t>(width_of(r));
    bool rebuild = s == 0 || !NotOlder(ts, dbstat);
    if (s != 0 && !fits && !from_map) index_size_mismatch(r, s);
    if (exists && s == 0) {
      r->PatSwap = PAT_EMPTY;
      break;
    }
    // A map that disagrees with the index or with the text is set aside: the
    // text is read in full and the map written anew.
    if ((s != 0 && !fits) || (rebuild && !build_index(r, tree, from_map))) {
      from_map = false;
      read_in_full(r, wide, compressed);
      continue;
    }
    map_index(r, tree);
    break;
  }
  interp::assign(ininame[ININDB], db, -1);
  return db;
}

long EntryNumberAt(const DatabaseRec* db, uint64_t off) {
  long lo = -1, hi = static_cast<long>(db->TotEntries);
  while (hi - lo > 1) {
    long j = lo + (hi - lo) / 2;
    if (off < EntryOffsetAt(db, static_cast<uint64_t>(j))) hi = j;
    else lo = j;
  }
  return lo + 1;
}

long GetEntryNumber(ALGEB x, ALGEB db) {
  const DatabaseRec* r = DB_of(db);
  if (integer(x)) {
    double d = IMMINT(x) ? static_cast<double>(IMMVAL(x)) : NUMVAL(x);
    if (d < 0) return 0;
    if (d >= 1.8e19) return static_cast<long>(r->TotEntries);
    return EntryNumberAt(r, static_cast<uint64_t>(d));
  }
  if (is_kind(x, TEXT) && TEXTCHARS(x) >= r->string && TEXTCHARS(x) <= r->string + r->TotChars)
    return EntryNumberAt(r, static_cast<uint64_t>(TEXTCHARS(x) - r->string));
  userror("invalid first argument for GetEntryNumber");
}

long GetOffset(ALGEB x, ALGEB db) {
  const DatabaseRec* r = DB_of(db);
  if (is_kind(x, NAME)) x = CreateString(NAMECHARS(x));
  const char* p = interp::toCharptr(x);
  if (p < r->string || p > r->string + r->TotChars) userror("string is not in the database");
  return p - r->string;
}

ALGEB DatabaseOf(ALGEB given) {
  ALGEB db = given != nullptr ? given : IniValue(ININDB);
  if (!is_kind(db, DNAFILE)) userror("DB must be assigned a database");
  return db;
}

ALGEB SetMapsize(ALGEB v, bool bare) {
  if (bare || !IMMINT(v)) userror("setting of mapsize must be integer");
  ALGEB old = MakeImm(mapsize);
  mapsize = IMMVAL(v);
  return old;
}

}  // namespace seq
