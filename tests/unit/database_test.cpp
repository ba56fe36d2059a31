// Loading databases with their side files: the entry map and the index kept
// across loads and processes, rewritten when the database changes, read in
// the other byte order and the wide layout, refused or passed over when
// damaged; and the index of the real fixtures against brute force.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capture_unit.h"
#include "interp_env.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "program_env.h"
#include "seq/database.h"
#include "seq/dbfiles.h"
#include "seq/dbquery.h"
#include "seq/dbscan.h"
#include "seq/records.h"
#include "seq/suffixsort.h"

using namespace kernel;
using testenv::error_of;
using testenv::run;
using testenv::TempDir;

namespace {

const std::string kTiny =
    "<DB>\n<E><ID>SEQ1</ID><AC>P00001;</AC><SEQ>ACGTACGT</SEQ></E>\n"
    "<E><ID>SEQ2</ID><AC>P00002;</AC><SEQ>ACGTT</SEQ></E>\n<END>\n";
const std::vector<uint32_t> kTinyPat = {46, 42, 98, 47, 43, 99, 48, 44, 100, 49, 102, 45, 101};

std::string fixture(const std::string& name) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(seq::ReadWholeFile((std::string(PELMAR_SOURCE_DIR) + "/tests/lang/fixtures/" + name).c_str(), bytes));
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  seq::ReadWholeFile(path.c_str(), bytes);
  return bytes;
}

// Sets a file's modification time to t seconds after the epoch.
void set_mtime(const std::string& path, time_t t) {
  timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class Database : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool loaded = false;  // derived suites share the names
    if (loaded) return;
    loaded = true;
    run("printlevel := 0:");
    run("readfile := proc(f) option builtin; 194 end:");
    run("readfile('" PELMAR_SOURCE_DIR "/lib/builtins'):");
  }
  TempDir dir;
  void SetUp() override { IniValue(ININDB) = nullptr; }
  void TearDown() override {
    IniValue(ININDB) = nullptr;
    seq::mapsize = 12288;
    seq::DbOffset32Limit = seq::OFFSET32_LIMIT;
  }

  // Loads the file afresh (DB forgets the database held before); the error
  // message, or "" when it loaded.
  std::string load(const std::string& name) {
    IniValue(ININDB) = nullptr;
    return error_of([&] { run("ReadDb('" + dir.file(name) + "'):"); });
  }
  const DatabaseRec* db() const { return DB_of(IniValue(ININDB)); }
  std::vector<uint64_t> pat() const {
    std::vector<uint64_t> p;
    for (uint64_t k = 0; k < db()->TotAA; k++) p.push_back(seq::PatAt(db(), k));
    return p;
  }
};

}  // namespace

TEST_F(Database, MapWrittenWithMapsizeZeroAndUsedByANewProcess) {
  dir.write("tiny.db", kTiny);
  run("set(mapsize = 0):");
  ASSERT_EQ(load("tiny.db"), "");
  EXPECT_EQ(file_bytes(dir.file("tiny.db.map")),
            (std::vector<uint8_t>{4, 3, 2, 1, 0x44, 0, 0, 0, 0x0d, 0, 0, 0, 5, 0, 0, 0, 0x3d, 0, 0, 0}));
  testenv::Pelmar p({"-q", "-B", "-l", testenv::lib()}, testenv::ProgramSetup{false, dir.path(), {}});
  p.send("printlevel := 1: ReadDb('tiny.db'); DB[Pat, 1], DB[entry, 2];\n");
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  EXPECT_EQ(p.output(), "DNA file(tiny.db(120), 2 entries, 13 bases)\n46, 61\n");
}

TEST_F(Database, EditsRewriteTheSideFiles) {
  // Each edit stamps the database later than the side files made before it.
  time_t stamp = 1000;
  auto edit = [&](const std::string& text) {
    set_mtime(dir.file("x.db.map"), stamp);
    set_mtime(dir.file("x.db.tree"), stamp);
    dir.write("x.db", text);
    set_mtime(dir.file("x.db"), stamp + 500);
    stamp += 1000;
  };
  dir.write("x.db", kTiny + "<E><ID>SEQ3</ID><SEQ>GGGG</SEQ></E>\n");
  run("set(mapsize = 0):");
  ASSERT_EQ(load("x.db"), "");
  EXPECT_EQ(file_bytes(dir.file("x.db.map")).size(), 12u + 4 * 3);

  // Fewer entries, as many residues: the map is rewritten, the index rebuilt.
  std::string two = "<DB a header that brings the database past its least size>\n"
                    "<E><AC>P1;</AC><SEQ>ACGTACGT</SEQ></E>\n<E><SEQ>ACGTTGGCC</SEQ></E>\n";
  edit(two);
  ASSERT_EQ(load("x.db"), "");
  EXPECT_EQ(db()->TotEntries, 2u);
  EXPECT_EQ(file_bytes(dir.file("x.db.map")).size(), 12u + 4 * 2);
  std::vector<uint64_t> want(db()->TotAA);
  seq::FillSequenceOffsets(two.data(), two.size(), want.data(), want.size(), nullptr);
  std::sort(want.begin(), want.end(), [&](uint64_t a, uint64_t b) {
    return seq::CompareSuffixes(reinterpret_cast<const uint8_t*>(two.data()), two.size(), a, b) < 0;
  });
  EXPECT_EQ(pat(), want);

  // Another count of residues meets the old index: refused, DB unchanged.
  dir.write("t.db", kTiny);
  ASSERT_EQ(load("t.db"), "");
  ALGEB before = IniValue(ININDB);
  edit(kTiny);
  testenv::CaptureUnit capture;
  EXPECT_EQ(error_of([&] { run("ReadDb('" + dir.file("x.db") + "'):"); }), "existing index does not match file size");
  EXPECT_EQ(capture.text(), "ReadDb: expected 13 Pat entries, found 17\n");
  EXPECT_EQ(IniValue(ININDB), before);
}

TEST_F(Database, ByteReversedSideFilesAnswerTheSame) {
  dir.write("t.db", kTiny);
  run("set(mapsize = 0):");
  ASSERT_EQ(load("t.db"), "");
  auto reverse_words = [&](const std::string& name) {
    std::vector<uint8_t> b = file_bytes(dir.file(name));
    for (size_t i = 0; i + 4 <= b.size(); i += 4) std::reverse(b.begin() + i, b.begin() + i + 4);
    dir.write(name, std::string(b.begin(), b.end()));
  };
  reverse_words("t.db.map");
  reverse_words("t.db.tree");
  ASSERT_EQ(load("t.db"), "");
  EXPECT_EQ(db()->PatSwap, 1);
  EXPECT_EQ(pat(), std::vector<uint64_t>(kTinyPat.begin(), kTinyPat.end()));
  EXPECT_EQ(seq::EntryOffsetAt(db(), 1), 61u);
  EXPECT_EQ(testenv::show(run("SearchSeqDb('CGT');")), "PatEntry(4..6)");
}

TEST_F(Database, DamagedSideFiles) {
  dir.write("t.db", kTiny);
  run("set(mapsize = 0):");
  ASSERT_EQ(load("t.db"), "");
  std::vector<uint8_t> map = file_bytes(dir.file("t.db.map"));

  // A truncated map, or one whose offset misses an entry, is read past: the
  // text is scanned and the map written anew.
  dir.write("t.db.map", std::string(map.begin(), map.end() - 2));
  ASSERT_EQ(load("t.db"), "");
  EXPECT_EQ(file_bytes(dir.file("t.db.map")), map);
  std::vector<uint8_t> bad = map;
  bad[16] = 60;
  dir.write("t.db.map", std::string(bad.begin(), bad.end()));
  ASSERT_EQ(load("t.db"), "");
  EXPECT_EQ(seq::EntryOffsetAt(db(), 1), 61u);
  EXPECT_EQ(file_bytes(dir.file("t.db.map")), map);
  // A map whose count of residues is not the text's.
  bad = map;
  bad[8] = 12;
  dir.write("t.db.map", std::string(bad.begin(), bad.end()));
  std::vector<uint8_t> tree = file_bytes(dir.file("t.db.tree"));
  ASSERT_EQ(load("t.db"), "");
  EXPECT_EQ(db()->TotAA, 13u);

  // An index element past the text.
  std::vector<uint8_t> past = tree;
  past[4 * 5] = 200;
  dir.write("t.db.tree", std::string(past.begin(), past.end()));
  EXPECT_EQ(load("t.db"), "index file is corrupt");
  // A stale index of another size.
  dir.write("t.db.tree", std::string(tree.begin(), tree.end() - 4));
  set_mtime(dir.file("t.db.tree"), 1000);
  {
    testenv::CaptureUnit capture;
    EXPECT_EQ(load("t.db"), "existing index does not match file size");
  }
  // An empty index: no index, and none built.
  dir.write("t.db.tree", "");
  ASSERT_EQ(load("t.db"), "");
  EXPECT_EQ(db()->PatSwap, seq::PAT_EMPTY);
  EXPECT_EQ(testenv::show(IniValue(ININDB)), "DNA file(" + dir.file("t.db") + "(120), no index, 2 entries, 13 bases)");
  EXPECT_EQ(error_of([] { run("SearchSeqDb('A'):"); }), "database has no index");
}

TEST_F(Database, WideLayoutAcrossTheLimit) {
  dir.write("t.db", kTiny);
  run("set(mapsize = 0):");
  seq::DbOffset32Limit = 119;  // one byte below the file's size
  ASSERT_EQ(load("t.db"), "");
  EXPECT_TRUE(seq::DB_Is64(db()));
  EXPECT_EQ(file_bytes(dir.file("t.db.map")).size(), 12u + 8 * 2);
  EXPECT_EQ(file_bytes(dir.file("t.db.tree")).size(), 8u * 13);
  ASSERT_EQ(load("t.db"), "");  // from the map, in the wide layout
  EXPECT_EQ(pat(), std::vector<uint64_t>(kTinyPat.begin(), kTinyPat.end()));
  EXPECT_EQ(testenv::show(run("[SearchSeqDb('T'), GetEntryNumber(61)];")), "[PatEntry(10..13), 2]");
  seq::DbOffset32Limit = 120;  // the file's size: 32-bit offsets again
  dir.write("u.db", kTiny);
  ASSERT_EQ(load("u.db"), "");
  EXPECT_FALSE(seq::DB_Is64(db()));
}

TEST_F(Database, InterruptedReadLeavesNothing) {
  dir.write("t.db", kTiny);
  ASSERT_EQ(load("t.db"), "");
  ALGEB before = IniValue(ININDB);
  dir.write("u.db", kTiny);
  InterruptNow = 1;
  int code = 0;
  try {
    run("ReadDb('" + dir.file("u.db") + "'):");
  } catch (const NonLocalExit& e) {
    code = e.code;
  }
  InterruptNow = 0;
  EXPECT_EQ(code, Main);
  EXPECT_EQ(IniValue(ININDB), before);
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"t.db", "t.db.tree", "u.db"}));
}

TEST_F(Database, KilledBuildLeavesNoIndex) {
  dir.write("big.db", "<E><SEQ>" + std::string(3000000, 'A') + "</SEQ></E>\n");
  testenv::Pelmar p({"-q", "-B", "-l", testenv::lib()}, testenv::ProgramSetup{false, dir.path(), {}});
  p.send("printlevel := 1: ReadDb('big.db'):\n");
  ASSERT_TRUE(p.wait_for("Building new Pat index"));
  kill(p.pid(), SIGKILL);
  p.finish();
  EXPECT_EQ(dir.entries().count("big.db.tree"), 0u);
}

// ---- the real fixtures ------------------------------------------------------------

class RealData : public Database, public ::testing::WithParamInterface<const char*> {};

TEST_P(RealData, IndexHoldsTheSequencePositionsInOrder) {
  std::string text = fixture(GetParam());
  dir.write(GetParam(), text);
  ASSERT_EQ(load(GetParam()), "");
  std::vector<uint64_t> want(db()->TotAA);
  ASSERT_EQ(seq::FillSequenceOffsets(text.data(), text.size(), want.data(), want.size(), nullptr), want.size());
  std::sort(want.begin(), want.end(), [&](uint64_t a, uint64_t b) {
    return std::string_view(text).substr(a) < std::string_view(text).substr(b);
  });
  EXPECT_EQ(pat(), want);
  // A new process maps what this one wrote.
  testenv::Pelmar p({"-q", "-B", "-l", testenv::lib()}, testenv::ProgramSetup{false, dir.path(), {}});
  p.send(std::string("printlevel := 1: ReadDb('") + GetParam() + "'):\n");
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  EXPECT_EQ(p.output(), "");

  // Prefix searches count every occurrence inside the sequences.
  std::vector<std::string> seqs;
  for (size_t at = text.find("<SEQ>"); at != std::string::npos; at = text.find("<SEQ>", at + 1))
    seqs.push_back(text.substr(at + 5, text.find('<', at + 5) - at - 5));
  std::mt19937 rng(17);
  for (int q = 0; q < 200; q++) {
    const std::string& s = seqs[rng() % seqs.size()];
    size_t k = 1 + rng() % 8;
    if (s.size() < k) continue;
    std::string kmer = s.substr(rng() % (s.size() - k + 1), k);
    if (q % 5 == 0) kmer[0] = "ACGTW"[rng() % 5];
    long count = 0;
    for (const std::string& t : seqs)
      for (size_t at = t.find(kmer); at != std::string::npos; at = t.find(kmer, at + 1)) count++;
    seq::PatRange r = seq::SearchPepDFR(db(), kmer.data(), static_cast<long>(kmer.size()));
    ASSERT_EQ(r.last - r.first + 1, count) << kmer;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealData, ::testing::Values("sw100.db", "genes.db"));

// The longest repeat inside the sequences, found by testing each length with
// a set of all substrings of that length.
TEST_F(Database, LongestRepeatOfGenesAgainstBruteForce) {
  std::string text = fixture("genes.db");
  dir.write("genes.db", text);
  ASSERT_EQ(load("genes.db"), "");
  std::vector<std::string_view> seqs;
  for (size_t at = text.find("<SEQ>"); at != std::string::npos; at = text.find("<SEQ>", at + 1))
    seqs.push_back(std::string_view(text).substr(at + 5, text.find('<', at + 5) - at - 5));
  auto repeated = [&](size_t len) {
    std::set<std::string_view> seen;
    for (std::string_view s : seqs)
      for (size_t i = 0; i + len <= s.size(); i++)
        if (!seen.insert(s.substr(i, len)).second) return true;
    return false;
  };
  size_t lo = 0, hi = 70000;  // repeated(lo), !repeated(hi)
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    (repeated(mid) ? lo : hi) = mid;
  }
  seq::Repeat best{};
  ASSERT_TRUE(seq::LongestRepeat(db(), &best, nullptr));
  EXPECT_EQ(best.length, lo);
  EXPECT_EQ(text.compare(best.offset1, lo, text, best.offset2, lo), 0);
}
