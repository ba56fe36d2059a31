// ParallelAllNucPepMatches and the collector: what each item allocates is
// collected between items, and an item's error leaves the evaluation level
// as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "interp_env.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/names.h"
#include "program_env.h"

namespace {

// Fixture folder under the source tree, fixed when the test is built.
const std::string kFixtures = std::string(PELMAR_SOURCE_DIR) + "/tests/lang/fixtures";

// A scratch folder with the DNA-protein test databases and the fixtures.
void prepare(const testenv::TempDir& dir) {
  // Copies the databases rather than linking them, and links the fixture folder, so the sent
  // program's relative 'fixtures/...' paths resolve inside the scratch folder.
  for (const char* db : {"nucpep_dna.db", "nucpep_pep.db"})
    std::filesystem::copy_file(kFixtures + "/" + db, dir.file(db));
  std::filesystem::create_directory_symlink(kFixtures, dir.file("fixtures"));
}

TEST(ParallelAllNucPepMatches, CollectsBetweenItems) {
  testenv::TempDir dir;
  prepare(dir);
  testenv::Pelmar p({"-B", "-l", testenv::lib()}, testenv::ProgramSetup{false, dir.path(), {}});
  // Collections every 20000 words, so that small items see several.
  p.send(
      "set(gc = 20000):\n"
      "ReadProgram('fixtures/dayhoff_counts.pel'): ReadProgram('fixtures/dayhoff_real.pel'):\n"
      "ReadProgram('fixtures/align_matrices.pel'): ReadProgram('fixtures/nucpep_setup.pel'):\n"
      "items := [seq(NucPepMatch(0, NucOfs[2], PepOfs[1], 0, 0, 250, 0, noeval(GTAG(-30))), k = 1..200)]:\n"
      "printf('before\\n'): r := ParallelAllNucPepMatches(items, DM, -1): printf('after %d\\n', length(r)):\n"
      "printf('%a\\n', r[200]):\n");
  // Closing input lets the program run to its end, so finish reports its exit status.
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  const std::string& out = p.output();
  // The two printed markers bracket the ParallelAllNucPepMatches call; a collection report between
  // them shows memory was collected while the items ran.
  size_t before = out.find("before\n"), after = out.find("after 200\n");
  ASSERT_NE(before, std::string::npos) << out;
  ASSERT_NE(after, std::string::npos) << out;
  EXPECT_NE(out.substr(before, after - before).find("bytes alloc="), std::string::npos) << out;
  // The printed last result checks that collecting between items left item 200's match intact.
  EXPECT_NE(out.find("[NucPepMatch(4.9277,64,26,3,1,250,0,GTAG(-30))]"), std::string::npos) << out;
}

// The evaluation level of the frame in which a statement failed, after
// the failure.
long level_after_error(const std::string& statement, std::string* message) {
  using namespace kernel;
  // A fresh frame that starts at the current evaluation level and stack; the guard installs it for
  // this scope, so the failure's effect on the level lands on this frame.
  Env frame{true, Environment->evlstlev, Environment->stack};
  EnvGuard guard(&frame);
  try {
    testenv::run(statement);
  } catch (const NonLocalExit&) {
    ALGEB err = IniValue(ININlasterror);
    // When the last error is an expression sequence, its second element holds the message text.
    if (ID(err) == EXPSEQ) err = S(err, 2);
    *message = NAMECHARS(err);
  }
  return frame.evlstlev;
}

TEST(ParallelAllNucPepMatches, AnErrorInAnItemLeavesTheLevel) {
  testenv::TempDir dir;
  prepare(dir);
  testenv::run("printlevel := 0: readfile := proc(f) option builtin; 194 end:");
  testenv::run("readfile('" + testenv::lib() + "/builtins'):");
  for (const char* f : {"dayhoff_counts.pel", "dayhoff_real.pel", "align_matrices.pel"})
    testenv::run("ReadProgram('" + kFixtures + "/" + f + "'):");
  testenv::run("NucDB := ReadDb('" + dir.file("nucpep_dna.db") + "'): PepDB := ReadDb('" + dir.file("nucpep_pep.db") +
               "'): DM := PamDM:");
  testenv::run("n := SearchString('<SEQ>', NucDB[string]) + 5: p := SearchString('<SEQ>', PepDB[string]) + 5:");
  // Four valid matches followed by the bare number 5, so the fifth item fails.
  testenv::run("items := [seq(NucPepMatch(n, p), k = 1..4), 5]:");
  std::string baseline, failing;
  // A direct call on the same bad argument gives the level a failed statement should leave,
  // against which the parallel call is compared.
  long expected = level_after_error("GetAllNucPepMatches(5, DM, 0):", &baseline);
  long level = level_after_error("ParallelAllNucPepMatches(items, DM, 0):", &failing);
  EXPECT_EQ(baseline, "NucPepMatch parameter expected");
  EXPECT_EQ(failing, "NucPepMatch parameter expected");
  EXPECT_EQ(level, expected);
}

}  // namespace
