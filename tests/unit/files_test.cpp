// File services: sizes of plain and compressed files (never through a
// shell), whole-file reads, lock files.
#include <unistd.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "kernel/files.h"
#include "kernel/session.h"
#include "kernel_env.h"
#include "program_env.h"

using namespace kernel;
using testenv::error_of;
using testenv::TempDir;

namespace {

// The bytes of content in the .Z format of compress(1): LZW codes of 9 bits
// with block mode. Only contents that need fewer than 256 codes fit 9 bits,
// which the fixture below respects.
std::string lzw_compress(const std::string& content) {
  std::string out = "\x1f\x9d\x90";  // magic, block mode with 16 bits at most
  std::map<std::pair<int, unsigned char>, int> table;
  int next = 257;
  uint32_t bits = 0;
  int nbits = 0;
  auto emit = [&](int code) {
    EXPECT_LT(code, 512);
    bits |= static_cast<uint32_t>(code) << nbits;
    for (nbits += 9; nbits >= 8; nbits -= 8, bits >>= 8) out += static_cast<char>(bits & 0xff);
  };
  int prefix = static_cast<unsigned char>(content[0]);
  for (size_t i = 1; i < content.size(); i++) {
    unsigned char c = static_cast<unsigned char>(content[i]);
    auto it = table.find({prefix, c});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    emit(prefix);
    table[{prefix, c}] = next++;
    prefix = c;
  }
  emit(prefix);
  if (nbits > 0) out += static_cast<char>(bits & 0xff);
  return out;
}

class FileSizes : public ::testing::Test {
 protected:
  TempDir dir;
  // Sizes of the name in the directory, run from inside it, so that a name
  // reaching a shell would act here. The folder is restored on every way
  // out, an error of FileSize's included, so later tests of the program run
  // where they started.
  uint64_t size_of(const std::string& name) {
    struct BackToFolder {
      std::string cwd = std::filesystem::current_path();
      ~BackToFolder() { EXPECT_EQ(chdir(cwd.c_str()), 0); }
    } back;
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
    return FileSize(name.c_str());
  }
};

TEST_F(FileSizes, PlainAndCompressedByTheirNames) {
  const std::string text(100000, 'x');
  const std::string run(31375, 'a');  // 250 LZW codes of 9 bits
  dir.write("plain.txt", "12345");
  dir.write_gzipped("big.gz", text);
  dir.write_gzipped("ab.gz", "hello\n");
  dir.write(".gz", "four");  // three characters: a plain file
  dir.write("old.Z", lzw_compress(run));
  dir.write_gzipped("x;touch pwned.gz", text + text);
  std::set<std::string> before = dir.entries();
  struct Case {
    const char* name;
    uint64_t size;
  } cases[] = {{"plain.txt", 5},   {"missing.txt", 0}, {"big.gz", 100000},        {"ab.gz", 6},
               {".gz", 4},         {"old.Z", 31375},   {"x;touch pwned.gz", 200000}};
  for (const Case& c : cases) EXPECT_EQ(size_of(c.name), c.size) << c.name;
  EXPECT_EQ(dir.entries(), before);
}

TEST_F(FileSizes, CompressedFilesThatCannotBeCounted) {
  dir.write("broken.gz", "this is not gzip data at all");
  EXPECT_EQ(error_of([&] { size_of("missing.gz"); }), "cannot determine length of file");
  EXPECT_EQ(error_of([&] { size_of("missing.Z"); }), "cannot determine length of file");
  EXPECT_EQ(error_of([&] { size_of("broken.gz"); }), "cannot determine length of file");
  std::string path = getenv("PATH");
  setenv("PATH", dir.path().c_str(), 1);  // no gzip to be found
  dir.write("a.gz", "");
  dir.write("a.Z", "");
  EXPECT_EQ(error_of([&] { size_of("a.gz"); }), "cannot gzip to find length of file");
  EXPECT_EQ(error_of([&] { size_of("a.Z"); }), "cannot zcat to find length of file");
  setenv("PATH", path.c_str(), 1);
}

TEST_F(FileSizes, StatusOfTheFileAfterACount) {
  dir.write_gzipped("s.gz", std::string(5000, 'q'));
  EXPECT_EQ(size_of("s.gz"), 5000u);
  EXPECT_LT(FileSize_buf.st_size, 5000);  // the compressed file's own status
  EXPECT_TRUE(FileStat(dir.file("s.gz").c_str()));
  EXPECT_FALSE(FileStat(dir.file("none").c_str()));
}

TEST(ReadFile, ReadsExactlyOrFails) {
  TempDir dir;
  dir.write("f", std::string("ab\0cd", 5));
  char buf[8] = {};
  ReadFile(dir.file("f").c_str(), buf, 5);
  EXPECT_EQ(std::string(buf, 5), std::string("ab\0cd", 5));
  EXPECT_EQ(error_of([&] { ReadFile(dir.file("f").c_str(), buf, 6); }),
            "Could not read the right number of characters");
  EXPECT_EQ(error_of([&] { ReadFile(dir.path().c_str(), buf, 4096); }),
            "Could not read the right number of characters");
  EXPECT_EQ(error_of([&] { ReadFile(dir.file("none").c_str(), buf, 1); }), "Unable to open input file");
}

// Files whose status gives no size are read to their end, up to a limit.
TEST(ReadToEnd, FilesThatReportNoSize) {
  TempDir dir;
  dir.write("empty", "");
  dir.write("f", "abc");
  EXPECT_TRUE(SizeUnreported("/proc/self/status"));
  EXPECT_TRUE(SizeUnreported(dir.file("empty").c_str()));
  EXPECT_FALSE(SizeUnreported(dir.file("f").c_str()));
  EXPECT_FALSE(SizeUnreported(dir.path().c_str()));
  EXPECT_FALSE(SizeUnreported(dir.file("none").c_str()));

  EXPECT_EQ(ReadToEnd("/proc/self/status", 1 << 20).rfind("Name:", 0), 0u);
  EXPECT_EQ(ReadToEnd(dir.file("empty").c_str(), 10), "");
  EXPECT_EQ(ReadToEnd(dir.file("f").c_str(), 3), "abc");
  EXPECT_EQ(error_of([&] { ReadToEnd(dir.file("f").c_str(), 2); }), "file too large to read whole");
  EXPECT_EQ(error_of([] { ReadToEnd("/dev/zero", 200000); }), "file too large to read whole");
  EXPECT_EQ(error_of([&] { ReadToEnd(dir.file("none").c_str(), 10); }), "Unable to open input file");
}

TEST(LockFile, OneLineOnceOnly) {
  TempDir dir;
  std::string name = dir.file("run.lock");
  std::string msg = "job 7";
  EXPECT_TRUE(LockFile(name.c_str(), &msg));
  std::ifstream in(name);
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::regex shape("^Pelmar lock: [^,]+, pid=[0-9]+, .{24}(, job 7)?\n$");
  EXPECT_TRUE(std::regex_match(line, shape)) << line;
  EXPECT_EQ(line.find("pid=" + std::to_string(getpid()) + ", "), line.find("pid="));
  EXPECT_NE(line.find(", job 7\n"), std::string::npos);
  EXPECT_FALSE(LockFile(name.c_str(), nullptr));

  std::string bare = dir.file("bare.lock");
  EXPECT_TRUE(LockFile(bare.c_str(), nullptr));
  std::ifstream in2(bare);
  std::getline(in2, line);
  EXPECT_TRUE(std::regex_match(line + "\n", shape)) << line;
  EXPECT_EQ(line.find(", job"), std::string::npos);

  std::string long_msg(401, 'm');
  EXPECT_EQ(error_of([&] { LockFile(dir.file("l.lock").c_str(), &long_msg); }), "message too long for LockFile");
  EXPECT_EQ(dir.entries().count("l.lock"), 0u);
  std::string max_msg(400, 'm');
  EXPECT_TRUE(LockFile(dir.file("m.lock").c_str(), &max_msg));
}

TEST(HostAndClocks, Shapes) {
  EXPECT_EQ(date().size(), 24u);
  FILE* p = popen("uname -n", "r");
  char node[256] = {};
  ASSERT_NE(fgets(node, sizeof node, p), nullptr);
  pclose(p);
  std::string want(node);
  want = want.substr(0, want.find_first_of(".\n"));
  EXPECT_EQ(hostname(), want);
  EXPECT_GE(cptime(), 0);
  EXPECT_GE(cptime_all(), cptime());
  EXPECT_GT(rtime(), 1.6e9);
}

}  // namespace
