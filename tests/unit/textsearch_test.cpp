// Exact search, tag contents and approximate search, against plain
// references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "kernel/text.h"
#include "kernel_env.h"
#include "seq/textsearch.h"

using namespace seq;
using testenv::error_of;

namespace {

// This is the reference exact search. An empty pattern is found at 0. Folding adds 32 only to A to
// Z, so bytes of 128 and more never fold, as the table's last case needs.
long find_plain(const std::string& pat, const std::string& text, bool fold) {
  if (pat.empty()) return 0;
  auto eq = [fold](char a, char b) {
    auto f = [fold](char c) { return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return f(a) == f(b);
  };
  auto it = std::search(text.begin(), text.end(), pat.begin(), pat.end(), eq);
  return it == text.end() ? -1 : it - text.begin();
}

long case_search(const std::string& p, const std::string& t) {
  return CaseSearchString(p.data(), static_cast<long>(p.size()), t.data(), static_cast<long>(t.size()));
}
// SearchString is the folding search: "acgt" is found in "xxACGT" at 2.
long fold_search(const std::string& p, const std::string& t) {
  return SearchString(p.data(), static_cast<long>(p.size()), t.data(), static_cast<long>(t.size()));
}

// The approximate search as plainly as it can be said: the first end of a
// match with at most k errors over a full dynamic-programming table, then
// the smallest start of a match ending there within 2m characters.
bool letters_match(unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b) && (a == b || std::isalpha(a)); }

// One row per text character: v[j] is the fewest errors for p[0..j] ending at t[i]. The diagonal
// from 0 at j = 0 lets a match start anywhere. Without indels only the diagonal counts, and INF
// keeps prefixes that began before the text unreachable.
long plain_approx(const std::string& p, const std::string& t, int k, bool indels) {
  long m = static_cast<long>(p.size()), n = static_cast<long>(t.size());
  // INF stays far above any error count the tests allow, so a blocked cell never passes the k
  // test.
  const long INF = 1 << 20;
  std::vector<long> v(m), w(m);
  for (long j = 0; j < m; j++) v[j] = indels ? j + 1 : INF;
  long end = -1;
  // The loop stops at the first text position where the whole pattern is within k errors; that
  // position is the match's end.
  for (long i = 0; i < n && end < 0; i++) {
    for (long j = 0; j < m; j++) {
      long diag = (j == 0 ? 0 : v[j - 1]) + !letters_match(p[j], t[i]);
      w[j] = indels ? std::min({diag, v[j] + 1, j == 0 ? 1 : w[j - 1] + 1}) : diag;
    }
    v.swap(w);
    if (v[m - 1] <= k) end = i;
  }
  if (end < 0) return -1;
  // Without indels a match spans exactly m characters. In "xxACGA", "acgt" ends at 5 with one
  // error, so it starts at 5 - 4 + 1 = 2.
  if (!indels) return end - m + 1;
  long best = -1;
  // q walks down from the end for at most 2m characters, and each passing q overwrites best.
  // Example: "ACGT" against "ACT" with k = 1 ends at 2, and q = 0 passes, so the result is 0.
  for (long q = end; q >= 0 && end - q < 2 * m; q--) {
    // a match of the whole pattern exactly spanning t[q..end]?
    std::vector<long> d(m + 1);
    for (long j = 0; j <= m; j++) d[j] = j;
    for (long i = q; i <= end; i++) {
      std::vector<long> e(m + 1);
      // e[0] is the cost of deleting every text character from t[q] through t[i] against the empty
      // pattern prefix.
      e[0] = i - q + 1;
      for (long j = 1; j <= m; j++)
        e[j] = std::min({d[j - 1] + !letters_match(p[j - 1], t[i]), d[j] + 1, e[j - 1] + 1});
      d.swap(e);
    }
    if (d[m] <= k) best = q;
  }
  return best;
}

// The identity passed for caching defaults to the text's own data pointer. The CacheKnowsItsTexts
// test passes another text's pointer to share an entry.
long approx(const std::string& p, const std::string& t, long k, bool indels, const void* id = nullptr) {
  return ApproxSearchString(p.data(), static_cast<long>(p.size()), t.data(), static_cast<long>(t.size()),
                            id != nullptr ? id : t.data(), k, indels, nullptr);
}

std::string random_text(std::mt19937& rng, size_t n, const std::string& alphabet) {
  std::string s(n, ' ');
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

}  // namespace

// An empty pattern is found at 0, and a pattern longer than the text is never found.
TEST(ExactSearch, Table) {
  EXPECT_EQ(case_search("", "abc"), 0);
  EXPECT_EQ(case_search("abcd", "abc"), -1);
  EXPECT_EQ(fold_search("acgt", "xxACGT"), 2);
  EXPECT_EQ(case_search("acgt", "xxACGT"), -1);
  EXPECT_EQ(fold_search("Z", "az"), 1);
  EXPECT_EQ(fold_search("z", "aZ"), 1);
  EXPECT_EQ(case_search("\xc1", "A\xc1"), 1);  // bytes of 128 and more, sharing a skip slot with A
  EXPECT_EQ(case_search("A\xc1", "\xc1\xc1" "A\xc1"), 2);
  EXPECT_EQ(fold_search("\xe1", "\xc1"), -1);  // only A to Z fold
}

// The alphabet mixes both cases, the high bytes 0xC1 and 0xE1, and 0x01. Texts have 0 to 59
// characters and patterns 0 to 4, including empty ones.
TEST(ExactSearch, RandomAgainstPlain) {
  std::mt19937 rng(3);
  const std::string alphabet = std::string("aAbB\xc1\xe1\x01", 7);
  for (int i = 0; i < 3000; i++) {
    std::string t = random_text(rng, rng() % 60, alphabet), p = random_text(rng, rng() % 5, alphabet);
    ASSERT_EQ(case_search(p, t), find_plain(p, t, false)) << p << " in " << t;
    ASSERT_EQ(fold_search(p, t), find_plain(p, t, true)) << p << " in " << t;
  }
}

// Contents lie between <TAG> and </TAG>, and an empty element gives length 0. OS has no closing
// tag of its own, and DE is absent, so both give false.
TEST(TagSearch, Contents) {
  long start, len;
  std::string t = "<E><ID>P12345</ID><X></X><AC>Q</AC><OS>x</E>";
  ASSERT_TRUE(FindTagContents("ID", 2, t.data(), static_cast<long>(t.size()), &start, &len));
  EXPECT_EQ(t.substr(start, len), "P12345");
  ASSERT_TRUE(FindTagContents("X", 1, t.data(), static_cast<long>(t.size()), &start, &len));
  EXPECT_EQ(len, 0);
  ASSERT_TRUE(FindTagContents("AC", 2, t.data(), static_cast<long>(t.size()), &start, &len));
  EXPECT_EQ(t.substr(start, len), "Q");
  EXPECT_FALSE(FindTagContents("OS", 2, t.data(), static_cast<long>(t.size()), &start, &len));
  EXPECT_FALSE(FindTagContents("DE", 2, t.data(), static_cast<long>(t.size()), &start, &len));
  // 251 characters fail even against only ten text characters, so the length is refused before any
  // search; 250 still works.
  std::string long_tag(251, 'T');
  EXPECT_EQ(error_of([&] { FindTagContents(long_tag.data(), 251, t.data(), 10, &start, &len); }),
            "SGML tag too long to search");
  std::string ok_tag(250, 'T');
  std::string tagged = "<" + ok_tag + ">v</" + ok_tag + ">";
  ASSERT_TRUE(FindTagContents(ok_tag.data(), 250, tagged.data(), static_cast<long>(tagged.size()), &start, &len));
  EXPECT_EQ(tagged.substr(start, len), "v");
}

// Clearing the cache first keeps earlier tests' entries from answering. "ACT" matches "ACGT" with
// one deletion only when indels are allowed. k of m or more matches anything at 0.
TEST(ApproxSearch, Table) {
  ClearApproxCache();
  EXPECT_EQ(approx("ACGT", "AAGT", 1, true), 0);
  EXPECT_EQ(approx("ACGT", "AAGT", 1, false), 0);
  EXPECT_EQ(approx("ACGT", "ACT", 1, true), 0);
  EXPECT_EQ(approx("ACGT", "ACT", 1, false), -1);
  EXPECT_EQ(approx("ACGT", "xx", 4, true), 0);       // k >= m
  EXPECT_EQ(approx("ACGTACGT", "ACG", 2, true), -1);  // n < m - k
  EXPECT_EQ(approx("acgt", "xxACGA", 1, false), 2);
  // k = 0 is refused. With m = 300, k = 255 is too many errors, and m = 1000 is too long even with
  // k = 2.
  EXPECT_EQ(error_of([] { approx("ACGT", "ACGT", 0, true); }), "maximum number of errors should be positive");
  EXPECT_EQ(error_of([] { approx(std::string(300, 'A'), std::string(300, 'A'), 255, true); }),
            "number of allowed errors is too large");
  EXPECT_EQ(error_of([] { approx(std::string(1000, 'A'), std::string(1000, 'A'), 2, true); }), "pattern too long");
}

// Each shape sets the alphabet, pattern length and text length, with m up to 200. k runs from 1 to
// the smaller of m - 1 and 6, and indels alternate.
TEST(ApproxSearch, RandomAgainstPlainWithAndWithoutCache) {
  std::mt19937 rng(5);
  struct Shape {
    std::string alphabet;
    size_t m, n;
  } shapes[] = {{"ACGT", 6, 300}, {"ACgt", 12, 2000}, {"ACDEFGHIKLMNPQRSTVWY", 20, 3000},
                {"AB", 40, 3000}, {"ACGT", 200, 5000}};
  for (const Shape& s : shapes) {
    std::vector<std::string> texts;
    for (int i = 0; i < 4; i++) texts.push_back(random_text(rng, s.n, s.alphabet));
    for (int q = 0; q < 40; q++) {
      const std::string& t = texts[rng() % texts.size()];
      std::string p = random_text(rng, s.m, s.alphabet);
      // Every third pattern is cut from the text itself, so some match is sure to exist. Every
      // shape has n above m, so the modulus is positive.
      if (q % 3 == 0) p = t.substr(rng() % (t.size() - s.m), s.m);  // a match somewhere
      int k = 1 + static_cast<int>(rng() % std::min<size_t>(s.m - 1, 6));
      bool indels = q % 2 == 0;
      long want = plain_approx(p, t, k, indels);
      // Called with 0 and nullptr for the last two arguments, this gives the result with which the
      // cached approx calls must agree.
      ASSERT_EQ(ApproxSearch(p.data(), static_cast<long>(p.size()), t.data(), static_cast<long>(t.size()), k,
                             indels, 0, nullptr),
                want)
          << p << " k=" << k << " indels=" << indels;
      ASSERT_EQ(approx(p, t, k, indels), want) << p << " k=" << k;
      ASSERT_EQ(approx(p, t, k, indels), want) << "again from the cache";
      if (k > 1) {
        // An answer for k - 1 asked after k must not be taken from the entry stored for the larger
        // k.
        ASSERT_EQ(approx(p, t, k - 1, indels), plain_approx(p, t, k - 1, indels)) << "from a larger k";
      }
    }
  }
}

TEST(ApproxSearch, CacheKnowsItsTexts) {
  ClearApproxCache();
  std::string t = "xxxxACGTxxxx";
  EXPECT_EQ(approx("ACGT", t, 1, false), 4);
  // The folded pattern maps to the same cache entry and gives the same result.
  EXPECT_EQ(approx("acgt", t, 1, false), 4);  // the same entry
  // Same identity, other contents: only the length protects the entry.
  std::string shorter = "ACGT";
  EXPECT_EQ(approx("ACGT", shorter, 1, false, t.data()), 0);
  // An in-place write empties the cache.
  t[4] = 'x';
  t[0] = 'A', t[1] = 'C', t[2] = 'G', t[3] = 'T';
  EXPECT_EQ(approx("ACGT", t, 1, false), 4) << "stale without the write count";
  // Bumping TextWrites is what makes the next call drop the stale entry and find the new match at
  // 0.
  kernel::TextWrites++;
  EXPECT_EQ(approx("ACGT", t, 1, false), 0);
}
