// Texts and the search for the owner of a character address.
#include "text.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "collector.h"
#include "errors.h"
#include "names.h"
#include "records.h"
#include "session.h"
#include "store.h"

namespace kernel {

char OneChars[256];
ALGEB OneChar[256];
ALGEB Mapped[MAXMAPPED];
unsigned long TextWrites = 0;

namespace {

ALGEB TextHeads[MAXTextHeads];  // owners found by long scans, most useful first
int nTextHeads = 0;

constexpr long kCacheScanBytes = 500;  // scans longer than this cache their owner

inline WORD* word_of(const char* p) {
  return reinterpret_cast<WORD*>(reinterpret_cast<uintptr_t>(p) & ~static_cast<uintptr_t>(7));
}

inline bool in_store(const void* p) {
  return p >= static_cast<const void*>(lostorage) && p < static_cast<const void*>(historage);
}

// The inline text whose back pointer is the word after `nul`'s word and whose
// characters end at `nul` and begin at or before p; 0 when there is none.
ALGEB owner_by_back_pointer(const char* p, const char* nul) {
  WORD* after = word_of(nul) + 1;
  if (!in_store(after)) return nullptr;
  ALGEB t = A(*after);
  if (IMMINT(t) || (I(t) & 7) != 0 || !in_store(t) || ID(t) != TEXT || LENGTH(t) <= 3) return nullptr;
  const char* chars = TEXTCHARS(t);
  if (chars + TEXTLEN(t) != nul || chars > p) return nullptr;
  return t;
}

// The owner found in the cache (moved one place forward), or 0.
ALGEB cached_owner(const char* p) {
  for (int i = 0; i < nTextHeads; i++) {
    ALGEB t = TextHeads[i];
    const char* start = TEXTCHARS(t);
    if (start < p && p < start + TEXTLEN(t)) {
      if (i > 0) std::swap(TextHeads[i], TextHeads[i - 1]);
      return t;
    }
  }
  return nullptr;
}

void cache_owner(ALGEB t) {
  if (nTextHeads < MAXTextHeads) TextHeads[nTextHeads++] = t;
  else TextHeads[MAXTextHeads - 1] = t;
}

// Scans from p to the next NUL that ends a text owning p. A NUL inside a text
// (a string may hold one) is passed over rather than taken for its end.
ALGEB owner_by_scan(const char* p) {
  const char* end = reinterpret_cast<const char*>(historage);
  for (const char* q = p; q < end; q++) {
    if (*q != '\0') continue;
    ALGEB t = owner_by_back_pointer(p, q);
    if (t != nullptr) {
      if (q - p > kCacheScanBytes) cache_owner(t);
      return t;
    }
  }
  return nullptr;
}

ALGEB new_view_object(const char* p, long len) {
  ALGEB v = get_space(3);
  v[0] = new_header(TEXT, 3);
  v[1] = len;
  v[2] = reinterpret_cast<WORD>(p);
  return v;
}

}  // namespace

ALGEB NewText(long len) {
  long words = len / 8 + 5;
  ALGEB t = Newl1(static_cast<unsigned long>(words), TEXT);
  t[1] = len;
  t[2] = I(t + 3);
  t[words - 1] = I(t);
  return t;
}

ALGEB NewTextOf(const char* s, long len) {
  ALGEB t = NewText(len);
  std::memcpy(TEXTCHARS(t), s, static_cast<size_t>(len));
  return t;
}

ALGEB NewView(const char* p, long len) { return new_view_object(p, len); }

ALGEB CreateString(const char* s) {
  size_t len = std::strlen(s);
  if (len == 0) return OneChar[0];
  if (len == 1) return OneChar[static_cast<unsigned char>(s[0])];
  return NewTextOf(s, static_cast<long>(len));
}

bool spelled(ALGEB x, const char* word) {
  if (is_kind(x, NAME)) return std::strcmp(NAMECHARS(x), word) == 0;
  size_t n = std::strlen(word);
  return is_kind(x, TEXT) && static_cast<size_t>(TEXTLEN(x)) == n && std::memcmp(TEXTCHARS(x), word, n) == 0;
}

ALGEB FindTextHead(const char* p) {
  if (p >= OneChars && p < OneChars + 256) return OneChar[static_cast<unsigned char>(p - OneChars)];
  for (ALGEB m : Mapped) {
    if (m != nullptr && p >= TEXTCHARS(m) && p <= TEXTCHARS(m) + TEXTLEN(m)) return m;
  }
  if (!in_store(p)) return nullptr;
  WORD* w = word_of(p);
  if (in_store(w - 3) && w[-1] == reinterpret_cast<WORD>(w) && ID(w - 3) == TEXT) return w - 3;
  ALGEB db = IniValue(ININDB);
  if (db != nullptr && !IMMINT(db) && ID(db) == DNAFILE) {
    DatabaseRec* rec = DB_of(db);
    if (p >= rec->string && p < rec->string + rec->TotChars) p = rec->string + rec->TotChars;
  }
  if (ALGEB t = cached_owner(p)) return t;
  return owner_by_scan(p);
}

volatile sig_atomic_t MappedFaults = 0;

namespace {

volatile sig_atomic_t shrank[MAXMAPPED];  // per slot: its file lost pages since it was mapped
long page_size = 4096;

// Only a fault inside a mapped view is answered; any other SIGBUS takes its
// default action as soon as the handler returns, the terminal put back first.
void on_sigbus(int, siginfo_t* info, void*) {
  auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
  for (int slot = 0; slot < MAXMAPPED; slot++) {
    ALGEB m = Mapped[slot];
    if (m == nullptr) continue;
    auto start = reinterpret_cast<uintptr_t>(TEXTCHARS(m));
    auto end = start + static_cast<uintptr_t>(TEXTLEN(m));
    if (addr < start || addr >= end) continue;
    uintptr_t from = addr & ~static_cast<uintptr_t>(page_size - 1);
    uintptr_t to = (end + static_cast<uintptr_t>(page_size) - 1) & ~static_cast<uintptr_t>(page_size - 1);
    void* p = mmap(reinterpret_cast<void*>(from), to - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                   -1, 0);
    if (p == MAP_FAILED) break;
    shrank[slot] = 1;
    MappedFaults = 1;
    return;
  }
  if (BeforeFatalSignal != nullptr) BeforeFatalSignal();
  signal(SIGBUS, SIG_DFL);
  raise(SIGBUS);
}

void install_sigbus_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  page_size = sysconf(_SC_PAGESIZE);
  struct sigaction sa {};
  sa.sa_sigaction = on_sigbus;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGBUS, &sa, nullptr);
}

int mapped_slots_in_use() {
  int used = 0;
  for (ALGEB m : Mapped) used += m != nullptr;
  return used;
}

// A slot comes back only when a collection finds its view dead, and a view
// is never found dead while its generation is the current one, which a
// statement that allocates little (or a collection, which resets the
// generation mark) leaves in place. So the statement that maps closes its
// generation at its end; once half of the slots are taken it also collects
// there, so that views gone dead a statement or two earlier are unmapped
// long before the slots run out, however little the session allocates.
void release_dead_views_soon() {
  OpenGenerationAtStatementEnd();
  if (mapped_slots_in_use() > MAXMAPPED / 2) CollectAtStatementEnd();
}

}  // namespace

void ReportMappedFault() {
  MappedFaults = 0;
  userror("a file mapped for a database was truncated or rewritten on disk: load the database again");
}

bool MappedFileShrank(const char* p) {
  for (int slot = 0; slot < MAXMAPPED; slot++) {
    ALGEB m = Mapped[slot];
    if (m != nullptr && p >= TEXTCHARS(m) && p < TEXTCHARS(m) + TEXTLEN(m)) return shrank[slot] != 0;
  }
  return false;
}

ALGEB NewMapped(int fd, long len) {
  install_sigbus_handler();
  int slot = 0;
  while (slot < MAXMAPPED && Mapped[slot] != nullptr) slot++;
  if (slot == MAXMAPPED) {
    // Views that died since the last collection come back within a statement
    // or two, so that a later load can succeed once others are let go.
    release_dead_views_soon();
    userror("Too many mapped files");
  }
  ALGEB view = new_view_object(nullptr, len);  // allocated first: a failure leaves nothing mapped
  void* p = mmap(nullptr, static_cast<size_t>(len), PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) userrorf("File mapping failed, error %d", errno);
  view[2] = reinterpret_cast<WORD>(p);
  shrank[slot] = 0;
  Mapped[slot] = view;
  release_dead_views_soon();
  return view;
}

void UnmapSlot(int slot) {
  ALGEB m = Mapped[slot];
  Mapped[slot] = nullptr;
  if (munmap(TEXTCHARS(m), static_cast<size_t>(TEXTLEN(m))) != 0) terminate("unmapping failed");
}

void ClearTextHeads() { nTextHeads = 0; }

void InitOneChars() {
  for (int i = 0; i < 256; i++) {
    OneChars[i] = static_cast<char>(i);
    OneChar[i] = new_view_object(&OneChars[i], 1);
  }
  OneChar[0][1] = 0;
}

}  // namespace kernel
