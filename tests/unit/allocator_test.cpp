// The allocator's behaviour from an empty store: areas, batches, size groups.
#include <gtest/gtest.h>

#include "kernel/store.h"

using namespace kernel;

namespace {

// Follows the first word of each block as the link to the next one, so a null head counts 0.
long list_count(ALGEB head) {
  long n = 0;
  for (ALGEB p = head; p != nullptr; p = A(p[0])) n++;
  return n;
}

// Resetting both before and after each test keeps one test's areas and free lists from reaching
// the next.
class EmptyStore : public ::testing::Test {
 protected:
  void SetUp() override { ResetStoreForTests(); }
  void TearDown() override { ResetStoreForTests(); }
};

// The block handed out starts two words into the first area, after the area's two-word prefix, and
// 129 more pieces of 3 are filed at once.
TEST_F(EmptyStore, SmallRequestPreCutsABatchOf129Pieces) {
  ALGEB p = get_space(3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(list_count(freelist[3]), 129);
  EXPECT_EQ(totalmem, CHUNK);
  EXPECT_EQ(p, allstorage + 2);
}

// Worked numbers: the 100000-word area, less its 2-word prefix and the 20 words taken, leaves
// 99978 words, filed as one block at p + 20 in the last group.
TEST_F(EmptyStore, MediumRequestFilesTheRestInTheLastGroup) {
  ALGEB p = get_space(20);
  EXPECT_EQ(p, allstorage + 2);
  EXPECT_EQ(totalmem, 100000);
  ALGEB rest = freelist[57];
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest, p + 20);
  EXPECT_EQ(rest[1], 99978);
  EXPECT_EQ(list_count(freelist[20]), 0);
}

// 40002 is the 40000 words asked for plus the two-word prefix, so nothing is left over to file.
TEST_F(EmptyStore, LargeRequestTakesAnAreaOfItsOwnSize) {
  ALGEB p = get_space(40000);
  EXPECT_EQ(totalmem, 40002);
  EXPECT_EQ(allstorage[1], 40002);
  EXPECT_EQ(p, allstorage + 2);
  for (int g = 26; g < NFREELISTS; g++) EXPECT_EQ(freelist[g], nullptr) << "group " << g;
}

TEST_F(EmptyStore, LoneLargerBlockIsSplitForASmallRequest) {
  ALGEB block = get_space(4);
  std::fill(std::begin(freelist), std::end(freelist), nullptr);
  release(block, 4);
  ALGEB p = get_space(2);
  EXPECT_EQ(p, block);
  EXPECT_EQ(freelist[2], block + 2);
  EXPECT_EQ(freelist[4], nullptr);
}

// 80004 is two areas of 40002 words each, now read as one area that starts at the first.
TEST_F(EmptyStore, AdjacentAreasMergeIntoOne) {
  get_space(40000);
  ALGEB first = allstorage;
  get_space(40000);
  EXPECT_EQ(allstorage, first);
  EXPECT_EQ(allstorage[1], 80004);  // the second area is one free block, prefix and all
  EXPECT_EQ(historage, first + 80004);
  EXPECT_EQ(lostorage, first);
}

// Group nodes keep the shortest length first and reach longer lengths through word 2; a block of
// an equal length hangs off word 0.
TEST_F(EmptyStore, GroupsKeepLengthsSortedAndChainEqualOnes) {
  ALGEB a = get_space(40000);
  release(a + 100, 300);
  release(a + 500, 280);
  release(a + 1000, 300);
  int g = storgrp(300);
  ASSERT_EQ(g, storgrp(280));
  ALGEB node = freelist[g];
  EXPECT_EQ(node[1], 280);
  ALGEB next = A(node[2]);
  EXPECT_EQ(next, a + 100);
  EXPECT_EQ(A(next[0]), a + 1000);  // the second block of equal length joins the chain
  EXPECT_EQ(get_space(290), a + 1000);  // a chained block is taken before its node
}

// Lengths 26 to 31 share group 26, and every length from 86527 up lands in group 57.
TEST(StorGrp, BoundsOfTheGroups) {
  struct Case { long len; int group; } cases[] = {
      {26, 26}, {31, 26}, {32, 27}, {86526, 56}, {86527, 57}, {1000000, 57}};
  for (auto c : cases) EXPECT_EQ(storgrp(c.len), c.group) << c.len;
}

}  // namespace
