// The whole program as a user starts it: banner, echo and cpu line, compressed
// input, the terminal reopened at the end of input, and the interrupt key.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A running pelmar with its standard input and output (and error) on pipes,
// or on a pseudo-terminal.
class Pelmar {
 public:
  Pelmar(std::vector<std::string> args, bool on_terminal = false) {
    args.insert(args.begin(), PELMAR_BINARY);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (on_terminal) {
      pid_ = forkpty(&out_, nullptr, nullptr, nullptr);
      if (pid_ == 0) {
        execv(argv[0], argv.data());
        _exit(127);
      }
      in_ = out_;
      return;
    }
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();  // no controlling terminal: /dev/tty is not the tester's
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(in[1]);
      close(out[0]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Pelmar() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ != out_) close(in_);
    close(out_);
  }

  void send(const std::string& s) { EXPECT_EQ(write(in_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  void close_input() {
    close(in_);
    in_ = -1;
  }
  void interrupt() { kill(pid_, SIGINT); }

  // Reads output until it contains `what` (or 10 seconds pass).
  bool wait_for(const std::string& what) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output_.find(what) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !read_some(100)) return false;
    }
    return true;
  }

  // Reads everything until the process ends; returns its exit status (-1 on a signal or time-out).
  int finish() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && read_some(100)) {
    }
    for (;;) {
      int status;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  const std::string& output() const { return output_; }

 private:
  // False once the output is closed.
  bool read_some(int ms) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool exited_ = false;
  std::string output_;
};

std::string lib() { return std::string(PELMAR_SOURCE_DIR) + "/lib"; }

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/pelmar_shellXXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  void write(const std::string& name, const std::string& content) const { std::ofstream(file(name)) << content; }
  // Writes content gzip-compressed under name.
  void write_gzipped(const std::string& name, const std::string& content) const {
    write("plain.tmp", content);
    std::string cmd = "gzip -c '" + file("plain.tmp") + "' > '" + file(name) + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

 private:
  std::string path_;
};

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

TEST(Shell, TerminalIsReopenedFourTimes) {
  Pelmar p({"-q", "-l", lib()}, true);
  for (int i = 0; i < 5; i++) {
    p.send("!echo round" + std::to_string(i) + "\n");
    ASSERT_TRUE(p.wait_for("round" + std::to_string(i) + "\r\n!")) << p.output();
    p.send("\x04");  // end of input at the terminal
  }
  EXPECT_EQ(p.finish(), 0);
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
