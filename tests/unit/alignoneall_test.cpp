// AlignOneAll's scan on the hundred proteins of sw100.db under a realistic
// PAM 250 matrix: every reported score equals the unpruned double-precision
// Smith-Waterman score, the entries reported are exactly those that reach the
// goal, each stretch reported aligns globally to that score, and the screen
// and the number of workers change nothing; an interrupt leaves a prefix.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gotoh_reference.h"
#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/workstore.h"
#include "kernel/text.h"
#include "seq/alignoneall.h"
#include "seq/database.h"
#include "seq/dynprog.h"
#include "seq/records.h"
#include "seq/totalalign.h"

using namespace seq;

namespace {

class OneAll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testenv::LoadAlignMatrices();
    std::ifstream in(PELMAR_SOURCE_DIR "/tests/lang/fixtures/sw100.db");
    std::stringstream all;
    all << in.rdbuf();
    text_ = new std::string(all.str());
    for (size_t at = text_->find("<SEQ>"); at != std::string::npos; at = text_->find("<SEQ>", at + 1)) {
      const char* p = text_->data() + at + 5;
      long n = 0;
      while (ChartoPos[static_cast<unsigned char>(p[n])] >= 0) n++;
      sequences_.push_back(EntrySequence{p, n});
    }
  }
  static kernel::ALGEB matrix() { return kernel::NAMEVALUE(kernel::naminstall("PamDM")); }

  static std::vector<uint8_t> rows_of(const EntrySequence& s) {
    std::vector<uint8_t> rows;
    for (long k = 0; k < s.len; k++) rows.push_back(static_cast<uint8_t>(MapSymbol(s.chars[k], matrix())));
    return rows;
  }
  static ScoreMatrix score_matrix() {
    kernel::DayMatrixRec* dm = kernel::DM_of(matrix());
    return ScoreMatrix{dm->Simi(), dm->dim, dm->FixedDel, dm->IncDel};
  }
  static OneAllResult scan(const EntrySequence& q, const OneAllOptions& options, const volatile int* stop = nullptr) {
    uint8_t row_of[256] = {};
    for (int c = 'A'; c <= 'Z'; c++)
      if (ChartoPos[c] >= 0) row_of[c] = static_cast<uint8_t>(MapSymbol(static_cast<unsigned char>(c), matrix()));
    return ScanOneAll(rows_of(q), sequences_, row_of, score_matrix(), kGoal, options, stop);
  }
  // The exact score of two stretches under the matrix.
  static double score(const char* s1, long l1, const char* s2, long l2, int mode) {
    AlignScope scope(matrix());
    int m1 = 0, m2 = 0;
    return DynProgScoreSS(SeqCont{s1}, l1, SeqCont{s2}, l2, &m1, &m2, mode, MAXDOUBLE);
  }

  static constexpr double kGoal = 60;
  static std::string* text_;
  static std::vector<EntrySequence> sequences_;
};
std::string* OneAll::text_;
std::vector<EntrySequence> OneAll::sequences_;

// Pruning is sound only when no residue scores above its self-score and no
// self-score is negative.
TEST_F(OneAll, MatrixPeaksOnItsDiagonal) {
  ScoreMatrix m = score_matrix();
  for (int i = 0; i < m.dim; i++) {
    EXPECT_GE(m.simi[i * m.dim + i], 0) << i;
    for (int j = 0; j < m.dim; j++) EXPECT_LE(m.simi[i * m.dim + j], m.simi[i * m.dim + i]) << i << " " << j;
  }
}

TEST_F(OneAll, ScoresAndEntriesAreExact) {
  ASSERT_EQ(sequences_.size(), 100u);
  long reported = 0;
  for (size_t qi = 0; qi < 20; qi++) {
    const EntrySequence& q = sequences_[qi * 5];
    OneAllResult r = scan(q, OneAllOptions{true, 1});
    ASSERT_EQ(r.outcome, OneAllResult::Done);
    EXPECT_EQ(r.counts.screened_out + r.counts.pruned + r.counts.aligned, 100);
    std::vector<long> want;
    for (size_t e = 0; e < sequences_.size(); e++)
      if (score(q.chars, q.len, sequences_[e].chars, sequences_[e].len, Local) >= kGoal) want.push_back(static_cast<long>(e));
    std::vector<long> got;
    for (const OneAllMatch& m : r.matches) {
      got.push_back(m.entry);
      const EntrySequence& e = sequences_[static_cast<size_t>(m.entry)];
      EXPECT_EQ(m.sim, score(q.chars, q.len, e.chars, e.len, Local)) << qi << " " << m.entry;
      // The stretches reported align end to end to the same score.
      EXPECT_EQ(m.sim, score(q.chars + m.query_start, m.query_len, e.chars + m.entry_start, m.entry_len, Global))
          << qi << " " << m.entry;
    }
    EXPECT_EQ(got, want) << qi;
    reported += static_cast<long>(got.size());
  }
  EXPECT_GT(reported, 20);
}

TEST_F(OneAll, ScreenAndWorkersChangeNothing) {
  for (size_t qi = 0; qi < 20; qi++) {
    const EntrySequence& q = sequences_[qi * 5 + 2];
    OneAllResult base = scan(q, OneAllOptions{false, 1});
    std::vector<OneAllOptions> others = {OneAllOptions{true, 8}};
    if (qi % 5 == 0) others.push_back(OneAllOptions{false, 3});
    for (OneAllOptions o : others) {
      OneAllResult r = scan(q, o);
      ASSERT_EQ(r.matches.size(), base.matches.size()) << qi;
      for (size_t k = 0; k < r.matches.size(); k++) {
        const OneAllMatch &a = r.matches[k], &b = base.matches[k];
        EXPECT_TRUE(a.entry == b.entry && a.sim == b.sim && a.entry_start == b.entry_start &&
                    a.entry_len == b.entry_len && a.query_start == b.query_start && a.query_len == b.query_len)
            << qi << " " << k;
      }
      if (!o.screen) {
        EXPECT_EQ(r.counts.screened_out, 0);
      }
    }
  }
}

// Entries given as their whole text: the scan finds each sequence itself,
// and the matches are those of the sequences given, counted from the text.
TEST_F(OneAll, EntriesFoundByTheScan) {
  std::vector<EntrySequence> texts;
  for (size_t at = text_->find("<E>"); at != std::string::npos; at = text_->find("<E>", at + 1))
    texts.push_back(EntrySequence{text_->data() + at, -1, static_cast<long>(text_->find("</E>", at) - at)});
  ASSERT_EQ(texts.size(), sequences_.size());
  uint8_t row_of[256] = {};
  for (int c = 'A'; c <= 'Z'; c++)
    if (ChartoPos[c] >= 0) row_of[c] = static_cast<uint8_t>(MapSymbol(static_cast<unsigned char>(c), matrix()));
  for (size_t qi = 0; qi < 100; qi += 25) {
    const EntrySequence& q = sequences_[qi];
    OneAllResult given = scan(q, OneAllOptions{true, 2});
    OneAllResult found = ScanOneAll(rows_of(q), texts, row_of, score_matrix(), kGoal, OneAllOptions{true, 2}, nullptr);
    ASSERT_EQ(found.matches.size(), given.matches.size());
    for (size_t k = 0; k < given.matches.size(); k++) {
      const OneAllMatch &a = given.matches[k], &b = found.matches[k];
      EXPECT_EQ(a.entry, b.entry);
      EXPECT_EQ(a.sim, b.sim);
      EXPECT_EQ(sequences_[static_cast<size_t>(a.entry)].chars + a.entry_start,
                texts[static_cast<size_t>(b.entry)].chars + b.entry_start);
    }
  }
}

// An interrupt before the scan leaves nothing; one during it, the matches of
// a prefix of the entries.
TEST_F(OneAll, InterruptLeavesAPrefix) {
  const EntrySequence& q = sequences_[0];
  volatile int stop = 1;
  OneAllResult none = scan(q, OneAllOptions{true, 4}, &stop);
  EXPECT_EQ(none.outcome, OneAllResult::Interrupted);
  EXPECT_TRUE(none.matches.empty());

  OneAllResult full = scan(q, OneAllOptions{false, 1});
  stop = 0;
  std::thread interrupter([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop = 1;
  });
  OneAllResult part = scan(q, OneAllOptions{false, 4}, &stop);
  interrupter.join();
  ASSERT_LE(part.matches.size(), full.matches.size());
  for (size_t k = 0; k < part.matches.size(); k++) EXPECT_EQ(part.matches[k].entry, full.matches[k].entry);
  if (part.outcome == OneAllResult::Interrupted && !part.matches.empty()) {
    // Whole chunks of 32 entries: every match of the entries before the
    // last one reported is there.
    long last = part.matches.back().entry;
    size_t before = 0;
    while (before < full.matches.size() && full.matches[before].entry <= last) before++;
    EXPECT_EQ(part.matches.size(), before);
  }
}

// The address space this process has mapped, in bytes.
long mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) * 1024;
  return -1;
}

// When memory runs short the system refuses the workers' threads (no room
// for their stacks): the scan is left to the caller's thread and gives the
// same matches, instead of ending the process. Run in a child under an
// address-space limit just above what is mapped.
TEST_F(OneAll, RefusedWorkerThreadsLeaveTheScanToTheCaller) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
#endif
  const EntrySequence& q = sequences_[7];
  OneAllResult base = scan(q, OneAllOptions{true, 1});
  ASSERT_FALSE(base.matches.empty());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlim_t room = static_cast<rlim_t>(mapped_bytes() + (2 << 20));
    rlimit limit{room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    OneAllResult r = scan(q, OneAllOptions{true, 4});
    bool same = r.outcome == OneAllResult::Done && r.matches.size() == base.matches.size();
    for (size_t k = 0; same && k < r.matches.size(); k++)
      same = r.matches[k].entry == base.matches[k].entry && r.matches[k].sim == base.matches[k].sim;
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Through the built-ins: an interrupt ends AlignOneAll with what it found
// (nothing, when it came before the scan) and is consumed; it takes TotalAlign
// back to the top with its working storage returned.
TEST_F(OneAll, InterruptsThroughTheBuiltins) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pelmar_oneall_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(PELMAR_SOURCE_DIR "/tests/lang/fixtures/sw100.db", dir / "sw100.db",
                fs::copy_options::overwrite_existing);
  kernel::ALGEB db = ReadDb(kernel::CreateString((dir / "sw100.db").string().c_str()));
  kernel::InterruptNow = 1;
  kernel::ALGEB r = AlignOneAll(kernel::Newint(1), db, matrix(), kGoal, 1, LONG_MAX);
  EXPECT_EQ(kernel::InterruptNow, 0);
  EXPECT_EQ(kernel::LENGTH(kernel::S(r, 1)), 1);
  EXPECT_GT(kernel::LENGTH(kernel::S(AlignOneAll(kernel::Newint(1), db, matrix(), kGoal, 1, LONG_MAX), 1)), 1);

  // The sequences of the first two entries.
  const char* text = kernel::DB_of(db)->string;
  const char* first = std::strstr(text, "<SEQ>") + 5;
  const char* second = std::strstr(first, "<SEQ>") + 5;
  kernel::ALGEB m = NewMatch(0, first - text, second - text, 0, 0, 0, 0);
  kernel::InterruptNow = 1;
  int code = 0;
  try {
    TotalAlign(m, matrix(), kGoal);
  } catch (const kernel::NonLocalExit& e) {
    code = e.code;
  }
  kernel::InterruptNow = 0;
  EXPECT_EQ(code, kernel::Main);
  EXPECT_FALSE(kernel::WSHeld());
  fs::remove_all(dir);
}

}  // namespace
