// Test helpers for the whole program: a running pelmar on pipes or on a
// pseudo-terminal, and a fresh temporary directory per test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testenv {

inline std::string lib() { return std::string(PELMAR_SOURCE_DIR) + "/lib"; }

// How a Pelmar starts besides its arguments.
struct ProgramSetup {
  bool on_terminal = false;      // standard input, output and error on a pseudo-terminal
  std::string dir;               // working directory ("" : the test's own)
  std::vector<std::string> env;  // NAME=value settings added to the environment
  // On the terminal: no echo of the input and no rewriting of line ends, so
  // that the output reads as on a pipe (but arrives line by line).
  bool quiet_terminal = false;
  std::string stdin_file{};  // off the terminal: standard input read from this file instead of a pipe
  std::string via{};         // a program on the path that starts pelmar (such as nohup)
  // The interrupt key ignored at start, as a shell without job control
  // starts a background job; else at its default, however the tests started.
  bool interrupt_ignored = false;
};

// A running pelmar with its standard input and output (and error) on pipes,
// or on a pseudo-terminal.
class Pelmar {
 public:
  explicit Pelmar(std::vector<std::string> args, bool on_terminal = false)
      : Pelmar(std::move(args), ProgramSetup{on_terminal, "", {}}) {}
  Pelmar(std::vector<std::string> args, const ProgramSetup& setup) {
    args.insert(args.begin(), PELMAR_BINARY);
    if (!setup.via.empty()) args.insert(args.begin(), setup.via);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (setup.on_terminal) {
      termios modes{};
      cfmakeraw(&modes);
      modes.c_lflag |= ICANON | ISIG;  // lines and the interrupt key as usual
      pid_ = forkpty(&out_, nullptr, setup.quiet_terminal ? &modes : nullptr, nullptr);
      if (pid_ == 0) exec_in_child(argv, setup);
      in_ = out_;
      return;
    }
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();  // no controlling terminal: /dev/tty is not the tester's
      int input = setup.stdin_file.empty() ? in[0] : open(setup.stdin_file.c_str(), O_RDONLY);
      if (input < 0) _exit(126);
      dup2(input, 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(in[1]);
      close(out[0]);
      exec_in_child(argv, setup);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (!setup.stdin_file.empty()) close_input();
  }
  ~Pelmar() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ != out_ && in_ >= 0) close(in_);
    close(out_);
  }
  Pelmar(const Pelmar&) = delete;
  Pelmar& operator=(const Pelmar&) = delete;

  pid_t pid() const { return pid_; }
  // The pseudo-terminal's master side (on_terminal only).
  int terminal() const { return out_; }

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
  [[noreturn]] static void exec_in_child(std::vector<char*>& argv, const ProgramSetup& setup) {
    if (!setup.dir.empty() && chdir(setup.dir.c_str()) != 0) _exit(126);
    for (const std::string& e : setup.env) putenv(const_cast<char*>(e.c_str()));
    signal(SIGINT, setup.interrupt_ignored ? SIG_IGN : SIG_DFL);
    execvp(argv[0], argv.data());
    _exit(127);
  }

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

// What /proc/PID/stat says of a process.
struct ProcessInfo {
  pid_t pid;
  char state;  // R, S, Z (ended, not yet reaped), ...
  pid_t ppid;
  pid_t pgrp;
  pid_t session;
};

// Every process of the system.
inline std::vector<ProcessInfo> processes() {
  std::vector<ProcessInfo> all;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (command) state ppid pgrp session ...: the command may hold blanks and parentheses.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    ProcessInfo p{std::atoi(line.c_str()), 0, 0, 0, 0};
    if (rest >> p.state >> p.ppid >> p.pgrp >> p.session) all.push_back(p);
  }
  return all;
}

// A fresh directory under the temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelmar_testXXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // The names in the directory.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.insert(e.path().filename().string());
    return names;
  }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Writes content gzip-compressed under name (gzip started without a shell).
  void write_gzipped(const std::string& name, const std::string& content) const {
    write(".plain", content);
    pid_t pid = fork();
    if (pid == 0) {
      int in = open(file(".plain").c_str(), O_RDONLY);
      int out = open(file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      execlp("gzip", "gzip", "-c", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0) << "gzip of " << name;
    std::filesystem::remove(file(".plain"));
  }

 private:
  std::string path_;
};

}  // namespace testenv
