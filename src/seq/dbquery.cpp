// Prefix search, repeats and frequent substrings over the index.
#include "dbquery.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "kernel/errors.h"
#include "seq/alphabet.h"
#include "seq/records.h"

namespace seq {

using kernel::DatabaseRec;

namespace {

const uint8_t* text_of(const DatabaseRec* db) { return reinterpret_cast<const uint8_t*>(db->string); }

// The first len characters of the suffix at pos against t (the text reads 0
// beyond its end).
int compare_prefix(const DatabaseRec* db, uint64_t pos, const char* t, long len) {
  uint64_t avail = std::min<uint64_t>(static_cast<uint64_t>(len), db->TotChars - pos);
  int r = std::memcmp(db->string + pos, t, avail);
  if (r != 0) return r;
  for (uint64_t i = avail; i < static_cast<uint64_t>(len); i++)
    if (t[i] != 0) return -1;
  return 0;
}

// The character at depth d of the suffix at pos, -1 beyond the end.
inline int char_at(const DatabaseRec* db, uint64_t pos, uint64_t d) {
  return pos + d < db->TotChars ? text_of(db)[pos + d] : -1;
}

bool amino(int c) { return c >= 0 && ChartoPos[c] >= 0; }

// A pair is left-maximal when the characters before the two suffixes differ,
// or the one before the first is no amino-acid letter (the ">" of "<SEQ>").
bool left_maximal(const DatabaseRec* db, uint64_t a, uint64_t b) {
  int before = a > 0 ? text_of(db)[a - 1] : -1;
  if (!amino(before)) return true;
  return b == 0 || text_of(db)[b - 1] != before;
}

struct Common {
  uint64_t length;
  bool together;  // both reached a "<" there: the repeat runs to the end of both sequences
};

// The common beginning of the suffixes at a and b (a the earlier in the
// index), up to the first difference or a "<" reached by both.
Common common_beginning(const DatabaseRec* db, uint64_t a, uint64_t b) {
  const uint8_t* t = text_of(db);
  uint64_t n = db->TotChars, q = 0;
  constexpr uint64_t kAngles = 0x3C3C3C3C3C3C3C3CULL;
  while (a + q + 8 <= n && b + q + 8 <= n) {
    uint64_t x, y;
    std::memcpy(&x, t + a + q, 8);
    std::memcpy(&y, t + b + q, 8);
    uint64_t angle = x ^ kAngles;
    bool has_angle = ((angle - 0x0101010101010101ULL) & ~angle & 0x8080808080808080ULL) != 0;
    if (x != y || has_angle) break;
    q += 8;
  }
  for (;; q++) {
    int ca = char_at(db, a, q), cb = char_at(db, b, q);
    if (ca != cb) {
      if (ca > cb) kernel::userror("Pat index out of order");
      return {q, false};
    }
    if (ca == '<' || ca < 0) return {q, ca == '<'};
  }
}

}  // namespace

PatRange SearchPepDFR(const DatabaseRec* db, const char* t, long len) {
  auto c = [&](long j) { return compare_prefix(db, PatAt(db, static_cast<uint64_t>(j)), t, len); };
  long lo = -1, hi = static_cast<long>(db->TotAA), hit = -1;
  while (hi - lo > 1) {
    long j = lo + (hi - lo) / 2;
    int r = c(j);
    if (r < 0) lo = j;
    else if (r > 0) hi = j;
    else {
      hit = j;
      break;
    }
  }
  if (hit < 0) return {hi, hi - 1};
  long a = lo, b = hit;
  while (b - a > 1) {
    long m = a + (b - a) / 2;
    if (c(m) < 0) a = m;
    else b = m;
  }
  long first = b;
  a = hit;
  b = hi;
  while (b - a > 1) {
    long m = a + (b - a) / 2;
    if (c(m) > 0) b = m;
    else a = m;
  }
  return {first, a};
}

bool LongestRepeat(const DatabaseRec* db, Repeat* best, PollFn poll) {
  bool found = false;
  for (uint64_t i = 1; i < db->TotAA; i++) {
    if (poll != nullptr && (i & 0xFFFF) == 0) poll();
    uint64_t a = PatAt(db, i - 1), b = PatAt(db, i);
    if (!left_maximal(db, a, b)) continue;
    Common c = common_beginning(db, a, b);
    if (!found || c.length > best->length) *best = {a, b, c.length};
    found = true;
  }
  return found;
}

std::vector<Repeat> RepeatsOfLength(const DatabaseRec* db, long len, long bonus, PollFn poll) {
  std::vector<Repeat> out;
  for (uint64_t i = 1; i < db->TotAA; i++) {
    if (poll != nullptr) poll();
    uint64_t b = PatAt(db, i);
    for (uint64_t j = i; j-- > 0;) {
      uint64_t a = PatAt(db, j);
      if (!left_maximal(db, a, b)) continue;
      Common c = common_beginning(db, a, b);
      long scored = static_cast<long>(std::min<uint64_t>(c.length, 1ULL << 62));
      if (c.together && __builtin_add_overflow(scored, bonus, &scored)) scored = bonus > 0 ? LONG_MAX : LONG_MIN;
      if (scored < len) break;
      out.push_back({a, b, c.length});
    }
  }
  return out;
}

// ---- the most frequent substrings ---------------------------------------------------

namespace {

// Ranges kept by their count: the root is the range with the fewest
// occurrences (the greatest key from - to).
class MFheap {
 public:
  explicit MFheap(long capacity) : capacity_(capacity) { heap_.push_back({0, 0}); }
  long size() const { return static_cast<long>(heap_.size()) - 1; }
  const GramRange& root() const { return heap_[1]; }

  void offer(long from, long to) {
    if (size() < capacity_) {
      insert(from, to);
    } else if (capacity_ > 0 && to - from > root().to - root().from) {
      heap_[1] = {from, to};
      siftdown(1);
    }
  }

  GramRange take_root() {
    if (size() == 0) kernel::notimpl("extracting from an empty Heap");
    GramRange r = heap_[1];
    heap_[1] = heap_.back();
    heap_.pop_back();
    if (size() > 0) siftdown(1);
    return r;
  }

 private:
  static long key(const GramRange& r) { return r.from - r.to; }

  void insert(long from, long to) {
    heap_.push_back({from, to});
    for (size_t i = heap_.size() - 1; i > 1 && key(heap_[i / 2]) < key(heap_[i]); i /= 2) std::swap(heap_[i], heap_[i / 2]);
  }

  void siftdown(size_t i) {
    size_t n = heap_.size() - 1;
    for (;;) {
      size_t c = 2 * i;
      if (c > n) return;
      if (c + 1 <= n && key(heap_[c + 1]) > key(heap_[c])) c++;
      if (key(heap_[c]) <= key(heap_[i])) return;
      std::swap(heap_[c], heap_[i]);
      i = c;
    }
  }

  long capacity_;
  std::vector<GramRange> heap_;  // positions 1..size
};

// The length of the common beginning of the suffixes at index positions a
// and b (to the first difference or the end of the text).
uint64_t chars_coincide(const DatabaseRec* db, long a, long b) {
  uint64_t lcp;
  CompareSuffixes(text_of(db), db->TotChars, PatAt(db, static_cast<uint64_t>(a)), PatAt(db, static_cast<uint64_t>(b)),
                  0, &lcp);
  return lcp;
}

// The last position of [i, b] whose suffix has character c at depth d (the
// characters at depth d do not decrease over the range).
long group_end(const DatabaseRec* db, long i, long b, uint64_t d, int c) {
  long lo = i, hi = b + 1;
  while (hi - lo > 1) {
    long m = lo + (hi - lo) / 2;
    if (char_at(db, PatAt(db, static_cast<uint64_t>(m)), d) == c) lo = m;
    else hi = m;
  }
  return lo;
}

// Offers the index ranges whose suffixes share k amino-acid letters and
// nothing longer in common to the heap, in index order.
void install_in_heap(const DatabaseRec* db, long k, MFheap& heap, PollFn poll) {
  struct Range {
    long a, b;
  };
  std::vector<Range> todo{{0, static_cast<long>(db->TotAA) - 1}};
  std::vector<Range> groups;
  while (!todo.empty()) {
    Range r = todo.back();
    todo.pop_back();
    if (r.a >= r.b) continue;
    if (poll != nullptr) poll();
    uint64_t cc = chars_coincide(db, r.a, r.b);
    if (cc >= static_cast<uint64_t>(k)) {
      uint64_t start = PatAt(db, static_cast<uint64_t>(r.a));
      bool letters = true;
      for (long q = 0; q < k && letters; q++) letters = amino(char_at(db, start, static_cast<uint64_t>(q)));
      if (letters) heap.offer(r.a, r.b);
      continue;
    }
    groups.clear();
    for (long i = r.a; i <= r.b;) {
      int c = char_at(db, PatAt(db, static_cast<uint64_t>(i)), cc);
      long e = group_end(db, i, r.b, cc, c);
      if (c >= 0) groups.push_back({i, e});
      i = e + 1;
    }
    todo.insert(todo.end(), groups.rbegin(), groups.rend());
  }
}

}  // namespace

std::vector<GramRange> MostFrequentGrams(const DatabaseRec* db, long n, long k, PollFn poll) {
  MFheap heap(n);
  if (n > 0 && db->TotAA > 0) install_in_heap(db, k, heap, poll);
  std::vector<GramRange> out;
  while (heap.size() > 0) out.push_back(heap.take_root());
  return out;
}

long compute_maxk(const DatabaseRec* db, long from, long to, long l, long cy) {
  long count = to - from + 1;
  if (l <= 1 || cy <= 1) return count;
  const char* s = db->string + PatAt(db, static_cast<uint64_t>(from));
  long p = 1, limit = std::min(l, cy);
  while (p < limit && std::memcmp(s, s + p, static_cast<size_t>(l - p)) != 0) p++;
  if (p >= limit) return count;
  long H = p * ((l - 1) / p + 1);
  // An occurrence at o counts when the p-periodic stretch from o, of length
  // F, has (F - l) mod H < p. Occurrences in text order share the end of their
  // stretch while they lie within it, so each stretch is measured once.
  std::vector<uint64_t> at;
  at.reserve(static_cast<size_t>(count));
  for (long i = from; i <= to; i++) at.push_back(PatAt(db, static_cast<uint64_t>(i)));
  std::sort(at.begin(), at.end());
  const uint8_t* t = text_of(db);
  uint64_t n = db->TotChars, up = static_cast<uint64_t>(p), stretch_end = 0;
  long kept = 0;
  for (uint64_t o : at) {
    if (o + up > stretch_end) {
      stretch_end = o + up;
      while (stretch_end < n && t[stretch_end] == t[stretch_end - up]) stretch_end++;
    }
    uint64_t F = stretch_end - o;
    if ((F - static_cast<uint64_t>(l)) % static_cast<uint64_t>(H) < up) kept++;
  }
  return kept;
}

}  // namespace seq
