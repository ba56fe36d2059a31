// Child processes started from argument vectors, and shell commands with a
// time limit.
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <utility>

#include "errors.h"
#include "printer.h"
#include "session.h"

extern char** environ;

namespace kernel {

namespace {

long long monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The spawn attributes and file actions, released on every way out.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// What the last continue of pelmar during a loan found: the terminal's
// foreground group at that moment (tcgetpgrp is safe in a handler), or
// kNoContinue when none has come since the loan last judged one. A continue
// is judged by who held the terminal when it came, not by who holds it when
// pelmar next looks: by then a job of the command's own may hold it. Read
// and cleared in one exchange, so that no continue falls between the two;
// of several continues between two judgements the last counts.
constexpr pid_t kNoContinue = -2;
std::atomic<pid_t> holderAtContinue{kNoContinue};
static_assert(std::atomic<pid_t>::is_always_lock_free, "written from a signal handler");
volatile sig_atomic_t terminalOnLoan = -1;  // the terminal the handler reads

void note_continue(int) {
  int saved = errno;
  holderAtContinue.store(tcgetpgrp(terminalOnLoan));
  errno = saved;
}

// Whether a continue waits to be judged.
bool continue_waiting() { return holderAtContinue.load() != kNoContinue; }

// The parent and process group of a process, from /proc; false once it has
// gone.
bool read_parent_and_group(pid_t pid, pid_t* parent, pid_t* group) {
  char path[32], line[512];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, line, sizeof line - 1);
  close(fd);
  if (n <= 0) return false;
  line[n] = '\0';
  // pid (name) state ppid pgrp ...: the name may hold blanks and parentheses.
  const char* after_name = std::strrchr(line, ')');
  int ppid = 0, pgrp = 0;
  if (after_name == nullptr || std::sscanf(after_name + 1, " %*c %d %d", &ppid, &pgrp) != 2) return false;
  *parent = ppid;
  *group = pgrp;
  return true;
}

// Whether the process is pelmar or descends from it.
bool is_or_descends_from_pelmar(pid_t pid) {
  const pid_t self = getpid();
  // Bounded: a parent id read just as its process ends may be reused.
  for (int depth = 0; depth < 1024 && pid > 1; depth++) {
    if (pid == self) return true;
    pid_t parent, group;
    if (!read_parent_and_group(pid, &parent, &group)) return false;
    pid = parent;
  }
  return false;
}

// Whether some process of the group descends from pelmar: its leader, while
// it runs, else any member found in /proc.
bool group_descends_from_pelmar(pid_t group) {
  pid_t parent, members_group;
  if (read_parent_and_group(group, &parent, &members_group) && members_group == group)
    return is_or_descends_from_pelmar(parent);
  DIR* procs = opendir("/proc");
  if (procs == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(procs)) {
    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid > 0 && read_parent_and_group(pid, &parent, &members_group) && members_group == group &&
        is_or_descends_from_pelmar(parent)) {
      found = true;
      break;
    }
  }
  closedir(procs);
  return found;
}

// Whether the command made the group for a job of its own: a process of it
// descends from pelmar (through the command's shell), or none of it is
// left. A user's shell outlives the job it runs; a command's short job
// often does not.
bool made_by_command(pid_t group) {
  // kill(-1) would ask after every process pelmar may signal, not group 1.
  if (group > 1 && kill(-group, 0) != 0 && errno == ESRCH) return true;
  return group_descends_from_pelmar(group);
}

// Lends pelmar's controlling terminal to a command's group for the lifetime
// of the loan, whenever pelmar's group holds it: as the command starts, and
// again each time pelmar is brought to the foreground while it runs.
// SIGTTOU stays blocked meanwhile, so that pelmar, in the background while
// the command runs, can take the terminal back; the command starts with the
// mask pelmar had before. At the end the terminal comes back to pelmar from
// whichever group holds it (the command may have handed it to a job of its
// own), unless pelmar was continued in the background since it last lent
// it: then the user's shell, or whatever job the user brought forward
// since, keeps it.
class TerminalLoan {
 public:
  TerminalLoan() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &saved_mask_);
    tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_ < 0) return;
    leads_session_ = getsid(0) == getpid();
    terminalOnLoan = tty_;
    holderAtContinue.store(kNoContinue);
    struct sigaction sa {};
    sa.sa_handler = note_continue;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &sa, &saved_continue_);
    lent_ = holds_terminal();
  }
  ~TerminalLoan() {
    if (tty_ >= 0) {
      // Lent at the start, the terminal comes back also from a command that
      // failed to start (the hand-over comes before its program is run).
      judge_continue();
      if (lent_) tcsetpgrp(tty_, getpgrp());
      sigaction(SIGCONT, &saved_continue_, nullptr);
      holderAtContinue.store(kNoContinue);
      terminalOnLoan = -1;
      close(tty_);
    }
    sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  TerminalLoan(const TerminalLoan&) = delete;
  TerminalLoan& operator=(const TerminalLoan&) = delete;

  // The terminal to hand to the command's group as it starts, or -1 when
  // pelmar's group does not hold one.
  int terminal() const { return lent_ ? tty_ : -1; }
  const sigset_t* saved_mask() const { return &saved_mask_; }
  // Whether pelmar has a controlling terminal, whichever group holds it.
  bool has_terminal() const { return tty_ >= 0; }
  // The command has started, leading this group.
  void lent_to(pid_t group) { group_ = group; }

  // Takes the terminal back when the command's group holds it.
  void take_back() {
    if (tty_ >= 0 && group_ > 0 && tcgetpgrp(tty_) == group_) tcsetpgrp(tty_, getpgrp());
  }
  // Hands the terminal to the command's group when pelmar's group holds it
  // (brought to the foreground).
  void lend_if_foreground() {
    if (group_ > 0 && holds_terminal() && tcsetpgrp(tty_, group_) == 0) lent_ = true;
  }
  // Judges the last continue since the previous judgement: in the
  // background ("bg") when, as it came, the terminal was held by a group
  // that is neither pelmar's nor the command's nor one the command made.
  // The terminal is then no longer pelmar's to take back. A session leader
  // is never continued in the background: no shell above it can have taken
  // the terminal. Best while the command's shell runs: once it is killed,
  // its jobs no longer descend from pelmar (ContinueJudgedFirst sees to it;
  // the end of the loan judges only what came during the kill itself).
  void judge_continue() {
    pid_t holder = holderAtContinue.exchange(kNoContinue);
    if (holder == kNoContinue || !lent_ || leads_session_) return;
    // -1: the terminal could not be read; 0: no group held it.
    if (holder <= 0 || holder == getpgrp() || holder == group_) return;
    if (!made_by_command(holder)) lent_ = false;
  }

 private:
  bool holds_terminal() const { return tty_ >= 0 && tcgetpgrp(tty_) == getpgrp(); }

  int tty_ = -1;
  bool leads_session_ = false;
  bool lent_ = false;  // pelmar lent the terminal and has not since run in the background
  pid_t group_ = 0;    // 0 until the command has started
  sigset_t saved_mask_;
  struct sigaction saved_continue_ {};
};

// Judges a continue not yet judged as the call ends. Declared after the
// command's child, so that on every way out (its end, a time-out, an
// interrupt, an error) this comes before the child's group is killed.
class ContinueJudgedFirst {
 public:
  explicit ContinueJudgedFirst(TerminalLoan& loan) : loan_(loan) {}
  ~ContinueJudgedFirst() { loan_.judge_continue(); }
  ContinueJudgedFirst(const ContinueJudgedFirst&) = delete;
  ContinueJudgedFirst& operator=(const ContinueJudgedFirst&) = delete;

 private:
  TerminalLoan& loan_;
};

// Stops pelmar's process group with the suspend signal, as the terminal's
// suspend key would, so that a job-control shell above gets the terminal
// and its prompt back; returns once pelmar is continued. Returns at once
// where the signal cannot stop pelmar: ignored or blocked since start, or a
// process group that the kernel does not stop (orphaned, as a session
// leader's on a terminal without job control).
void stop_own_group() {
  struct sigaction now {};
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  if (sigaction(SIGTSTP, nullptr, &now) != 0 || now.sa_handler == SIG_IGN || sigismember(&blocked, SIGTSTP)) return;
  // Unblocked in this thread, the stop takes effect before kill returns.
  kill(0, SIGTSTP);
}

bool deadline_passed(long long deadline) { return MillisecondsLeft(deadline) == 0; }

// The command has stopped (the suspend key reaches only its group): pelmar
// stops with it, as a job-control shell's job does, with the terminal taken
// back for the shell. Continued, pelmar continues the command, which gets
// the terminal again when pelmar's group holds it ("fg"), not otherwise
// ("bg"). Past the limit by then, the command is left stopped to be killed:
// continued, a full-screen program would take the screen only to be killed.
void stop_along_with_command(TerminalLoan& loan, pid_t group, long long deadline) {
  loan.take_back();
  stop_own_group();
  loan.judge_continue();
  if (deadline_passed(deadline)) return;
  loan.lend_if_foreground();
  kill(-group, SIGCONT);
}

// How often a command at work is looked at for a stop, in milliseconds.
constexpr int kLookEveryMs = 100;

// Looks at a command at work every kLookEveryMs whether or not its output
// flows, and at once after a continue of pelmar: a command that writes
// without pause still gets the terminal soon after an "fg".
class Looks {
 public:
  explicit Looks(std::function<void()> look) : look_(std::move(look)), due_(monotonic_ms() + kLookEveryMs) {}

  void when_due() {
    if (monotonic_ms() < due_ && !continue_waiting()) return;
    look_();
    due_ = monotonic_ms() + kLookEveryMs;
  }
  // The sooner of the deadline and the next look.
  long long next(long long deadline) const { return deadline == kNoDeadline ? due_ : std::min(deadline, due_); }

 private:
  std::function<void()> look_;
  long long due_;
};

// Waits for input on fd until the deadline: true when some is there (or the
// pipe has ended), false when the deadline came first. Looks at the command
// as they fall due. An interrupt goes on to the top level.
bool wait_for_input(int fd, long long deadline, Looks& looks) {
  for (;;) {
    if (deadline_passed(deadline)) return false;
    looks.when_due();
    pollfd p{fd, POLLIN | POLLPRI, 0};
    int r = poll(&p, 1, MillisecondsLeft(looks.next(deadline)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) userror("command ended in error");
    if (r < 0) PollInterrupt();
  }
}

// Appends everything fd delivers until its end or the deadline; false when
// the deadline came first.
bool read_until_end(int fd, long long deadline, ByteBlocks& out, Looks& looks) {
  for (;;) {
    if (!wait_for_input(fd, deadline, looks)) return false;
    long n = out.read_from(fd);
    if (n == 0) return true;
    if (n < 0 && errno != EINTR && errno != EAGAIN) userror("command ended in error");
  }
}

// Reaps the child before the deadline, looking at it between waits (at
// once after a continue, which ends a wait); false when the deadline came
// first.
bool wait_for_end(ChildProcess& child, long long deadline, int* status, Looks& looks) {
  for (;;) {
    if (child.wait_until(looks.next(deadline), status)) return true;
    if (deadline_passed(deadline)) return false;
    looks.when_due();
  }
}

}  // namespace

long ByteBlocks::read_from(int fd) {
  constexpr size_t kFirstBlock = 1 << 16, kLargestBlock = 1 << 23;
  if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
    size_t capacity = blocks_.empty() ? kFirstBlock : std::min(2 * blocks_.back().capacity, kLargestBlock);
    blocks_.push_back(Block{std::unique_ptr<char[]>(new char[capacity]), capacity, 0});
  }
  Block& b = blocks_.back();
  ssize_t n = read(fd, b.data.get() + b.used, b.capacity - b.used);
  if (n > 0) {
    b.used += static_cast<size_t>(n);
    size_ += static_cast<size_t>(n);
  }
  return n;
}

void ByteBlocks::copy_to(char* dst) const {
  for (const Block& b : blocks_) {
    std::memcpy(dst, b.data.get(), b.used);
    dst += b.used;
  }
}

std::string ByteBlocks::str() const {
  std::string s(size_, '\0');
  copy_to(s.data());
  return s;
}

long long DeadlineAfter(double seconds) {
  return monotonic_ms() + static_cast<long long>(std::ceil(seconds * 1000));
}

int MillisecondsLeft(long long deadline) {
  if (deadline == kNoDeadline) return -1;
  long long left = deadline - monotonic_ms();
  if (left <= 0) return 0;
  return left > 1000000000 ? 1000000000 : static_cast<int>(left);
}

pid_t spawn_reading(const char* const argv[], const SpawnOptions& opt, int* out_fd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  // A larger pipe lets the child write on while pelmar reads: fewer switches
  // between the two for long outputs (the system's default where refused).
  fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
  SpawnSetup s;
  if (opt.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&s.actions, opt.stdin_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&s.actions, fds[1], STDOUT_FILENO);
  short flags = POSIX_SPAWN_SETSIGDEF;
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored SIGPIPE would survive the exec; a caught SIGCHLD belongs to pelmar.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  if (opt.own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&s.attr, 0);
    if (opt.terminal_fd >= 0) posix_spawn_file_actions_addtcsetpgrp_np(&s.actions, opt.terminal_fd);
  }
  if (opt.sigmask != nullptr) {
    flags |= POSIX_SPAWN_SETSIGMASK;
    posix_spawnattr_setsigmask(&s.attr, opt.sigmask);
  }
  posix_spawnattr_setflags(&s.attr, flags);
  char* const* args = const_cast<char* const*>(argv);
  pid_t pid = -1;
  int err = std::strchr(argv[0], '/') != nullptr ? posix_spawn(&pid, argv[0], &s.actions, &s.attr, args, environ)
                                                 : posix_spawnp(&pid, argv[0], &s.actions, &s.attr, args, environ);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    errno = err;
    return -1;
  }
  *out_fd = fds[0];
  return pid;
}

ChildProcess::ChildProcess(const char* const argv[], const SpawnOptions& opt) : group_(opt.own_group) {
  pid_ = spawn_reading(argv, opt, &out_fd_);
  if (pid_ > 0) pid_fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

bool ChildProcess::stopped_since_last_look() {
  if (pid_ <= 0) return false;
  siginfo_t info{};
  // WSTOPPED alone: an end is left for wait_until to reap.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG) == 0 && info.si_pid == pid_;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(group_ ? -pid_ : pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (pid_fd_ >= 0) close(pid_fd_);
}

bool ChildProcess::wait_until(long long deadline, int* status) {
  for (;;) {
    pid_t r = waitpid(pid_, status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      if (r < 0) *status = -1;  // reaped by someone else: its status is lost
      pid_ = -1;
      return true;
    }
    int ms = MillisecondsLeft(deadline);
    if (ms == 0) return false;
    // Without a descriptor for the child's end, look again every few milliseconds.
    pollfd p{pid_fd_, POLLIN, 0};
    if (pid_fd_ < 0 && (ms < 0 || ms > 5)) ms = 5;
    if (poll(&p, pid_fd_ >= 0 ? 1 : 0, ms) < 0 && errno == EINTR) {
      PollInterrupt();
      return false;
    }
  }
}

TimedResult TimedCallSystem(const char* command, long secs) {
  long long deadline = secs == 0 ? kNoDeadline : DeadlineAfter(static_cast<double>(secs));
  TerminalLoan loan;  // declared first: the terminal comes back after the child is gone
  SpawnOptions opt;
  opt.own_group = true;
  opt.terminal_fd = loan.terminal();
  opt.sigmask = loan.saved_mask();
  const char* argv[] = {"/bin/sh", "-c", command, nullptr};
  ChildProcess child(argv, opt);
  if (!child.started()) {
    int reason = errno;
    prpart("command: ");
    prpart(command);
    mendline();
    errno = reason;
    std::perror("TimedCallSystem failed");
    userror("Cannot create pipe");
  }
  pid_t group = child.pid();
  loan.lent_to(group);
  ContinueJudgedFirst judged_first(loan);
  // Without a controlling terminal there is no job control to answer: a
  // stop of the command stays as whoever sent it left it.
  Looks looks([&] {
    if (!loan.has_terminal()) return;
    loan.judge_continue();
    if (child.stopped_since_last_look()) stop_along_with_command(loan, group, deadline);
    else loan.lend_if_foreground();
  });
  TimedResult r;
  bool ended;
  try {
    ended = read_until_end(child.output(), deadline, r.output, looks);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  if (!ended || !wait_for_end(child, deadline, &r.status, looks)) {
    r = TimedResult{};
    r.timed_out = true;
  }
  return r;
}

}  // namespace kernel
