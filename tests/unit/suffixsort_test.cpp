// The index order: the comparator and both ways of sorting against a plain
// sort of the same offsets by the comparator.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "seq/suffixsort.h"

using namespace seq;
using namespace std::string_literals;

namespace {

// Views the string's characters as unsigned bytes; its size is passed separately, so embedded NULs
// stay part of the text.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

template <class Off>
std::vector<Off> plain_sorted(const std::string& text, std::vector<Off> pos) {
  // The reference order: std::sort with the comparator alone, on a copy of the offsets taken by
  // value.
  std::sort(pos.begin(), pos.end(), [&](Off a, Off b) {
    return CompareSuffixes(bytes(text), text.size(), a, b) < 0;
  });
  return pos;
}

// Every offset, or every offset whose character is an upper-case letter.
template <class Off>
std::vector<Off> offsets(const std::string& text, bool letters_only) {
  std::vector<Off> pos;
  for (size_t i = 0; i < text.size(); i++)
    if (!letters_only || (text[i] >= 'A' && text[i] <= 'Z')) pos.push_back(static_cast<Off>(i));
  return pos;
}

template <class Off>
void expect_all_ways_agree(const std::string& text, bool letters_only) {
  // Each way sorts in place, so each gets its own copy of the same offsets.
  std::vector<Off> want = plain_sorted(text, offsets<Off>(text, letters_only));
  std::vector<Off> a = offsets<Off>(text, letters_only), b = a, c = a;
  // SortByPrefixes may decline and return false, as the long run below shows, so its order is
  // checked only when it reports having sorted.
  if (SortByPrefixes(bytes(text), text.size(), a.data(), a.size(), nullptr)) {
    EXPECT_EQ(a, want) << text;
  }
  SortBySuffixArray(bytes(text), text.size(), b.data(), b.size(), nullptr);
  EXPECT_EQ(b, want) << text;
  strsort(bytes(text), text.size(), c.data(), c.size(), nullptr);
  EXPECT_EQ(c, want) << text;
}

std::string random_text(std::mt19937& rng, size_t n, const std::string& alphabet) {
  std::string s(n, ' ');
  // With a fixed seed, each test builds the same texts on every run.
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

}  // namespace

TEST(SuffixOrder, ComparatorTable) {
  struct Case {
    std::string text;
    uint64_t a, b;
    int sign;
    uint64_t lcp;
  } cases[] = {
      {"ABAB", 0, 2, 1, 2},                    // AB is a prefix of ABAB: it sorts first
      {"AB\0AB"s, 0, 3, 1, 2},                 // a NUL still sorts after the end
      {"ACGTACGTT", 0, 4, -1, 4},              // ACGTACGTT < ACGTT
      {"\xff\x01", 0, 1, 1, 0},                // bytes compare unsigned
      {"AAAAAAAAAAAAAAAAAAAAX", 0, 1, -1, 19},  // word steps, then the difference
      {"ZZ", 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    uint64_t lcp;
    int r = CompareSuffixes(bytes(c.text), c.text.size(), c.a, c.b, 0, &lcp);
    // Folds any magnitude to -1, 0 or 1, since only the sign is fixed; e.g. "ZZ" at offsets 1 and
    // 1 must give 0 with lcp 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.text;
    EXPECT_EQ(lcp, c.lcp) << c.text;
  }
}

TEST(SuffixOrder, RandomTextsAllWaysAgree) {
  std::mt19937 rng(7);
  const std::string alphabets[] = {"A", "AB", "ACGT", "ACDEFGHIKLMNPQRSTVWY<>/", std::string("\0A\xff", 3)};
  for (const std::string& alphabet : alphabets) {
    for (size_t n : {1, 2, 3, 9, 17, 100, 1000, 40000}) {
      if (n > 1000 && alphabet.size() < 4) continue;  // the plain sort is quadratic on them
      std::string text = random_text(rng, n, alphabet);
      expect_all_ways_agree<uint32_t>(text, false);
      // Covers both offset widths, with every offset and with the letters-only subset.
      expect_all_ways_agree<uint64_t>(text, true);
    }
  }
}

TEST(SuffixOrder, RepeatsTakeTheSuffixArray) {
  std::string run(200000, 'A');
  std::vector<uint32_t> pos = offsets<uint32_t>(run, false);
  // A 200000-letter run of one character is where SortByPrefixes declines.
  EXPECT_FALSE(SortByPrefixes(bytes(run), run.size(), pos.data(), pos.size(), nullptr));
  strsort(bytes(run), run.size(), pos.data(), pos.size(), nullptr);
  // In a one-letter run a shorter suffix is a prefix of every longer one and sorts first, so
  // offsets come out descending: pos[0] is 199999.
  for (size_t i = 0; i < pos.size(); i++) ASSERT_EQ(pos[i], run.size() - 1 - i);

  std::string entry = "<E><SEQ>MKVLAAGIVALLLAAGCSS</SEQ></E>\n", copies;
  for (int i = 0; i < 300; i++) copies += entry;
  expect_all_ways_agree<uint32_t>(copies, true);
}

TEST(SuffixOrder, TaggedSequencesAllWaysAgree) {
  std::mt19937 rng(11);
  std::string text = "<DB>\n";
  for (int e = 0; e < 300; e++) {
    std::string seq = random_text(rng, 1 + rng() % 200, "ACDEFGHIKLMNPQRSTVWY");
    // Prepends the first half, so a 10-letter sequence becomes 15 letters with its first 5
    // repeated.
    if (e % 7 == 3) seq = seq.substr(0, seq.size() / 2) + seq;  // some inner repeats
    // IDs cycle through E0 to E49, so identical tagged prefixes recur across entries.
    text += "<E><ID>E" + std::to_string(e % 50) + "</ID><SEQ>" + seq + "</SEQ></E>\n";
  }
  text += "<END>\n";
  expect_all_ways_agree<uint32_t>(text, true);
  expect_all_ways_agree<uint64_t>(text, true);
}

TEST(SuffixOrder, PollIsCalledAndMayAbandon) {
  struct Abandon {};
  std::string run(300000, 'A');
  std::vector<uint32_t> pos = offsets<uint32_t>(run, false);
  // The poll callback's exception must pass out of strsort to the caller.
  EXPECT_THROW(strsort(bytes(run), run.size(), pos.data(), pos.size(), [] { throw Abandon{}; }), Abandon);
}
