// The whole program as a user starts it: banner, echo and cpu line, compressed
// input, the terminal reopened at the end of input, and the interrupt key.
#include <sys/stat.h>

#include <regex>
#include <string>

#include "program_env.h"
#include "terminal_env.h"

namespace {

using testenv::lib;
using testenv::Pelmar;
using testenv::TempDir;

TEST(Shell, BannerEchoAndCpuLineWithoutQuiet) {
  Pelmar p({"-B", "-l", lib()});
  p.send("x := 1:\n");
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  std::regex shape(
      "Pelmar: Sequence Searching Facility\nVersion 4\\.0, 2011-11-28\n> x := 1:\n *[0-9]+\\.[0-9][0-9] secs of cpu used\n");
  EXPECT_TRUE(std::regex_match(p.output(), shape)) << p.output();
}

TEST(Shell, QuietPrintsNothingOfItsOwn) {
  Pelmar p({"-q", "-B", "-l", lib()});
  p.send("x := 1:\n");
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  EXPECT_EQ(p.output(), "");
}

TEST(Shell, CompressedInitFile) {
  TempDir dir;
  dir.write_gzipped("x.gz", "!echo hi\n");
  Pelmar p({"-q", "-B", "-S", dir.file("x.gz")});
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  EXPECT_EQ(p.output(), "hi\n!\n");
}

TEST(Shell, CompressedVariantOfAMissingFile) {
  TempDir dir;
  dir.write_gzipped("y.Z", "!echo from Z\n");
  Pelmar p({"-q", "-B", "-S", dir.file("y")});
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  EXPECT_EQ(p.output(), "from Z\n!\n");
}

TEST(Shell, FileNamesNeverReachAShell) {
  TempDir dir;
  const std::string odd = "a b;touch p.gz";
  dir.write_gzipped(odd, "!echo data\n");
  std::string cwd = dir.path();
  Pelmar p({"-q", "-B", "-S", dir.file(odd)});
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  EXPECT_EQ(p.output(), "data\n!\n");
  struct stat st;
  EXPECT_NE(stat("p.gz", &st), 0);
  EXPECT_NE(stat(dir.file("p.gz").c_str(), &st), 0);
}

// Ctrl-D ends the input of a terminal read as lines, which is how standard
// input is read when the output is no terminal (an editing terminal takes
// it as a key).
TEST(Shell, TerminalIsReopenedFourTimes) {
  testenv::TerminalPelmar p({"-q", "-l", lib()}, testenv::TerminalSetup{false, "", {}});
  for (int i = 0; i < 5; i++) {
    p.send("!echo round" + std::to_string(i) + "\n");
    ASSERT_TRUE(p.wait_for("round" + std::to_string(i) + "\n!\n")) << p.output();
    p.send("\x04");  // end of input at the terminal
  }
  EXPECT_EQ(p.finish(), 0);
}

// After a file on standard input the reopened terminal is read in plain
// lines, whatever the file's encoding was, and a first typed key that no
// text starts with (an arrow key) is just a character of the line. The
// output goes to a pipe, so the terminal is read without editing.
TEST(Shell, TerminalReopenedAfterAFileReadsPlainLines) {
  auto utf16le = [](const std::string& s) {
    std::string out = "\xff\xfe";
    for (char c : s) out += std::string(1, c) + '\0';
    return out;
  };
  auto utf16be = [](const std::string& s) {
    std::string out = "\xfe\xff";
    for (char c : s) out += std::string(1, '\0') + c;
    return out;
  };
  // The arrow key is no statement (its escape shows as a blank).
  const std::string arrow_refused = "syntax error:\n [A\n^\nWarning, unprintable characters in input\n";
  struct Case {
    const char* what;
    std::string file;
    std::string typed;
    std::string output;
  } cases[] = {
      {"UTF-16 little-endian", utf16le("printf('from file\\n');\n"), "printf('typed\\n');\nquit;\n",
       "from file\ntyped\n"},
      {"UTF-16 big-endian", utf16be("printf('from file\\n');\n"), "printf('typed\\n');\nquit;\n",
       "from file\ntyped\n"},
      {"ASCII, then an arrow key", "printf('from file\\n');\n", "\x1b[A\nprintf('typed\\n');\nquit;\n",
       "from file\n" + arrow_refused + "typed\n"},
      {"empty, then an arrow key", "", "\x1b[A\nprintf('typed\\n');\nquit;\n", arrow_refused + "typed\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in", c.file);
    testenv::TerminalPelmar p({"-q", "-l", lib()}, testenv::TerminalSetup{false, dir.path(), {}, dir.file("in")});
    // Typed ahead: the lines wait at the terminal until the file has ended.
    p.send(c.typed);
    EXPECT_EQ(p.finish(), 0) << c.what << "\n" << p.output();
    EXPECT_EQ(p.output(), c.output) << c.what;
  }
}

// Under nohup the hang-up signal stays ignored, as the user asked.
TEST(Shell, BatchRunUnderNohupSurvivesAHangUp) {
  testenv::ProgramSetup setup;
  setup.via = "nohup";
  Pelmar p({"-q", "-B", "-l", lib()}, setup);
  p.send("!echo ready\n");
  ASSERT_TRUE(p.wait_for("ready\n!\n")) << p.output();
  kill(p.pid(), SIGHUP);
  p.send("printf('still here\\n');\n");
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  EXPECT_EQ(p.output(), "ready\n!\nstill here\n");
}

TEST(Shell, ThreeInterruptsEndTheSession) {
  Pelmar p({"-q", "-l", lib()});
  p.send("!echo ready\n");
  ASSERT_TRUE(p.wait_for("ready\n!\n"));
  for (int i = 0; i < 3; i++) {
    p.interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(p.finish(), 0);
  EXPECT_NE(p.output().find("===Terminated by a double interrupt===\n"), std::string::npos) << p.output();
}

TEST(Shell, InterruptsWithoutATerminalEndALongLoopAndTheSessionGoesOn) {
  Pelmar p({"-q", "-l", lib()});
  p.send("!echo ready\nfor i do od;\n");
  ASSERT_TRUE(p.wait_for("ready\n!\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  p.interrupt();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  p.interrupt();
  p.send("lprint(after);\n");
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  EXPECT_NE(p.output().find("after\n"), std::string::npos) << p.output();
}

// Standard input refused as not text by its first byte: the terminal takes
// its place, and nothing of the refused input runs, even though the stream
// had read it ahead; typed lines do. The output goes to a file, so the
// terminal is read without editing.
TEST(Shell, InputRefusedAsNotTextNeverRuns) {
  const std::string rest = "lprint(11);\nlprint(12);\n";
  for (std::string first : {std::string(1, '\0'), std::string("\x01"), std::string("\x1b"), std::string("\x80"),
                            std::string("\xff"), std::string("\xffl")}) {
    SCOPED_TRACE("first bytes " + std::to_string(static_cast<unsigned char>(first[0])) + ", " +
                 std::to_string(first.size()) + " of them");
    TempDir dir;
    dir.write("in", first + rest);
    testenv::TerminalSetup setup;
    setup.dir = dir.path();
    setup.stdin_file = dir.file("in");
    setup.stdout_file = dir.file("out");
    testenv::TerminalPelmar p({"-q", "-l", lib()}, setup);
    p.send("lprint(typed);\nquit;\n");
    EXPECT_EQ(p.finish(), 0);
    EXPECT_EQ(dir.read("out"), "pelmar: standard input is not text\ntyped\n");
  }
}

// Started with the interrupt key ignored (in the background of a shell
// without job control), pelmar leaves it ignored: the running statement
// finishes and the session goes on, in batch mode or not.
TEST(Shell, AnInterruptIgnoredAtStartStaysIgnored) {
  for (bool batch : {true, false}) {
    SCOPED_TRACE(batch ? "-B" : "without -B");
    testenv::ProgramSetup setup;
    setup.interrupt_ignored = true;
    std::vector<std::string> args{"-q", "-l", lib()};
    if (batch) args.push_back("-B");
    Pelmar p(args, setup);
    p.send("!echo ready\ns := 0: for i to 20000000 do s := s + i od: lprint(s);\nlprint(after);\nquit;\n");
    ASSERT_TRUE(p.wait_for("ready\n!\n")) << p.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.interrupt();
    p.close_input();
    EXPECT_EQ(p.finish(), 0);
    EXPECT_EQ(p.output(), "ready\n!\n200000010000000\nafter\n");
  }
}

TEST(Shell, ARecursiveSumOfDepth100000Works) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build runs on a smaller stack";
#endif
  Pelmar p({"-q", "-B", "-l", lib()});
  p.send("s := proc(n) if n = 0 then 0 else n + s(n-1) fi end: s(100000);\n");
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  EXPECT_EQ(p.output(), "5000050000\n");
}

TEST(Shell, OneInterruptEndsABatchSession) {
  Pelmar p({"-q", "-B", "-l", lib()});
  p.send("!echo ready\n");
  ASSERT_TRUE(p.wait_for("ready\n!\n"));
  p.interrupt();
  EXPECT_EQ(p.finish(), 0);
}

}  // namespace

namespace {

TEST(Shell, DebuggerStopsInsideAProcedure) {
  Pelmar p({"-q", "-l", lib()}, true);
  p.send("f := proc() local x; x := 42; debug(); y := 1; y + 1 end:\n");
  p.send("f();\n");
  ASSERT_TRUE(p.wait_for(">> ")) << p.output();
  p.send("x;\n");
  ASSERT_TRUE(p.wait_for("42")) << p.output();
  p.send("quit\n");
  ASSERT_TRUE(p.wait_for("unknown debugging command")) << p.output();
  p.send("q\n");
  EXPECT_EQ(p.finish(), 0);
}

}  // namespace
