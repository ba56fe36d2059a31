// Texts, the owner search, working storage and raw blocks.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "kernel/workstore.h"
#include "kernel_env.h"

using namespace kernel;
using testenv::error_of;

namespace {

// NewText(7) takes five words and NewText(8) six, so the eighth character is where the text spills
// into one more word. In the six-word text, word 5 is the last one, and it points back to the
// text's own head.
TEST(Text, InlineSizes) {
  EXPECT_EQ(LENGTH(NewText(7)), 5);
  EXPECT_EQ(LENGTH(NewText(8)), 6);
  ALGEB t = NewText(8);
  EXPECT_EQ(TEXTLEN(t), 8);
  EXPECT_EQ(A(t[5]), t);  // the back pointer follows the NUL's word
}

// The empty string and one-character strings come back as the shared OneChar entries, not as new
// objects. Two characters give a fresh five-word text.
TEST(Text, CreateStringSharesShortTexts) {
  EXPECT_EQ(CreateString(""), OneChar[0]);
  EXPECT_EQ(TEXTLEN(OneChar[0]), 0);
  EXPECT_EQ(CreateString("a"), OneChar[static_cast<int>('a')]);
  ALGEB ab = CreateString("ab");
  EXPECT_EQ(LENGTH(ab), 5);
  EXPECT_EQ(std::string(TEXTCHARS(ab), 2), "ab");
}

// The cases cover the shared one-character table, both ends of a small text, a view into a long
// text, and a stack address that no text owns, which gives nullptr.
TEST(FindTextHead, OwnersOfEveryKindOfAddress) {
  EXPECT_EQ(FindTextHead(&OneChars['q']), OneChar[static_cast<int>('q')]);

  ALGEB small = CreateString("hello");
  EXPECT_EQ(FindTextHead(TEXTCHARS(small)), small);          // first character word
  EXPECT_EQ(FindTextHead(TEXTCHARS(small) + 5), small);      // just past the last character

  std::string long_text(600, 'x');
  ALGEB big = CreateString(long_text.c_str());
  // The view covers ten characters from offset 30 of the 600-character text. Its owner is the long
  // text, not the view object.
  ALGEB view = NewView(TEXTCHARS(big) + 30, 10);
  EXPECT_EQ(FindTextHead(TEXTCHARS(view)), big);   // by scan, then cached
  EXPECT_EQ(FindTextHead(TEXTCHARS(view) + 1), big);
  EXPECT_EQ(FindTextHead(TEXTCHARS(big) + 300), big);

  int local = 0;
  EXPECT_EQ(FindTextHead(reinterpret_cast<char*>(&local)), nullptr);
}

// The NUL written at position 20 sits inside the 40 characters, after the probed address 12. The
// owner must still be found across it.
TEST(FindTextHead, TextWithAnEmbeddedNul) {
  ALGEB t = NewText(40);
  std::memset(TEXTCHARS(t), 'y', 40);
  TEXTCHARS(t)[20] = '\0';
  EXPECT_EQ(FindTextHead(TEXTCHARS(t) + 12), t);
}

TEST(FindTextHead, MappedFile) {
  char path[] = "/tmp/pelmar_mapXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char content[] = "mapped file content";
  ASSERT_EQ(write(fd, content, sizeof content - 1), static_cast<ssize_t>(sizeof content - 1));
  ALGEB m = NewMapped(fd, sizeof content - 1);
  close(fd);
  unlink(path);
  EXPECT_EQ(std::string(TEXTCHARS(m), TEXTLEN(m)), content);
  ALGEB view = NewView(TEXTCHARS(m) + 7, 4);
  EXPECT_EQ(FindTextHead(TEXTCHARS(view)), m);
  EXPECT_EQ(FindTextHead(TEXTCHARS(m) + TEXTLEN(m)), m);
  // Releases every Mapped slot holding m, so later tests find the slot table as it was.
  for (int i = 0; i < MAXMAPPED; i++)
    if (Mapped[i] == m) UnmapSlot(i);
}

// Installs a DNAFILE object whose string covers the 2000 characters as the ININDB value. It is
// reset to nullptr afterwards so that no other test sees it.
TEST(FindTextHead, DatabaseTextIsFoundFromItsEnd) {
  std::string body(2000, 'A');
  ALGEB text = CreateString(body.c_str());
  ALGEB db = Newl1(33, DNAFILE);
  DB_of(db)->string = TEXTCHARS(text);
  DB_of(db)->TotChars = body.size();
  IniValue(ININDB) = db;
  EXPECT_EQ(FindTextHead(TEXTCHARS(text) + 1500), text);
  IniValue(ININDB) = nullptr;
}

// Counting the non-null Mapped slots before and after shows that the failed call takes no slot.
TEST(NewMapped, FailureIsALanguageErrorAndMapsNothing) {
  int before = 0;
  for (ALGEB m : Mapped) before += m != nullptr;
  EXPECT_EQ(error_of([] { NewMapped(-1, 100); }), "File mapping failed, error 9");
  int after = 0;
  for (ALGEB m : Mapped) after += m != nullptr;
  EXPECT_EQ(after, before);
}

// Reads LENGTH from the word six words before the data pointer, which is where a working-storage
// block keeps its length.
long block_words(void* data) { return LENGTH(static_cast<ALGEB>(data) - 6); }

// The sizes 0, 1 and 8 bytes all give 8 words and 9 bytes give 9. So a block is seven words plus
// one word per started eight data bytes, with at least one data word.
TEST(WorkingStorage, BlockSizes) {
  struct Case { size_t bytes; long words; } cases[] = {{1, 8}, {8, 8}, {9, 9}, {0, 8}};
  for (auto c : cases) EXPECT_EQ(block_words(WorkingStorage(c.bytes)), c.words) << c.bytes;
  // One WSReturn frees all four blocks taken in the loop.
  WSReturn();
  EXPECT_FALSE(WSHeld());
}

// The data is 8-byte aligned. Returning the 8-word block of an 8-byte request lowers cused by
// exactly 7.
TEST(WorkingStorage, ReturnCountsOneEighth) {
  void* p = WorkingStorage(8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  double before = cused;
  WSReturn();
  EXPECT_EQ(before - cused, 7.0);
}

// Two blocks are held when userror raises a language error. The error path frees them, and the
// next block starts with a null word at offset -5.
TEST(WorkingStorage, AnErrorFreesIt) {
  WorkingStorage(100);
  WorkingStorage(10);
  ASSERT_TRUE(WSHeld());
  EXPECT_EQ(error_of([] { userror("boom"); }), "boom");
  EXPECT_FALSE(WSHeld());
  void* fresh = WorkingStorage(16);
  EXPECT_EQ(A(static_cast<ALGEB>(fresh)[-5]), nullptr);  // a new chain
  WSReturn();
}

using WorkingStorageDeathTest = ::testing::Test;

// EXPECT_DEATH matches standard error, hence the dup2. Writing p[2] lands one word past a two-word
// block, and WSReturn detects it and stops the process.
TEST_F(WorkingStorageDeathTest, WordBeyondTheBlock) {
  EXPECT_DEATH(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the report goes to standard output
        long* p = static_cast<long*>(WorkingStorage(16));
        p[2] = 42;
        WSReturn();
      },
      "word beyond \\+1 corrupted to: 42");
}

// p[-1] is the guard word right before the data, and it is checked on return as well.
TEST_F(WorkingStorageDeathTest, GuardBeforeTheData) {
  EXPECT_DEATH(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the report goes to standard output
        long* p = static_cast<long*>(WorkingStorage(16));
        p[-1] = 7;
        WSReturn();
      },
      "header corrupted to: 7");
}

// MALLOC gives zeroed bytes. REALLOC keeps the first ten bytes and zero-fills the rest up to 100.
// The word before the data carries the SYSTEM id.
TEST(RawBlocks, ReallocKeepsBytesAndZeroFills) {
  char* p = static_cast<char*>(MALLOC(10));
  for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], 0);
  std::memcpy(p, "0123456789", 10);
  char* q = static_cast<char*>(REALLOC(p, 100));
  EXPECT_EQ(std::string(q, 10), "0123456789");
  for (int i = 10; i < 100; i++) EXPECT_EQ(q[i], 0) << i;
  EXPECT_EQ(ID(reinterpret_cast<ALGEB>(q) - 1), SYSTEM);
  FREE(q);
}

}  // namespace
