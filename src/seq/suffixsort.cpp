// Suffix sorting of database indices: a prefix sort that handles ordinary
// sequence data quickly, and a linear-time suffix-array construction (SA-IS)
// that takes over when the text is so repetitive that prefixes stop telling
// suffixes apart (long runs of one letter, many identical entries).
#include "suffixsort.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace seq {

namespace {

// The 8 bytes at text[p..p+8) as a big-endian number (so numbers order as the
// bytes do), reading 0 beyond the end.
inline uint64_t key8(const uint8_t* text, uint64_t n, uint64_t p) {
  if (p + 8 <= n) {
    uint64_t v;
    std::memcpy(&v, text + p, 8);
    return __builtin_bswap64(v);
  }
  uint64_t v = 0;
  for (uint64_t i = p; i < p + 8; i++) v = v << 8 | (i < n ? text[i] : 0);
  return v;
}

// The two bytes at text[p..p+2) as a number, reading 0 beyond the end.
inline uint32_t key2(const uint8_t* text, uint64_t n, uint64_t p) {
  uint32_t hi = p < n ? text[p] : 0;
  uint32_t lo = p + 1 < n ? text[p + 1] : 0;
  return hi << 8 | lo;
}

}  // namespace

int CompareSuffixes(const uint8_t* text, uint64_t n, uint64_t a, uint64_t b, uint64_t depth, uint64_t* lcp) {
  uint64_t d = depth;
  if (a == b) {
    if (lcp != nullptr) *lcp = n - a;
    return 0;
  }
  while (a + d + 8 <= n && b + d + 8 <= n) {
    uint64_t x, y;
    std::memcpy(&x, text + a + d, 8);
    std::memcpy(&y, text + b + d, 8);
    if (x != y) {
      d += static_cast<uint64_t>(__builtin_ctzll(x ^ y)) / 8;  // the first differing byte (little-endian words)
      break;
    }
    d += 8;
  }
  for (;; d++) {
    // Where one suffix ends the other reads on in zeros or in characters; in
    // both cases the one that ended sorts first.
    bool a_ended = a + d >= n, b_ended = b + d >= n;
    if (a_ended || b_ended) {
      if (lcp != nullptr) *lcp = d;
      return a_ended ? -1 : 1;
    }
    if (text[a + d] != text[b + d]) {
      if (lcp != nullptr) *lcp = d;
      return text[a + d] < text[b + d] ? -1 : 1;
    }
  }
}

namespace {

// ---- the prefix sort ---------------------------------------------------------------
//
// Groups of offsets that agree in their first `depth` characters are split
// further: large groups by the next two characters (a counting sort in place),
// middle-sized ones by the next eight (a radix sort of cached keys), small ones
// by insertion with the full comparator. Work is counted in characters-loads;
// past the bound, or on a large group that is still together very deep, the
// sort gives up and leaves the text to the suffix array.

constexpr uint64_t kSmallGroup = 16;           // insertion sort up to this size
constexpr uint64_t kRecordGroup = 1u << 16;    // cached-key sort up to this size
constexpr uint64_t kWorkPerOffset = 24;        // the work bound, per offset
constexpr uint64_t kDeepDepth = 1024;          // a group this deep ...
constexpr uint64_t kDeepSize = 64;             // ... and this large means repeats
constexpr uint64_t kPollPeriod = uint64_t{1} << 20;  // work between polls

template <class Off>
struct Rec {
  uint64_t key;
  Off off;
};

// Sorts recs by key: most significant byte first, in place.
template <class Off>
void sort_records(Rec<Off>* a, uint64_t s, int shift) {
  for (;;) {
    if (s < 32) {
      for (uint64_t i = 1; i < s; i++) {
        Rec<Off> r = a[i];
        uint64_t j = i;
        for (; j > 0 && a[j - 1].key > r.key; j--) a[j] = a[j - 1];
        a[j] = r;
      }
      return;
    }
    uint64_t count[256] = {};
    for (uint64_t i = 0; i < s; i++) count[a[i].key >> shift & 255]++;
    int only = -1;
    for (int b = 0; b < 256; b++)
      if (count[b] == s) only = b;
    if (only >= 0) {  // one byte value throughout: nothing to move at this byte
      if (shift == 0) return;
      shift -= 8;
      continue;
    }
    uint64_t head[256], tail[256];
    uint64_t sum = 0;
    for (int b = 0; b < 256; b++) {
      head[b] = sum;
      sum += count[b];
      tail[b] = sum;
    }
    for (int b = 0; b < 256; b++) {
      while (head[b] < tail[b]) {
        Rec<Off> r = a[head[b]];
        int d = static_cast<int>(r.key >> shift & 255);
        while (d != b) {
          std::swap(r, a[head[d]++]);
          d = static_cast<int>(r.key >> shift & 255);
        }
        a[head[b]++] = r;
      }
    }
    if (shift == 0) return;
    uint64_t start = 0;
    for (int b = 0; b < 256; b++) {
      if (count[b] > 1) sort_records(a + start, count[b], shift - 8);
      start += count[b];
    }
    return;
  }
}

template <class Off>
class PrefixSorter {
 public:
  PrefixSorter(const uint8_t* text, uint64_t n, Off* pos, uint64_t m, PollFn poll)
      : text_(text), n_(n), pos_(pos), poll_(poll), budget_(kWorkPerOffset * m + (uint64_t{1} << 20)) {
    groups_.push_back({0, m, 0});
  }

  bool run() {
    while (!groups_.empty()) {
      Group g = groups_.back();
      groups_.pop_back();
      if (work_ > budget_) return false;
      if (work_ >= next_poll_) {
        if (poll_ != nullptr) poll_();
        next_poll_ = work_ + kPollPeriod;
      }
      uint64_t size = g.hi - g.lo;
      if (g.depth >= kDeepDepth && size >= kDeepSize) return false;
      size -= set_aside_ended(g);
      if (size < 2) continue;
      if (size <= kSmallGroup) insertion_sort(g);
      else if (size <= kRecordGroup) sort_by_keys(g);
      else split_by_two(g);
    }
    return true;
  }

 private:
  struct Group {
    uint64_t lo, hi, depth;
  };

  // Offsets whose suffix is no longer than the group's depth sort before the
  // rest (they read zeros from there on), the shorter first. Moves them to
  // the front of g, advances g.lo past them and returns their count.
  uint64_t set_aside_ended(Group& g) {
    if (g.depth == 0) return 0;
    uint64_t k = g.lo;
    for (uint64_t i = g.lo; i < g.hi; i++)
      if (pos_[i] + g.depth >= n_) std::swap(pos_[i], pos_[k++]);
    std::sort(pos_ + g.lo, pos_ + k, [](Off x, Off y) { return x > y; });
    uint64_t ended = k - g.lo;
    g.lo = k;
    return ended;
  }

  void insertion_sort(const Group& g) {
    for (uint64_t i = g.lo + 1; i < g.hi; i++) {
      Off x = pos_[i];
      uint64_t j = i;
      for (; j > g.lo; j--) {
        uint64_t lcp;
        int c = CompareSuffixes(text_, n_, pos_[j - 1], x, g.depth, &lcp);
        work_ += (lcp - g.depth) / 8 + 1;
        if (c <= 0) break;
        pos_[j] = pos_[j - 1];
      }
      pos_[j] = x;
    }
  }

  void sort_by_keys(const Group& g) {
    uint64_t size = g.hi - g.lo;
    records_.resize(size);
    for (uint64_t i = 0; i < size; i++) records_[i] = {key8(text_, n_, pos_[g.lo + i] + g.depth), pos_[g.lo + i]};
    work_ += size;
    sort_records(records_.data(), size, 56);
    for (uint64_t i = 0; i < size; i++) pos_[g.lo + i] = records_[i].off;
    for (uint64_t i = 0; i < size;) {
      uint64_t j = i + 1;
      while (j < size && records_[j].key == records_[i].key) j++;
      if (j - i > 1) groups_.push_back({g.lo + i, g.lo + j, g.depth + 8});
      i = j;
    }
  }

  // A stable counting sort by the two characters at the group's depth. The
  // offsets of a group stay in text order, so the text is read forwards.
  void split_by_two(const Group& g) {
    uint64_t size = g.hi - g.lo;
    Off* p = pos_ + g.lo;
    std::vector<uint64_t> start(65537, 0);
    for (uint64_t i = 0; i < size; i++) start[key2(text_, n_, p[i] + g.depth) + 1]++;
    work_ += size;
    for (uint32_t b = 0; b < 65536; b++) start[b + 1] += start[b];
    spare_.resize(size);
    std::vector<uint64_t> next(start.begin(), start.end() - 1);
    for (uint64_t i = 0; i < size; i++) spare_[next[key2(text_, n_, p[i] + g.depth)]++] = p[i];
    std::copy(spare_.begin(), spare_.end(), p);
    for (uint32_t b = 0; b < 65536; b++)
      if (start[b + 1] - start[b] > 1) groups_.push_back({g.lo + start[b], g.lo + start[b + 1], g.depth + 2});
  }

  const uint8_t* text_;
  uint64_t n_;
  Off* pos_;
  PollFn poll_;
  uint64_t work_ = 0, budget_, next_poll_ = 0;
  std::vector<Group> groups_;
  std::vector<Rec<Off>> records_;
  std::vector<Off> spare_;
};

// ---- the suffix array (SA-IS) ----------------------------------------------------
//
// Induced sorting over a text with a virtual end marker smaller than every
// character: a suffix that is a proper prefix of another sorts first, which
// is the comparator's order. Recursion runs on the reduced text of the
// left-most S-type positions, at most half as long, so it is never deeper than
// the logarithm of n.

template <class Idx>
class SuffixArrayBuilder {
 public:
  static constexpr Idx EMPTY = ~Idx{0};

  template <class Char>
  static void build(const Char* T, Idx* SA, Idx n, Idx K, PollFn poll) {
    if (n == 0) return;
    if (n == 1) {
      SA[0] = 0;
      return;
    }
    SuffixArrayBuilder b(n, poll);
    b.classify(T);
    std::vector<Idx> count(K, 0), bucket(K);
    for (Idx i = 0; i < n; i++) count[T[i]]++;

    std::fill(SA, SA + n, EMPTY);
    bucket_ends(count, bucket);
    for (Idx i = n - 1; i >= 1; i--)
      if (b.lms(i)) SA[--bucket[T[i]]] = i;
    b.induce(T, SA, count, bucket);

    // The LMS substrings are now sorted: name them in that order.
    Idx n1 = 0;
    for (Idx i = 0; i < n; i++)
      if (b.lms(SA[i])) SA[n1++] = SA[i];
    std::fill(SA + n1, SA + n, EMPTY);
    Idx names = 0, prev = EMPTY;
    for (Idx i = 0; i < n1; i++) {
      Idx p = SA[i];
      if (!b.same_lms_substring(T, p, prev)) {
        names++;
        prev = p;
      }
      SA[n1 + p / 2] = names - 1;
    }
    Idx j = n;
    for (Idx i = n; i-- > n1;)
      if (SA[i] != EMPTY) SA[--j] = SA[i];

    // Order the LMS suffixes: directly when the names are distinct, else
    // through the suffix array of the reduced text.
    Idx* reduced = SA + n - n1;
    if (names < n1) {
      build(reduced, SA, n1, names, poll);
    } else {
      for (Idx i = 0; i < n1; i++) SA[reduced[i]] = i;
    }
    j = 0;
    for (Idx i = 1; i < n; i++)
      if (b.lms(i)) reduced[j++] = i;
    for (Idx i = 0; i < n1; i++) SA[i] = reduced[SA[i]];
    std::fill(SA + n1, SA + n, EMPTY);
    bucket_ends(count, bucket);
    for (Idx i = n1; i-- > 0;) {
      Idx p = SA[i];
      SA[i] = EMPTY;
      SA[--bucket[T[p]]] = p;
    }
    b.induce(T, SA, count, bucket);
  }

 private:
  SuffixArrayBuilder(Idx n, PollFn poll) : n_(n), poll_(poll), stype_(static_cast<size_t>(n / 64 + 1), 0) {}

  bool s_type(Idx i) const { return stype_[i / 64] >> (i % 64) & 1; }
  // Left-most S-type: an S-type suffix after an L-type one.
  bool lms(Idx i) const { return i > 0 && i != EMPTY && s_type(i) && !s_type(i - 1); }

  template <class Char>
  void classify(const Char* T) {
    // The last suffix is L-type: it is greater than the empty suffix after it.
    bool next_s = false;
    for (Idx i = n_ - 1; i-- > 0;) {
      bool s = T[i] < T[i + 1] || (T[i] == T[i + 1] && next_s);
      if (s) stype_[i / 64] |= uint64_t{1} << (i % 64);
      next_s = s;
    }
  }

  static void bucket_heads(const std::vector<Idx>& count, std::vector<Idx>& bucket) {
    Idx sum = 0;
    for (size_t k = 0; k < count.size(); k++) {
      bucket[k] = sum;
      sum += count[k];
    }
  }
  static void bucket_ends(const std::vector<Idx>& count, std::vector<Idx>& bucket) {
    Idx sum = 0;
    for (size_t k = 0; k < count.size(); k++) {
      sum += count[k];
      bucket[k] = sum;
    }
  }

  void poll_now_and_then(Idx i) const {
    if (poll_ != nullptr && (i & 0x3FFFFF) == 0) poll_();
  }

  // L-type suffixes from left to right, then S-type ones from right to left.
  template <class Char>
  void induce(const Char* T, Idx* SA, const std::vector<Idx>& count, std::vector<Idx>& bucket) const {
    bucket_heads(count, bucket);
    SA[bucket[T[n_ - 1]]++] = n_ - 1;  // it follows the empty suffix
    for (Idx i = 0; i < n_; i++) {
      poll_now_and_then(i);
      Idx j = SA[i];
      if (j != EMPTY && j > 0 && !s_type(j - 1)) SA[bucket[T[j - 1]]++] = j - 1;
    }
    bucket_ends(count, bucket);
    for (Idx i = n_; i-- > 0;) {
      poll_now_and_then(i);
      Idx j = SA[i];
      if (j != EMPTY && j > 0 && s_type(j - 1)) SA[--bucket[T[j - 1]]] = j - 1;
    }
  }

  // The LMS substrings at a and b (from one LMS position to the next, both
  // included) are equal in characters and types. The one that reaches the end
  // of the text is unique.
  template <class Char>
  bool same_lms_substring(const Char* T, Idx a, Idx b) const {
    if (b == EMPTY) return false;
    for (Idx d = 0;; d++) {
      if (a + d == n_ || b + d == n_) return false;
      if (T[a + d] != T[b + d] || s_type(a + d) != s_type(b + d)) return false;
      if (d > 0 && lms(a + d)) return true;  // equal types, so b + d is LMS too
    }
  }

  Idx n_;
  PollFn poll_;
  std::vector<uint64_t> stype_;
};

template <class Idx, class Off>
void keep_wanted(const uint8_t* text, uint64_t n, Off* pos, uint64_t m, PollFn poll) {
  std::vector<uint64_t> wanted(n / 64 + 1, 0);
  for (uint64_t i = 0; i < m; i++) wanted[pos[i] / 64] |= uint64_t{1} << (pos[i] % 64);
  std::vector<Idx> sa(n);
  SuffixArrayBuilder<Idx>::build(text, sa.data(), static_cast<Idx>(n), Idx{256}, poll);
  uint64_t k = 0;
  for (Idx p : sa)
    if (wanted[p / 64] >> (p % 64) & 1) pos[k++] = static_cast<Off>(p);
}

template <class Off>
void sort_by_suffix_array(const uint8_t* text, uint64_t n, Off* pos, uint64_t m, PollFn poll) {
  if (m < 2) return;
  if (n < 0xFFFFFFFFu) keep_wanted<uint32_t>(text, n, pos, m, poll);
  else keep_wanted<uint64_t>(text, n, pos, m, poll);
}

template <class Off>
void sort_suffixes(const uint8_t* text, uint64_t n, Off* pos, uint64_t m, PollFn poll) {
  if (!PrefixSorter<Off>(text, n, pos, m, poll).run()) sort_by_suffix_array(text, n, pos, m, poll);
}

}  // namespace

bool SortByPrefixes(const uint8_t* text, uint64_t n, uint32_t* pos, uint64_t m, PollFn poll) {
  return PrefixSorter<uint32_t>(text, n, pos, m, poll).run();
}
bool SortByPrefixes(const uint8_t* text, uint64_t n, uint64_t* pos, uint64_t m, PollFn poll) {
  return PrefixSorter<uint64_t>(text, n, pos, m, poll).run();
}
void SortBySuffixArray(const uint8_t* text, uint64_t n, uint32_t* pos, uint64_t m, PollFn poll) {
  sort_by_suffix_array(text, n, pos, m, poll);
}
void SortBySuffixArray(const uint8_t* text, uint64_t n, uint64_t* pos, uint64_t m, PollFn poll) {
  sort_by_suffix_array(text, n, pos, m, poll);
}
void strsort(const uint8_t* text, uint64_t n, uint32_t* pos, uint64_t m, PollFn poll) {
  sort_suffixes(text, n, pos, m, poll);
}
void strsort(const uint8_t* text, uint64_t n, uint64_t* pos, uint64_t m, PollFn poll) {
  sort_suffixes(text, n, pos, m, poll);
}

}  // namespace seq
