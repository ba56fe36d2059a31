// The database text scan, the sequence offsets, the entry map and the index
// file, without the store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_env.h"
#include "seq/dbfiles.h"
#include "seq/dbscan.h"

using namespace seq;
using testenv::error_of;

namespace {

// Scans the whole string from its first byte, so each test reads one DbScan result: outcome,
// counts, type, entry offsets and, on failure, position and state.
DbScan scan(const std::string& text) { return PreProScan(text.data(), text.size(), nullptr); }

// Offsets used below: "<DB>\n" puts the first "<E>" at 5 and ACGTACGT at 42..49; the second "<E>"
// starts at 61, with ACGTT at 98..102. The text is 120 bytes and holds 13 residues.
const std::string kTiny =
    "<DB>\n<E><ID>SEQ1</ID><AC>P00001;</AC><SEQ>ACGTACGT</SEQ></E>\n"
    "<E><ID>SEQ2</ID><AC>P00002;</AC><SEQ>ACGTT</SEQ></E>\n<END>\n";

// Builds a database of one-sequence entries with no "<END>". The first sequence starts at 13, and
// each later one starts 19 bytes after the previous one ends: closing tags, newline, then the next
// opening tags.
std::string db_of(std::initializer_list<const char*> seqs) {
  std::string t = "<DB>\n";
  for (const char* s : seqs) t += std::string("<E><SEQ>") + s + "</SEQ></E>\n";
  return t;
}

// mkdtemp rewrites the template in place, and the result is copied into the std::string before the
// local array goes away.
std::string scratch_dir() {
  char name[] = "/tmp/dbscan_testXXXXXX";
  return mkdtemp(name);
}

}  // namespace

// The entry offsets are those of each "<E>", and TotAA sums both sequences (8 + 5).
TEST(DbScanTest, TinyDatabase) {
  DbScan r = scan(kTiny);
  ASSERT_EQ(r.outcome, DbScan::Ok);
  EXPECT_EQ(kTiny.size(), 120u);
  EXPECT_EQ(r.TotAA, 13u);
  EXPECT_EQ(r.sequences, 2u);
  EXPECT_EQ(r.type, DB_DNA);
  EXPECT_EQ(r.entries, (std::vector<uint64_t>{5, 61}));
}

TEST(DbScanTest, TypeInference) {
  struct Case {
    std::initializer_list<const char*> seqs;
    DbType type;
  } cases[] = {
      {{"ACGU"}, DB_RNA},        {{"ACGT", "MKV"}, DB_PEPTIDE}, {{"ACGU", "ACGT"}, DB_MIXED},
      {{"ACGT", "ACGU"}, DB_MIXED},  // a U after a T is Mixed too
      {{"TTU"}, DB_MIXED},       {{"ACGX"}, DB_DNA},            {{"MKVT"}, DB_PEPTIDE},
  };
  // The type follows the letters seen across all sequences. U alone is RNA, and a T together with
  // a U, in either order, is Mixed. Letters outside the nucleotides, as in MKV, make Peptide,
  // while ACGX still counts as DNA.
  for (const Case& c : cases) {
    DbScan r = scan(db_of(c.seqs));
    EXPECT_EQ(r.outcome, DbScan::Ok);
    EXPECT_EQ(r.type, c.type) << db_of(c.seqs);
  }
}

TEST(DbScanTest, Failures) {
  struct Case {
    std::string text;
    DbScan::Outcome outcome;
    uint64_t position;
    int state;
  } cases[] = {
      {db_of({"ACGU", "MKV"}), DbScan::InvalidCharacter, 36, 2},  // RNA, then an amino acid
      {db_of({"MKV", "ACGU"}), DbScan::InvalidCharacter, 38, 2},  // Peptide, then U
      {db_of({"ACgT"}), DbScan::InvalidCharacter, 15, 2},         // lower case
      {db_of({"AC\nGT"}), DbScan::InvalidCharacter, 15, 2},       // a line break
      {db_of({"AC<X>GT"}), DbScan::InvalidCharacter, 15, 2},      // a tag inside a sequence
      {"<DB><SEQ>A</SEQ>", DbScan::InvalidCharacter, 4, 0},       // a sequence outside entries
      {"<E></SEQ></E>", DbScan::InvalidCharacter, 3, 1},          // closing what is not open
      {"<E><SEQ>ACGT</SEQ>", DbScan::Truncated, 18, 1},           // never closed
      {"<E><SEQ>ACGT</SEQ></E><E", DbScan::EndsInTag, 22, 0},    // ends inside a tag
      {"<E><SEQ>ACGT</SE", DbScan::EndsInTag, 12, 2},
  };
  // Position is the offset of the refused byte, or of the "<" of an unfinished tag. In these cases
  // state 0 is outside entries, 1 inside an entry and 2 inside a sequence. For example, the second
  // sequence of db_of({"ACGU", "MKV"}) begins at 13 + 4 + 19 = 36, where the M is refused after
  // RNA letters.
  for (const Case& c : cases) {
    DbScan r = scan(c.text);
    EXPECT_EQ(r.outcome, c.outcome) << c.text;
    // A Truncated outcome's position is left unchecked; only its state is compared.
    if (c.outcome != DbScan::Truncated) {
      EXPECT_EQ(r.position, c.position) << c.text;
    }
    EXPECT_EQ(r.state, c.state) << c.text;
  }
}

// Tags pass anywhere outside a sequence, even inside a description or before any entry. A "<SEQ>"
// ended by "</E>" alone still counts, so MK and V give 3 residues in 2 sequences.
TEST(DbScanTest, TagsOutsideSequencesAreFree) {
  DbScan r = scan("<X><E><DE>a <b> c</DE><SEQ>MK</SEQ><SEQ>V</E><END>");
  EXPECT_EQ(r.outcome, DbScan::Ok);
  EXPECT_EQ(r.TotAA, 3u);
  EXPECT_EQ(r.sequences, 2u);
}

// Offsets of every residue are written in text order into 32- or 64-bit slots. The return is the
// full count, 13, even when a capacity of 4 lets only the first four be written.
TEST(DbScanTest, SequenceOffsetsInTextOrder) {
  std::vector<uint32_t> pos(13);
  EXPECT_EQ(FillSequenceOffsets(kTiny.data(), kTiny.size(), pos.data(), 13, nullptr), 13u);
  EXPECT_EQ(pos, (std::vector<uint32_t>{42, 43, 44, 45, 46, 47, 48, 49, 98, 99, 100, 101, 102}));
  std::vector<uint64_t> few(4);
  EXPECT_EQ(FillSequenceOffsets(kTiny.data(), kTiny.size(), few.data(), 4, nullptr), 13u);
  EXPECT_EQ(few, (std::vector<uint64_t>{42, 43, 44, 45}));
}

TEST(EntryMapTest, ParsesAndRefuses) {
  const std::string& text = kTiny;
  // Builds a map image: three 32-bit header words (mark, type, TotAA) in host order, then 4-byte
  // entry offsets.
  auto map_bytes = [](uint32_t mark, uint32_t type, uint32_t aa, std::vector<uint32_t> offs) {
    std::vector<uint8_t> b(12 + 4 * offs.size());
    uint32_t h[3] = {mark, type, aa};
    std::memcpy(b.data(), h, 12);
    std::memcpy(b.data() + 12, offs.data(), 4 * offs.size());
    return b;
  };
  EntryMap map;
  auto good = map_bytes(SWAPMARK, 'D', 13, {5, 61});
  // The argument 4 is the offset width, and a usable map must agree with the text it describes.
  ASSERT_EQ(ParseEntryMap(good.data(), good.size(), 4, text.data(), text.size(), map), MapVerdict::Usable);
  EXPECT_EQ(map.type, 'D');
  EXPECT_EQ(map.TotAA, 13u);
  EXPECT_EQ(map.offsets, (std::vector<uint64_t>{5, 61}));

  // With every word byte-swapped, mark included, the map still parses to the same values.
  auto swapped = map_bytes(__builtin_bswap32(SWAPMARK), __builtin_bswap32('D'), __builtin_bswap32(13),
                           {__builtin_bswap32(5), __builtin_bswap32(61)});
  ASSERT_EQ(ParseEntryMap(swapped.data(), swapped.size(), 4, text.data(), text.size(), map), MapVerdict::Usable);
  EXPECT_EQ(map.offsets, (std::vector<uint64_t>{5, 61}));
  EXPECT_EQ(map.TotAA, 13u);

  // Each of these is refused. Offsets must rise, and each must point at a "<E>" lying wholly
  // inside the 120-byte text (118 leaves only two bytes). The mark must be present and the header
  // whole.
  std::vector<std::vector<uint8_t>> bad = {
      map_bytes(SWAPMARK, 'D', 13, {61, 5}),      // not increasing
      map_bytes(SWAPMARK, 'D', 13, {5, 60}),      // not at "<E>"
      map_bytes(SWAPMARK, 'D', 13, {5, 61, 120}),  // beyond the text
      map_bytes(SWAPMARK, 'D', 13, {5, 118}),     // "<E>" cut by the end
      map_bytes(7, 'D', 13, {5, 61}),             // no mark
      std::vector<uint8_t>(11),                   // shorter than the header
  };
  // Dropping one byte leaves a partial trailing offset, which also makes the map unusable.
  auto truncated = good;
  truncated.pop_back();
  bad.push_back(truncated);
  for (const auto& b : bad)
    EXPECT_EQ(ParseEntryMap(b.data(), b.size(), 4, text.data(), text.size(), map), MapVerdict::Unusable);

  // A swapped mark read with width 8 reports Foreign64 rather than Unusable.
  std::vector<uint8_t> wide(12 + 16);
  uint32_t h[3] = {__builtin_bswap32(SWAPMARK), 0, 0};
  std::memcpy(wide.data(), h, 12);
  EXPECT_EQ(ParseEntryMap(wide.data(), wide.size(), 8, text.data(), text.size(), map), MapVerdict::Foreign64);
}

TEST(EntryMapTest, WritesTheFileWhole) {
  std::string dir = scratch_dir();
  std::string path = dir + "/x.map";
  uint32_t offs[2] = {5, 61};
  ASSERT_TRUE(WriteEntryMap(path.c_str(), 'D', 13, offs, 2, 4));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(path.c_str(), bytes));
  // The file holds the header words, then the offsets, laid out little-endian: 'D' as 0x44, TotAA
  // 13 as 0x0d, and offsets 5 and 61 (0x3d).
  EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 3, 2, 1, 0x44, 0, 0, 0, 0x0d, 0, 0, 0, 5, 0, 0, 0, 0x3d, 0, 0, 0}));
  // Writing into a missing directory returns false rather than throwing.
  EXPECT_FALSE(WriteEntryMap((dir + "/no/such/dir.map").c_str(), 'D', 13, offs, 2, 4));
  unlink(path.c_str());
  EXPECT_EQ(rmdir(dir.c_str()), 0) << "a temporary file was left behind";
}

TEST(IndexFileTest, BuildsSortedOffsetsAndLeavesNothingOnFailure) {
  std::string dir = scratch_dir();
  std::string path = dir + "/tiny.db.tree";
  // Builds the index of all 13 residues with 4-byte slots. found is the residue count, and first
  // and last are the first and last slots of the sorted array.
  IndexBuilt built = BuildIndexFile(path.c_str(), kTiny.data(), kTiny.size(), 13, 4, nullptr);
  EXPECT_EQ(built.found, 13u);
  EXPECT_EQ(built.first, 46u);
  EXPECT_EQ(built.last, 101u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(path.c_str(), bytes));
  std::vector<uint32_t> pat(13);
  ASSERT_EQ(bytes.size(), 52u);
  std::memcpy(pat.data(), bytes.data(), 52);
  // Slots are ordered by the text that follows each offset. 46 ("ACGT" then "<") precedes 42
  // ("ACGTA") and 98 ("ACGTT"), since "<" sorts below the letters.
  EXPECT_EQ(pat, (std::vector<uint32_t>{46, 42, 98, 47, 43, 99, 48, 44, 100, 49, 102, 45, 101}));
  unlink(path.c_str());

  // A count that disagrees writes nothing.
  EXPECT_EQ(BuildIndexFile(path.c_str(), kTiny.data(), kTiny.size(), 12, 8, nullptr).found, 13u);
  // An interrupted build removes its temporary file.
  struct Abandon {};
  std::string run = "<E><SEQ>" + std::string(300000, 'A') + "</SEQ></E>";
  // The callback's exception must pass out of BuildIndexFile as the same type.
  EXPECT_THROW(BuildIndexFile(path.c_str(), run.data(), run.size(), 300000, 4, [] { throw Abandon{}; }), Abandon);
  // An unopenable path is a language error carrying this message.
  EXPECT_EQ(error_of([&] { BuildIndexFile((dir + "/no/x.tree").c_str(), kTiny.data(), kTiny.size(), 13, 4, nullptr); }),
            "cannot open Pat index file");
  // rmdir succeeds only on an empty directory, which proves the mismatched, interrupted and failed
  // builds left no file.
  EXPECT_EQ(rmdir(dir.c_str()), 0) << "a file was left behind";
}
