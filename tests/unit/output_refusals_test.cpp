// Output the system refuses to write (a full device, a reader that has gone),
// seen from outside: pelmar runs a script with its standard output and its
// standard error apart, and the test reads both and the exit status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "program_env.h"

namespace {

using testenv::TempDir;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = std::chrono::seconds(30);

const std::string kFullReason = std::strerror(ENOSPC);
// The report of a refusal by /dev/full, as a -q run writes it.
const std::string kFullReport = "Error, 'Pelmar cannot write to file /dev/full: " + kFullReason + "'\n";

// Starts pelmar -B -l lib [args] in dir, reading the script from
// dir/script.pel, with standard output on stdout_fd and standard error in
// dir/err.
pid_t start(const TempDir& dir, int stdout_fd, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PELMAR_BINARY, "-B", "-l", testenv::lib()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> v;
    for (auto& a : argv) v.push_back(a.data());
    v.push_back(nullptr);
    int in = open(dir.file("script.pel").c_str(), O_RDONLY);
    int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(stdout_fd, 1);
    dup2(err, 2);
    signal(SIGPIPE, SIG_DFL);  // as a shell starts it; pelmar ignores it itself
    execv(v[0], v.data());
    _exit(127);
  }
  return pid;
}

// Waits for pid within the bound: its exit status, or -1 on a signal or
// when it has not ended (it is then killed).
int wait_bounded(pid_t pid) {
  auto deadline = Clock::now() + kBound;
  for (;;) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

struct Outcome {
  int status;
  std::string out, err;
};

// Runs script with standard output into dir/out, or onto the file named by
// stdout_path.
Outcome run(const TempDir& dir, const std::string& script, const std::vector<std::string>& args = {"-q"},
        const std::string& stdout_path = "") {
  dir.write("script.pel", script);
  std::string out_path = stdout_path.empty() ? dir.file("out") : stdout_path;
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(out, 0) << out_path;
  pid_t pid = start(dir, out, args);
  close(out);
  int status = wait_bounded(pid);
  return {status, stdout_path.empty() ? dir.read("out") : "", dir.read("err")};
}

// The number of times part occurs in text.
long count(const std::string& text, const std::string& part) {
  long n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

TEST(RefusedUnit, ReportsOnStandardErrorAndTheNextStatementRuns) {
  for (const char* open : {"OpenWriting", "OpenAppending"}) {
    TempDir dir;
    Outcome r = run(dir, std::string(open) + "('/dev/full'):\nlprint(lost);\nOpenWriting(previous):\nlprint(next);\n");
    EXPECT_EQ(r.err, kFullReport) << open;
    EXPECT_EQ(r.out, "next\n") << open;
    EXPECT_EQ(r.status, 1) << open;
  }
}

TEST(RefusedUnit, ALoopStopsAtItsFirstRefusedFlush) {
  TempDir dir;
  Outcome r = run(dir,
              "OpenWriting('/dev/full'): n := 0:\n"
              "for i to 1000000 do n := n + 1; printf('%d %s\\n', i, CreateString(60, a)) od:\n"
              "OpenWriting(previous): lprint(n);\n");
  EXPECT_EQ(r.err, kFullReport);
  // The unit's buffer holds a few dozen such lines before its first flush.
  long turns = std::stol(r.out);
  EXPECT_GT(turns, 0);
  EXPECT_LT(turns, 1000);
  EXPECT_EQ(r.status, 1);
}

TEST(RefusedUnit, NestedInAFileUnitThatKeepsExactlyItsOwn) {
  TempDir dir;
  Outcome r = run(dir,
              "OpenWriting('outer.txt'): lprint(before):\n"
              "OpenWriting('/dev/full'):\n"
              "lprint(first):\n"
              "lprint(second):\n"
              "printf('no line end'):\n"
              "OpenWriting(previous):\n"
              "lprint(after):\n"
              "OpenWriting(previous):\n"
              "lprint(back);\n");
  // Two refused writes and the refused last flush: three reports, none in outer.txt.
  EXPECT_EQ(r.err, kFullReport + kFullReport + kFullReport);
  EXPECT_EQ(dir.read("outer.txt"), "before\nafter\n");
  EXPECT_EQ(r.out, "back\n");
  EXPECT_EQ(r.status, 1);
}

TEST(RefusedUnit, ALossFoundOnlyAtTheEnd) {
  for (const char* end : {"", "quit;\n", "exitWithStatus(0);\n"}) {
    TempDir dir;
    Outcome r = run(dir, std::string("OpenWriting('/dev/full'): printf('x\\n'):\n") + end);
    EXPECT_EQ(r.err, kFullReport) << end;
    EXPECT_EQ(r.out, "") << end;
    EXPECT_EQ(r.status, 1) << end;
  }
}

TEST(RefusedUnit, OpeningAnotherIsRefusedBeforeAnythingOpens) {
  TempDir dir;
  Outcome r = run(dir,
              "OpenWriting('/dev/full'): printf('y'):\n"
              "OpenWriting('new.txt'):\n"
              "OpenWriting(previous):\n"
              "lprint(back);\n"
              "OpenWriting(previous);\n");
  EXPECT_EQ(r.err, kFullReport);
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.txt")));
  // One previous was enough to come back: the stack had not grown.
  EXPECT_EQ(r.out, "back\nError, 'there is no previous output file open'\n");
  EXPECT_EQ(r.status, 1);
}

// A report that an ordinary error, a syntax error or the error exit could not
// write on the failing unit is repeated on standard error, before the refusal.
TEST(RefusedUnit, OtherReportsAreRepeatedOnStandardError) {
  struct Case {
    const char* script;
    std::vector<std::string> args;
    std::string err;
    const char* out;
  };
  const Case cases[] = {
      {"OpenWriting('/dev/full'):\nerror('boom');\nOpenWriting(previous): lprint(next);\n", {"-q"},
       "Error, 'boom'\n" + kFullReport, "next\n"},
      {"OpenWriting('/dev/full'):\nlprint(1 +);\nOpenWriting(previous): lprint(next);\n", {"-q"},
       "on line 2, syntax error:\nlprint(1 +);\n          ^\n" + kFullReport, "next\n"},
      {"OpenWriting('/dev/full'):\nlprint(lost);\nOpenWriting(previous): lprint(never);\n", {"-q", "-E"}, kFullReport,
       ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Outcome r = run(dir, c.script, c.args);
    EXPECT_EQ(r.err, c.err) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_EQ(r.status, 1) << c.script;
  }
}

// The echo of a batch run writes while a statement is read: its refusal is
// reported, and the reading goes on where it was.
TEST(RefusedUnit, TheEchoOfALongLineIsReportedAndReadingGoesOn) {
  TempDir dir;
  Outcome r = run(dir, "OpenWriting('/dev/full'):\n#" + std::string(10000, 'a') + "\nOpenWriting(previous):\nlprint(next);\n",
                  {});
  const std::string report = "Error, Pelmar cannot write to file /dev/full: " + kFullReason + "\n";
  // The long line's echo, then the next line's, refused as previous closes the unit.
  EXPECT_EQ(r.err, report + report);
  EXPECT_NE(r.out.find("> OpenWriting('/dev/full'):\n> lprint(next);\nnext\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
}

// An error leaving a deep recursion writes a profile line at every level as
// it unwinds, where nothing may be raised: the entry lines fill the unit's
// buffer, an exit line's write is refused, and that refusal is reported
// before the error's own report (which the unit refuses too).
TEST(RefusedUnit, ARefusalWhileAnErrorUnwindsIsReportedFirst) {
  TempDir dir;
  Outcome r = run(dir,
                  "f := proc(n) if n = 0 then error('bottom') fi; f(n-1) end:\n"
                  "set(profile = true): OpenWriting('/dev/full'):\n"
                  "f(150);\n"
                  "set(profile = false): OpenWriting(previous):\n"
                  "lprint(next);\n");
  EXPECT_EQ(r.err, kFullReport + "Error, (in f) bottom\n" + kFullReport);
  EXPECT_EQ(r.out, "next\n");
  EXPECT_EQ(r.status, 1);
}

// A refusal caught by traperror is the script's to answer: nothing is
// reported and the run's status stays as it was.
TEST(RefusedUnit, ATrappedRefusalIsTheScriptsToAnswer) {
  TempDir dir;
  Outcome r = run(dir, "OpenWriting('/dev/full'): e := traperror(lprint(x)): OpenWriting(previous): lprint(e);\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Pelmar cannot write to file /dev/full: " + kFullReason + "\n");
  EXPECT_EQ(r.status, 0);
}

TEST(RefusedStandardOutput, EndsPelmarWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-q"}, "Pelmar cannot write to standard output: " + kFullReason + "\n"},
      {{"-q", "-o", "/dev/full"}, "Pelmar cannot write to file /dev/full: " + kFullReason + "\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The units still open, a terminal among them, are closed on the way out.
    Outcome r = run(dir, "OpenWriting('kept.txt'): printf('kept\\n'): OpenWriting(terminal):\nlprint(lost);\nlprint(never);\n",
                c.args, "/dev/full");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.read("kept.txt"), "kept\n");
    EXPECT_EQ(r.status, 1);
  }
}

// Standard output refused while a unit's refusal is being reported: the
// report still comes, and a report the unit refused is still repeated. The
// library trace leaves a line in standard output's buffer, to be refused as
// the report flushes it first.
TEST(RefusedStandardOutput, AUnitsRefusalOnTheWayIsStillReported) {
  const std::string stdout_refused = "Pelmar cannot write to standard output: " + kFullReason + "\n";
  struct Case {
    const char* library;
    std::string err;
  };
  const Case cases[] = {
      {"lprint(lost);\n", kFullReport + stdout_refused},
      {"error('boom');\n", "Error, 'boom'\n" + kFullReport + stdout_refused},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("library.pel", c.library);
    Outcome r = run(dir, "OpenWriting('/dev/full'): printlevel := 6: ReadLibrary('" + dir.file("library.pel") +
                             "', x):\nlprint(never);\n", {"-q"}, "/dev/full");
    EXPECT_EQ(r.err, c.err) << c.library;
    EXPECT_EQ(r.status, 1) << c.library;
  }
}

// A reader that goes away ends an endless printer silently, at once.
TEST(RefusedStandardOutput, AReaderThatHasGoneEndsAnEndlessPrinter) {
  TempDir dir;
  dir.write("script.pel", "for i do lprint(i) od;\n");
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);  // pelmar holds no read end of its own
  pid_t pid = start(dir, fds[1], {"-q"});
  close(fds[1]);
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1) line += c;
  EXPECT_EQ(line, "1\n");
  close(fds[0]);
  EXPECT_EQ(wait_bounded(pid), 1);
  EXPECT_EQ(dir.read("err"), "");
}

}  // namespace
