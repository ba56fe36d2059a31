// Test helpers for pelmar at a terminal: a running pelmar whose standard
// input is a pseudo-terminal (its output on the terminal too, or on a
// pipe), whose terminal settings the test can read at any time, even after
// the process has ended, optionally under job control as a shell runs it;
// and a small screen model of what the terminal shows. Every wait has a
// generous deadline, and the child is always ended and reaped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace testenv {

struct TerminalSetup {
  bool output_on_terminal = true;  // else standard output and error go to a pipe
  std::string dir;                 // working directory ("": the test's own)
  std::vector<std::string> env;    // NAME=value settings added to the environment
  // Standard input read from this file instead of the terminal, which stays
  // the controlling terminal, reopened when the file ends.
  std::string stdin_file{};
  // Standard output and error written to this file instead (output_on_terminal
  // is then ignored).
  std::string stdout_file{};
  // As a job-control shell runs a command: pelmar in a process group of its
  // own that holds the terminal, below a session leader that stays alive,
  // so that the group is not orphaned and the suspend key really stops it.
  // (Alone, pelmar leads its session, whose keyboard stops the kernel
  // discards.) The leader reports every stop and moves the terminal
  // between the groups on request: foreground(), background(),
  // shell_takes_terminal().
  bool job_control = false;
  // As a shell without job control runs a command (`sh -c 'pelmar; ...'` in
  // a terminal window): pelmar in the process group of a session leader
  // that stays alive, the group that holds the terminal. The kernel counts
  // that group as orphaned and discards its keyboard stops; the leader
  // reports the other stops as under job_control.
  bool in_leaders_group = false;
  std::vector<int> ignored_signals{};  // started with these ignored, the others at their defaults
};

class TerminalPelmar {
 public:
  explicit TerminalPelmar(std::vector<std::string> args, TerminalSetup setup = {}) {
    args.insert(args.begin(), PELMAR_BINARY);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(tcgetattr(slave_, &initial_), 0);
    int out[2] = {-1, -1};
    if (!setup.output_on_terminal) {
      EXPECT_EQ(pipe(out), 0);
    }
    if (setup.job_control || setup.in_leaders_group) {
      start_under_leader(argv, setup, out[1]);
    } else {
      pid_ = waited_ = fork();
      if (pid_ == 0) {
        start_session();
        exec_pelmar(argv, setup, out[1]);
      }
    }
    if (!setup.output_on_terminal) {
      close(out[1]);
      pipe_ = out[0];
    }
  }
  ~TerminalPelmar() {
    if (waited_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      if (waited_ != pid_) kill(waited_, SIGKILL);
      waitpid(waited_, nullptr, 0);
    }
    for (int fd : {master_, slave_, pipe_, orders_, stops_})
      if (fd >= 0) close(fd);
  }
  TerminalPelmar(const TerminalPelmar&) = delete;
  TerminalPelmar& operator=(const TerminalPelmar&) = delete;

  pid_t pid() const { return pid_; }

  // Under job control: gives pelmar's group the terminal, or takes it back
  // for the leader's, and continues pelmar, as "fg" and "bg" do.
  void foreground() { order('f'); }
  void background() { order('b'); }
  // Under job control, pelmar stopped: the leader takes the terminal back
  // and its settings are put back as the test found them, as a shell does
  // when its job stops.
  void shell_takes_terminal() { shell_takes_terminal(initial_); }
  // The same, with the shell's own settings put in place.
  void shell_takes_terminal(const termios& modes) {
    order('t');
    EXPECT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0);
  }
  // The terminal's foreground process group, and the leader's group.
  pid_t foreground_group() const { return tcgetpgrp(master_); }
  pid_t leader_group() const { return waited_; }
  // With a leader: the signal of pelmar's next stop, 0 when none comes.
  int wait_stop() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (std::chrono::steady_clock::now() < deadline)
      if (int sig = stop_within(20)) return sig;
    return 0;
  }
  // With a leader: the signal of a stop already reported, 0 when none was.
  int stop_so_far() { return stop_within(0); }
  // The terminal's settings as the test set it up, and as they are now.
  const termios& initial_modes() const { return initial_; }
  termios modes() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }

  // Types keys at the terminal.
  void send(const std::string& keys) {
    EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads output until it holds `what` (count times).
  bool wait_for(const std::string& what, int count = 1) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (occurrences(what) < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      read_some(100);
    }
    return true;
  }

  // Waits until the terminal is in character-at-a-time mode: an editor is
  // waiting for keys, so what is typed now reaches it unchanged.
  bool wait_raw() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while ((modes().c_lflag & ICANON) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      read_some(20);
    }
    return true;
  }

  // Waits for the process to end, reading its output meanwhile; returns its
  // exit status, or minus the signal that ended it (-1000 on time-out).
  int finish(int seconds = 2 * kWaitSeconds) {
    if (orders_ >= 0) {
      close(orders_);  // the leader has no more to do than wait for pelmar
      orders_ = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      read_some(50);
      int status;
      if (waitpid(waited_, &status, WNOHANG) == waited_) {
        exited_ = true;
        while (read_some(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) return -1000;
    }
  }

  // Standard output and error (the terminal's output, or the pipe's).
  const std::string& output() const { return pipe_ >= 0 ? piped_ : screen_bytes_; }
  // What the terminal received, echo included.
  const std::string& terminal_output() const { return screen_bytes_; }

 private:
  static constexpr int kWaitSeconds = 30;

  int occurrences(const std::string& what) const {
    int n = 0;
    for (size_t at = output().find(what); at != std::string::npos; at = output().find(what, at + 1)) n++;
    return n;
  }

  // The signal of a stop the leader reports within ms milliseconds, or 0.
  int stop_within(int ms) {
    read_some(0);
    pollfd p{stops_, POLLIN, 0};
    unsigned char sig;
    return poll(&p, 1, ms) > 0 && read(stops_, &sig, 1) == 1 ? sig : 0;
  }

  // Reads what is waiting on the terminal and the pipe; false when nothing was.
  bool read_some(int ms) {
    pollfd p[2] = {{master_, POLLIN, 0}, {pipe_, POLLIN, 0}};
    if (poll(p, pipe_ >= 0 ? 2 : 1, ms) <= 0) return false;
    bool got = false;
    char buf[4096];
    if (p[0].revents & POLLIN) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) screen_bytes_.append(buf, static_cast<size_t>(n)), got = true;
    }
    if (pipe_ >= 0 && (p[1].revents & POLLIN)) {
      ssize_t n = read(pipe_, buf, sizeof buf);
      if (n > 0) piped_.append(buf, static_cast<size_t>(n)), got = true;
    }
    return got;
  }

  // A new session with the terminal as its controlling terminal, as a
  // user's session starts, whatever the test runner was started with
  // (under nohup, in the background of a script): every signal at its
  // default action, none blocked.
  void start_session() {
    for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
  }

  [[noreturn]] void exec_pelmar(std::vector<char*>& argv, const TerminalSetup& setup, int out) {
    for (int sig : setup.ignored_signals) signal(sig, SIG_IGN);
    int input = setup.stdin_file.empty() ? slave_ : open(setup.stdin_file.c_str(), O_RDONLY);
    if (input < 0) _exit(126);
    dup2(input, 0);
    int output = setup.output_on_terminal ? slave_ : out;
    if (!setup.stdout_file.empty()) output = open(setup.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0) _exit(126);
    dup2(output, 1);
    dup2(output, 2);
    if (!setup.dir.empty() && chdir(setup.dir.c_str()) != 0) _exit(126);
    for (const std::string& e : setup.env) putenv(const_cast<char*>(e.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }

  // The leader tells pelmar's pid, then the signal of each stop on `stops_`,
  // and takes orders from `orders_`; it ends as pelmar ends.
  void start_under_leader(std::vector<char*>& argv, const TerminalSetup& setup, int out) {
    int pids[2], stops[2], orders[2];
    EXPECT_EQ(pipe2(pids, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(stops, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(orders, O_CLOEXEC), 0);
    waited_ = fork();
    if (waited_ == 0) {
      start_session();
      signal(SIGTTOU, SIG_IGN);  // moving the terminal from the background, as a shell does
      close(orders[1]);
      pid_t pelmar = fork();
      if (pelmar == 0) {
        if (setup.job_control) {
          setpgid(0, 0);
          tcsetpgrp(slave_, getpid());
        }
        signal(SIGTTOU, SIG_DFL);
        exec_pelmar(argv, setup, out);
      }
      if (setup.job_control) setpgid(pelmar, pelmar);
      ssize_t told = write(pids[1], &pelmar, sizeof pelmar);
      (void)told;
      lead(pelmar, stops[1], orders[0]);
    }
    close(pids[1]);
    close(stops[1]);
    close(orders[0]);
    EXPECT_EQ(read(pids[0], &pid_, sizeof pid_), static_cast<ssize_t>(sizeof pid_));
    close(pids[0]);
    stops_ = stops[0];
    orders_ = orders[1];
  }

  // The leader's loop: passes on pelmar's stops, carries out the orders
  // while they come, and at pelmar's end ends as pelmar did.
  [[noreturn]] void lead(pid_t pelmar, int stops, int orders) {
    for (;;) {
      int status;
      if (waitpid(pelmar, &status, WNOHANG | WUNTRACED) == pelmar) {
        if (WIFSTOPPED(status)) {
          unsigned char sig = static_cast<unsigned char>(WSTOPSIG(status));
          ssize_t told = write(stops, &sig, 1);
          (void)told;
        } else if (WIFSIGNALED(status)) {
          signal(WTERMSIG(status), SIG_DFL);
          raise(WTERMSIG(status));
        } else {
          _exit(WEXITSTATUS(status));
        }
      }
      pollfd p{orders, POLLIN, 0};  // once the orders end, only a pause
      char what;
      if (poll(&p, 1, 10) <= 0) continue;
      if (read(orders, &what, 1) != 1) {
        orders = -1;
        continue;
      }
      tcsetpgrp(slave_, what == 'f' ? pelmar : getpgrp());
      if (what != 't') kill(-pelmar, SIGCONT);
    }
  }

  void order(char what) { EXPECT_EQ(write(orders_, &what, 1), 1); }

  pid_t pid_ = -1;
  pid_t waited_ = -1;  // the child: pelmar, or its leader
  int master_ = -1, slave_ = -1, pipe_ = -1;
  int orders_ = -1, stops_ = -1;  // the pipes to and from the leader
  bool exited_ = false;
  termios initial_{};
  std::string screen_bytes_, piped_;
};

// Whether two terminal settings are the same in every field that matters.
inline bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// Whether `holds` comes true within `tries` looks, 10 ms apart.
inline bool within_a_moment(const std::function<bool()>& holds, int tries = 200) {
  for (int i = 0; i < tries; i++) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Seconds on the steady clock since `start`.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends the signals to pelmar's group in turn: pelmar must end by the first
// within 2 s.
inline void end_group_by(TerminalPelmar& p, std::initializer_list<int> signals) {
  auto sent = std::chrono::steady_clock::now();
  for (int sig : signals) kill(-p.pid(), sig);
  EXPECT_EQ(p.finish(10), -*signals.begin()) << p.output();
  EXPECT_LT(seconds_since(sent), 2.0);
}

// Under job control, pelmar stopped: the leader takes the terminal with
// cooked settings of its own (another erase character than pelmar found),
// then ends pelmar as "kill %1" does, SIGTERM and then SIGCONT to pelmar's
// group. pelmar must end by SIGTERM within 2 s, the leader's settings left
// as they are.
inline void kill_stopped_job(TerminalPelmar& p) {
  termios shells = p.initial_modes();
  shells.c_cc[VERASE] = shells.c_cc[VERASE] == 0x7f ? 0x08 : 0x7f;
  p.shell_takes_terminal(shells);
  ASSERT_TRUE(within_a_moment([&] { return p.foreground_group() == p.leader_group(); }));
  end_group_by(p, {SIGTERM, SIGCONT});
  EXPECT_TRUE(same_modes(p.modes(), shells));
}

// Whether the settings are the editor's: one key at a time, no echo.
inline bool is_raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == 0 && t.c_cc[VMIN] == 1; }

// A setup under job control, started with the signals given ignored.
inline TerminalSetup under_job_control(std::vector<int> ignored = {}, std::string dir = "") {
  TerminalSetup setup;
  setup.job_control = true;
  setup.dir = std::move(dir);
  setup.ignored_signals = std::move(ignored);
  return setup;
}

// Ends a session at the prompt: status 0, the terminal as it was found.
inline void quit_at_the_prompt(TerminalPelmar& p) {
  ASSERT_TRUE(p.wait_raw());
  p.send("quit\r");
  EXPECT_EQ(p.finish(), 0);
  EXPECT_TRUE(same_modes(p.modes(), p.initial_modes()));
}

// What a terminal shows after receiving some bytes: carriage return, line
// feed, backspace and printable characters move and write; bells are
// counted; anything else is ignored.
struct Screen {
  std::vector<std::string> rows{1};
  size_t row = 0, col = 0;
  int bells = 0;

  void feed(const std::string& bytes) {
    for (char ch : bytes) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c == '\r') {
        col = 0;
      } else if (c == '\n') {
        if (++row == rows.size()) rows.emplace_back();
      } else if (c == '\b') {
        if (col > 0) col--;
      } else if (c == '\a') {
        bells++;
      } else if (c >= 32 && c < 127) {
        std::string& r = rows[row];
        if (r.size() <= col) r.resize(col + 1, ' ');
        r[col++] = static_cast<char>(c);
      }
    }
  }
  // Row i without its trailing blanks.
  std::string text(size_t i) const {
    std::string r = rows[i];
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
  }
};

}  // namespace testenv
