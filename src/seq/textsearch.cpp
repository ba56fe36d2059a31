// Exact search, tag contents and approximate search with its column
// automaton and its cache across calls.
#include "textsearch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/text.h"

namespace seq {

namespace {

inline unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Boyer-Moore-Horspool over bytes with A to Z read as a to z. The skip table
// is indexed by the low seven bits of a byte: bytes that share them share the
// least of their shifts, which stays safe.
long horspool_folded(const char* pat, long m, const char* text, long n) {
  if (m <= 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(pat);
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  long skip[128];
  std::fill(skip, skip + 128, m);
  for (long j = 0; j < m - 1; j++) skip[lower(p[j]) & 127] = m - 1 - j;
  for (long f = m - 1; f < n; f += skip[lower(t[f]) & 127]) {
    long i = m - 1, g = f;
    while (i >= 0 && lower(p[i]) == lower(t[g])) i--, g--;
    if (i < 0) return f - m + 1;
  }
  return -1;
}

}  // namespace

// Bytes compared exactly are the C library's memmem, which finds the same
// first occurrence faster than a skip table.
long CaseSearchString(const char* pat, long m, const char* text, long n) {
  if (m <= 0) return 0;
  if (n <= 0) return -1;
  const void* at = memmem(text, static_cast<size_t>(n), pat, static_cast<size_t>(m));
  return at == nullptr ? -1 : static_cast<const char*>(at) - text;
}

long SearchString(const char* pat, long m, const char* text, long n) { return horspool_folded(pat, m, text, n); }

bool FindTagContents(const char* tag, long taglen, const char* text, long n, long* start, long* len) {
  if (taglen > MAXTAGLEN) kernel::userror("SGML tag too long to search");
  char open[MAXTAGLEN + 3], close[MAXTAGLEN + 4];
  open[0] = '<';
  std::memcpy(open + 1, tag, static_cast<size_t>(taglen));
  open[taglen + 1] = '>';
  close[0] = '<';
  close[1] = '/';
  std::memcpy(close + 2, tag, static_cast<size_t>(taglen));
  close[taglen + 2] = '>';
  long a = CaseSearchString(open, taglen + 2, text, n);
  if (a < 0) return false;
  a += taglen + 2;
  long b = CaseSearchString(close, taglen + 3, text + a, n - a);
  if (b < 0) return false;
  *start = a;
  *len = b;
  return true;
}

// ---- approximate search -------------------------------------------------------------

namespace {

constexpr int HASHMAXENT = 5003;    // slots of the state hash table
constexpr int MAXSTATES = 4503;     // states kept at most
constexpr long TOTHASHSPACE = 40000;  // two-byte cells for the states' columns and transitions
constexpr uint16_t NO_STATE = 0xFFFF;

// The pattern as codes: its distinct bytes numbered from 1 in order of first
// occurrence, a letter's other case sharing its number; 0 for other bytes.
struct PatternCodes {
  uint8_t of[256] = {};
  std::vector<uint8_t> at;  // the code of each pattern position
  int count = 0;            // codes in use, 0 excluded

  PatternCodes(const char* pat, long m) : at(static_cast<size_t>(m)) {
    for (long j = 0; j < m; j++) {
      auto c = static_cast<unsigned char>(pat[j]);
      if (of[c] == 0) {
        of[c] = static_cast<uint8_t>(++count);
        if (c >= 'A' && c <= 'Z') of[c + 32] = of[c];
        if (c >= 'a' && c <= 'z') of[c - 32] = of[c];
      }
      at[static_cast<size_t>(j)] = of[c];
    }
  }
};

// One column of the dynamic programming after the text code a, from column v:
// errors of the best match of each pattern prefix ending here, capped at k+1.
void next_column(const uint8_t* pc, long m, int k, bool indels, const uint8_t* v, uint8_t a, uint8_t* out) {
  const int cap = k + 1;
  out[0] = pc[0] != a;
  for (long j = 1; j < m; j++) {
    int x = v[j - 1] + (pc[j] != a);
    if (indels) x = std::min({x, out[j - 1] + 1, v[j] + 1});
    out[j] = static_cast<uint8_t>(std::min(x, cap));
  }
}

void first_column(long m, int k, bool indels, uint8_t* v) {
  for (long j = 0; j < m; j++) v[j] = static_cast<uint8_t>(indels ? std::min<long>(j + 1, k + 1) : k + 1);
}

// Columns met so far, each with its transitions as they are computed. It
// stores states while the state and cell limits allow, and is looked up by
// double hashing on the whole column.
class ColumnAutomaton {
 public:
  ColumnAutomaton(long m, int codes) : m_(m), codes_(codes) {
    long cells = (2 * (codes + 1) + m + 1) / 2;
    capacity_ = static_cast<int>(std::min<long>(MAXSTATES - 1, TOTHASHSPACE / cells));
    columns_.reserve(static_cast<size_t>(capacity_ * m));
    transitions_.reserve(static_cast<size_t>(capacity_ * (codes + 1)));
    std::fill(slots_, slots_ + HASHMAXENT, NO_STATE);
  }

  const uint8_t* column(int s) const { return columns_.data() + static_cast<long>(s) * m_; }
  uint16_t& transition(int s, int a) { return transitions_[static_cast<size_t>(s * (codes_ + 1) + a)]; }

  // The state of column v, made when there is room; -1 when there is none.
  int intern(const uint8_t* v) {
    uint32_t h = 0;
    for (long j = 0; j < m_; j++) h = 3 * h + v[j];
    uint32_t slot = h % HASHMAXENT, step = h % (HASHMAXENT - 1) + 1;
    for (; slots_[slot] != NO_STATE; slot = (slot + step) % HASHMAXENT) {
      int s = slots_[slot];
      if (hashes_[static_cast<size_t>(s)] == h && std::memcmp(column(s), v, static_cast<size_t>(m_)) == 0) return s;
    }
    if (states_ >= capacity_) return -1;
    int s = states_++;
    slots_[slot] = static_cast<uint16_t>(s);
    hashes_.push_back(h);
    columns_.insert(columns_.end(), v, v + m_);
    transitions_.insert(transitions_.end(), static_cast<size_t>(codes_ + 1), NO_STATE);
    return s;
  }

 private:
  long m_;
  int codes_;
  int capacity_;
  int states_ = 0;
  uint16_t slots_[HASHMAXENT];
  std::vector<uint32_t> hashes_;
  std::vector<uint8_t> columns_;
  std::vector<uint16_t> transitions_;
};

// The end of the first match from start, or -1.
long first_match_end(const PatternCodes& codes, long m, const unsigned char* t, long n, int k, bool indels,
                     long start, PollFn poll) {
  ColumnAutomaton automaton(m, codes.count);
  std::vector<uint8_t> loose(static_cast<size_t>(m)), next(static_cast<size_t>(m));
  first_column(m, k, indels, loose.data());
  int s = automaton.intern(loose.data());
  for (long pos = start; pos < n; pos++) {
    uint8_t a = codes.of[t[pos]];
    if (s >= 0 && automaton.transition(s, a) != NO_STATE) {
      s = automaton.transition(s, a);
    } else {
      if (poll != nullptr) poll();
      next_column(codes.at.data(), m, k, indels, s >= 0 ? automaton.column(s) : loose.data(), a, next.data());
      int to = automaton.intern(next.data());
      if (s >= 0 && to >= 0) automaton.transition(s, a) = static_cast<uint16_t>(to);
      s = to;
      if (s < 0) loose.swap(next);
    }
    const uint8_t* v = s >= 0 ? automaton.column(s) : loose.data();
    if (v[m - 1] <= k) return pos;
  }
  return -1;
}

// The smallest start of a match that ends at end: the reversed pattern fed
// with the text backwards from end, over at most 2m bytes.
long match_start(const PatternCodes& codes, long m, const unsigned char* t, long end, int k) {
  std::vector<uint8_t> reversed(codes.at.rbegin(), codes.at.rend());
  std::vector<uint8_t> v(static_cast<size_t>(m)), next(static_cast<size_t>(m));
  first_column(m, k, true, v.data());
  long best = -1;
  for (long q = end; q >= 0 && end - q < 2 * m; q--) {
    next_column(reversed.data(), m, k, true, v.data(), codes.of[t[q]], next.data());
    v.swap(next);
    if (v[m - 1] <= k) best = q;
  }
  return best;
}

}  // namespace

long ApproxSearch(const char* pat, long m, const char* text, long n, int k, bool indels, long start, PollFn poll) {
  PatternCodes codes(pat, m);
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  long end = first_match_end(codes, m, t, n, k, indels, start, poll);
  if (end < 0) return -1;
  return indels ? match_start(codes, m, t, end, k) : end - m + 1;
}

// ---- the cache across calls ---------------------------------------------------------------

namespace {

constexpr int ATSCACHESIZE = 20;

// A search answered before. The pattern itself (letters folded) and the
// text's length are kept beside the hashes, so that neither a hash collision
// nor a reused identity can give another search's answer.
struct ATSEntry {
  uint32_t hpat3 = 0, hpat131 = 0;
  const void* text = nullptr;  // 0: the entry is empty
  long textlen = 0;
  std::string pattern;
  long k = 0;
  long i = 0;
  bool AllowIndels = false;
  long time = 0;
};

ATSEntry ATSCache[ATSCACHESIZE];
long LRUtime = 0;
unsigned long cached_writes = 0;  // kernel::TextWrites when the entries were made

}  // namespace

void ClearApproxCache() {
  for (ATSEntry& e : ATSCache) e = ATSEntry();
}

long ApproxSearchString(const char* pat, long m, const char* text, long n, const void* text_id, long k, bool indels,
                        PollFn poll) {
  if (k < 1) kernel::userror("maximum number of errors should be positive");
  if (!indels && m > n) return -1;
  if (k >= m) return 0;
  if (n < m - k) return -1;
  if (k > 254) kernel::userror("number of allowed errors is too large");
  if (m > 999) kernel::userror("pattern too long");

  if (cached_writes != kernel::TextWrites) {
    ClearApproxCache();
    cached_writes = kernel::TextWrites;
  }
  std::string folded(pat, static_cast<size_t>(m));
  uint32_t h3 = 0, h131 = 0;
  for (char& c : folded) {
    c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    h3 = h3 * 3 + static_cast<unsigned char>(c);
    h131 = h131 * 131 + static_cast<unsigned char>(c);
  }
  ATSEntry* hit = nullptr;
  for (ATSEntry& e : ATSCache) {
    if (e.text == nullptr || e.text != text_id || e.hpat3 != h3 || e.hpat131 != h131 || e.AllowIndels != indels ||
        e.k < k || e.textlen != n || e.pattern != folded)
      continue;
    if (hit == nullptr || e.k < hit->k) hit = &e;
  }
  long start = 0;
  if (hit != nullptr) {
    hit->time = ++LRUtime;
    if (hit->k == k || hit->i == -1) return hit->i;
    start = hit->i;
  }
  long result = ApproxSearch(pat, m, text, n, static_cast<int>(k), indels, start, poll);
  ATSEntry* oldest = &ATSCache[0];
  for (ATSEntry& e : ATSCache)
    if (e.time < oldest->time) oldest = &e;
  *oldest = ATSEntry{h3, h131, text_id, n, std::move(folded), k, result, indels, ++LRUtime};
  return result;
}

}  // namespace seq
