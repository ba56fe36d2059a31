// Shell commands with a time limit: their results, nothing left behind after
// a time-out or an interrupt, the terminal lent to the command and taken
// back, and the suspend key during a command.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/process.h"
#include "kernel_env.h"
#include "program_env.h"
#include "terminal_env.h"

using namespace kernel;
using testenv::error_of;
using testenv::Pelmar;
using testenv::ProgramSetup;
using testenv::TempDir;
using testenv::within_a_moment;

namespace {

long open_descriptors() {
  long n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// The process group a command recorded in file (its shell's pid, which leads
// the group), read once the command has written it.
pid_t recorded_group(const std::string& file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

// Whether a process of the group still runs (zombies aside).
bool group_runs(pid_t group) {
  for (const testenv::ProcessInfo& p : testenv::processes())
    if (p.pgrp == group && p.state != 'Z') return true;
  return false;
}

// True once every process of the groups is gone: none runs within a moment
// (a SIGKILL lands at once), and none is left at all once init has reaped
// the orphans (kill(-group, 0) fails with ESRCH), which may take a while.
bool groups_gone(const std::vector<pid_t>& groups) {
  for (pid_t g : groups) {
    bool runs = true;
    for (int i = 0; i < 100 && (runs = group_runs(g)); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (runs) return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (pid_t g : groups) {
    while (kill(-g, 0) == 0 || errno != ESRCH) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

TEST(TimedCallSystem, CommandsThatEndInTime) {
  struct Case {
    const char* command;
    int status;
    std::string output;
  } cases[] = {
      {"echo hi", 0, "hi\n"},
      {"echo out; exit 3", 768, "out\n"},
      {"printf 'a\\000b'", 0, std::string("a\0b", 3)},
      {"kill -9 $$", 9, ""},
      {"exec >&-; sleep 0.2; exit 4", 1024, ""},
  };
  for (const Case& c : cases) {
    TimedResult r = TimedCallSystem(c.command, 5);
    EXPECT_FALSE(r.timed_out) << c.command;
    EXPECT_EQ(r.status, c.status) << c.command;
    EXPECT_EQ(r.output.str(), c.output) << c.command;
  }
}

TEST(TimedCallSystem, OutputInBurstsIsKeptWhole) {
  TimedResult r = TimedCallSystem("head -c 7000 /dev/zero; sleep 0.2; head -c 7000 /dev/zero; sleep 0.2; "
                                  "head -c 6000 /dev/zero", 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.str(), std::string(20000, '\0'));
}

TEST(TimedCallSystem, TimeOutsLeaveNothingBehind) {
  TempDir dir;
  const std::string pidfile = dir.file("pid");
  const std::string record = "echo $$ > '" + pidfile + "'; ";
  const std::string commands[] = {
      record + "sleep 10",
      record + "printf x; sleep 10",
      record + "sleep 10 & sleep 10",
      record + "exec >&-; sleep 10",  // output ended, the exit does not come
      record + "while :; do echo yes; done",
  };
  std::vector<pid_t> groups;
  for (const std::string& command : commands) {
    long fds = open_descriptors();
    auto start = std::chrono::steady_clock::now();
    TimedResult r = TimedCallSystem(command.c_str(), 1);
    double took = testenv::seconds_since(start);
    EXPECT_TRUE(r.timed_out) << command;
    EXPECT_EQ(r.output.size(), 0u) << command;
    EXPECT_LT(took, 3.0) << command;
    groups.push_back(recorded_group(pidfile));
    EXPECT_EQ(open_descriptors(), fds) << command;
  }
  EXPECT_TRUE(groups_gone(groups));
}

TEST(TimedCallSystem, CommandThatCannotStart) {
  // A descriptor limit at the lowest free number: no pipe can be made.
  int lowest = dup(0);
  close(lowest);
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  setrlimit(RLIMIT_NOFILE, &tight);
  std::string err = error_of([] { TimedCallSystem("echo hi", 1); });
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(err, "Cannot create pipe");
}

// Whether a signal sent to the process as a whole waits, not yet taken by
// any of its threads.
bool signal_waits(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// ---- the whole program ----------------------------------------------------------------------------

TEST(TimedCallSystemProgram, InterruptKillsTheCommandAndGoesOn) {
  TempDir dir;
  Pelmar p({"-q", "-l", testenv::lib()}, ProgramSetup{false, dir.path(), {}});
  p.send("TimedCallSystem('echo $$ > pid; sleep 30', 0);\n");
  ASSERT_TRUE(within_a_moment([&] { return recorded_group(dir.file("pid")) > 0; }, 1000));
  pid_t group = recorded_group(dir.file("pid"));
  p.interrupt();
  // The second only once the first is taken: two that wait together are one.
  ASSERT_TRUE(within_a_moment([&] { return !signal_waits(p.pid(), SIGINT); }, 1000));
  p.interrupt();
  EXPECT_TRUE(groups_gone({group}));
  p.send("printf('after\\n');\n");
  EXPECT_TRUE(p.wait_for("after\n")) << p.output();
}

// Whether pelmar's group holds the pseudo-terminal again (within a moment).
bool holds_terminal(const Pelmar& p) {
  for (int i = 0; i < 100; i++) {
    if (tcgetpgrp(p.terminal()) == p.pid()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(TimedCallSystemProgram, CommandReadsTheTerminal) {
  Pelmar p({"-q", "-l", testenv::lib()}, true);
  p.send("printf('%A\\n', TimedCallSystem('read x; echo $x', 5));\n");
  // The command's group holds the terminal while it waits for its line; the
  // line is typed only then, however long pelmar takes to start it.
  ASSERT_TRUE(within_a_moment([&] { return tcgetpgrp(p.terminal()) != p.pid(); }, 1000));
  p.send("abc\n");
  EXPECT_TRUE(p.wait_for("[0, 'abc\\n']")) << p.output();
  EXPECT_TRUE(holds_terminal(p));
  p.send("printf('%A\\n', TimedCallSystem('read x; echo $x', 1));\n");
  EXPECT_TRUE(p.wait_for("[-1, '(Timeout)']")) << p.output();
  EXPECT_TRUE(holds_terminal(p));
  p.send("printf('%A\\n', TimedCallSystem('echo ok', 1));\n");
  EXPECT_TRUE(p.wait_for("[0, 'ok\\n']")) << p.output();
}

// ---- the suspend key during a command --------------------------------------------------------

using testenv::TerminalPelmar;

// The name of the program a process runs; "" once it has gone.
std::string program_of(pid_t pid) {
  std::string name;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::getline(comm, name);
  return name;
}

// Whether a process of the group runs the program.
bool group_runs_program(pid_t group, const std::string& program) {
  for (const testenv::ProcessInfo& q : testenv::processes())
    if (q.pgrp == group && program_of(q.pid) == program) return true;
  return false;
}

// Waits until the command (which records its group in dir's file "pid",
// then runs the program, "exec sleep ..." say) runs the program and its
// group holds the terminal: a key or a stop then reaches only the command's
// program. Not before: a stop that lands while the system shell starts a
// program stops the new child before it runs, and the shell then waits on
// it in the kernel for good, where no stop of its own can reach it. 0 on
// time-out.
pid_t command_holding_terminal(const TerminalPelmar& p, const TempDir& dir, const std::string& program) {
  pid_t group = 0;
  auto holding = [&] {
    group = recorded_group(dir.file("pid"));
    return group > 0 && group_runs_program(group, program) && p.foreground_group() == group;
  };
  return within_a_moment(holding, 1000) ? group : 0;
}

// Whether every process of the group is stopped (within a moment).
bool group_stopped(pid_t group) {
  return within_a_moment([group] {
    bool any = false;
    for (const testenv::ProcessInfo& p : testenv::processes()) {
      if (p.pgrp != group) continue;
      if (p.state != 'T') return false;
      any = true;
    }
    return any;
  });
}

// Whether the terminal's foreground group is `group` (within a moment).
bool terminal_held_by(const TerminalPelmar& p, pid_t group) {
  return within_a_moment([&] { return p.foreground_group() == group; });
}

// Types the statement at the prompt and waits until its command runs the
// program with the terminal (see command_holding_terminal). The command's
// group; 0 when it never came to hold the terminal.
pid_t run_until_command_holds_terminal(TerminalPelmar& p, const TempDir& dir, const std::string& statement,
                                       const std::string& program = "sleep") {
  if (!p.wait_raw()) return 0;
  p.send(statement + "\r");
  return command_holding_terminal(p, dir, program);
}

// The same, then presses Ctrl-Z.
pid_t press_ctrl_z_during(TerminalPelmar& p, const TempDir& dir, const std::string& statement,
                          const std::string& program = "sleep") {
  pid_t group = run_until_command_holds_terminal(p, dir, statement, program);
  if (group > 0) p.send("\x1a");
  return group;
}

// A line typed at the prompt runs and prints its value.
void next_line_runs(TerminalPelmar& p) {
  ASSERT_TRUE(p.wait_raw()) << p.output();
  p.send("lprint(6*7);\r");
  ASSERT_TRUE(p.wait_for("\r\n42\r\n")) << p.output();
}

// The key stops the command's group; pelmar stops its own with the suspend
// signal, so that the shell gets the terminal back; "fg" gives the command
// the terminal again and the statement goes on to its end.
TEST(TimedCallSystemStops, SuspendKeyStopsPelmarAndFgFinishesTheStatement) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::under_job_control({}, dir.path()));
  pid_t group =
      press_ctrl_z_during(p, dir, "r := TimedCallSystem('echo $$ > pid; exec sleep 3', 0); lprint(7*191, r);");
  ASSERT_GT(group, 0) << p.output();
  ASSERT_EQ(p.wait_stop(), SIGTSTP) << p.output();
  EXPECT_TRUE(group_stopped(group));
  p.shell_takes_terminal();
  p.foreground();
  EXPECT_TRUE(terminal_held_by(p, group));
  ASSERT_TRUE(p.wait_for("r := [0, ]")) << p.output();
  ASSERT_TRUE(p.wait_for("1337 [0, ]")) << p.output();
  next_line_runs(p);
  testenv::quit_at_the_prompt(p);
}

// Time spent stopped counts toward the limit: continued past it, the
// command is killed with its group and the statement times out at once.
TEST(TimedCallSystemStops, TheLimitPassesWhileStopped) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::under_job_control({}, dir.path()));
  pid_t group = press_ctrl_z_during(p, dir, "TimedCallSystem('echo $$ > pid; exec sleep 10', 2);");
  ASSERT_GT(group, 0) << p.output();
  ASSERT_EQ(p.wait_stop(), SIGTSTP) << p.output();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  p.shell_takes_terminal();
  auto continued = std::chrono::steady_clock::now();
  p.foreground();
  ASSERT_TRUE(p.wait_for("[-1, (Timeout)]")) << p.output();
  EXPECT_LT(testenv::seconds_since(continued), 2.0);
  EXPECT_TRUE(groups_gone({group}));
  EXPECT_TRUE(terminal_held_by(p, p.pid()));
  next_line_runs(p);
  testenv::quit_at_the_prompt(p);
}

// pelmar stopped while the command runs, "bg": the command goes on in
// the background and the shell keeps the terminal, during the command and
// after it; pelmar stops when its next prompt needs the terminal, and "fg"
// brings it back.
void bg_leaves_the_terminal_with_the_shell(TerminalPelmar& p, pid_t group) {
  p.background();
  EXPECT_TRUE(terminal_held_by(p, p.leader_group()));
  auto ended_with_the_shell_in_front = [&] {
    EXPECT_EQ(p.foreground_group(), p.leader_group());
    return !group_runs(group);
  };
  EXPECT_TRUE(within_a_moment(ended_with_the_shell_in_front, 1000));
  int stop = p.wait_stop();
  EXPECT_TRUE(stop == SIGTTOU || stop == SIGTTIN) << stop << p.output();
  EXPECT_EQ(p.foreground_group(), p.leader_group());
  EXPECT_TRUE(p.wait_for("[0, ]")) << p.output();
  p.foreground();
  next_line_runs(p);
  testenv::quit_at_the_prompt(p);
}

TEST(TimedCallSystemStops, BgLeavesTheTerminalWithTheShell) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::under_job_control({}, dir.path()));
  pid_t group = press_ctrl_z_during(p, dir, "TimedCallSystem('echo $$ > pid; exec sleep 2', 0);");
  ASSERT_GT(group, 0) << p.output();
  ASSERT_EQ(p.wait_stop(), SIGTSTP) << p.output();
  bg_leaves_the_terminal_with_the_shell(p, group);
}

// The same after a stop of pelmar alone, which the command never sees: the
// continue in the background ends pelmar's loan of the terminal all the
// same.
TEST(TimedCallSystemStops, BgAfterAStopOfPelmarAloneLeavesTheTerminalWithTheShell) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::under_job_control({}, dir.path()));
  pid_t group = run_until_command_holds_terminal(p, dir, "TimedCallSystem('echo $$ > pid; exec sleep 2', 0);");
  ASSERT_GT(group, 0) << p.output();
  kill(p.pid(), SIGSTOP);
  ASSERT_EQ(p.wait_stop(), SIGSTOP) << p.output();
  bg_leaves_the_terminal_with_the_shell(p, group);
}

// A session leader on a terminal without job control cannot be stopped:
// the key's stop of the command is answered at once, and the statement ends.
TEST(TimedCallSystemStops, WithoutJobControlTheStatementGoesOn) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::TerminalSetup{true, dir.path(), {}});
  ASSERT_GT(press_ctrl_z_during(p, dir, "r := TimedCallSystem('echo $$ > pid; exec sleep 3', 0); lprint(7*191, r);"), 0)
      << p.output();
  auto key = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.wait_for("1337 [0, ]")) << p.output();
  EXPECT_LT(testenv::seconds_since(key), 5.0);
  next_line_runs(p);
  testenv::quit_at_the_prompt(p);
}

// ---- a job of the command's own at the time-out ----------------------------------------------

// A command whose shell runs its sleep as a job of its own, in a group of its
// own that the shell gives the terminal, past the limit.
constexpr const char* kJobPastTheLimit = "x := 12345: r := TimedCallSystem('set -m; sleep 4', 1): lprint(r, 7*191);";

// Kills the processes of the session outside pelmar's group and the
// leader's: the job a command left behind.
void end_jobs_left_in_session(const TerminalPelmar& p, pid_t session) {
  for (const testenv::ProcessInfo& q : testenv::processes())
    if (q.session == session && q.pgrp != p.pid() && q.pgrp != p.leader_group()) kill(-q.pgrp, SIGKILL);
}

// Once the statement has printed `printed`: pelmar's group holds the
// terminal at the next prompt, pelmar is not stopped there, and its next
// line runs once, every value kept. Ends the jobs the command left in the
// session, then the session.
void the_next_prompt_is_pelmars(TerminalPelmar& p, const std::string& printed, pid_t session) {
  ASSERT_TRUE(p.wait_for(printed)) << p.output();
  ASSERT_TRUE(terminal_held_by(p, getpgid(p.pid()))) << p.output();
  ASSERT_TRUE(p.wait_raw()) << p.output();
  EXPECT_EQ(p.stop_so_far(), 0) << p.output();
  p.send("lprint(x+1);\r");
  EXPECT_TRUE(p.wait_for("\r\n12346\r\n")) << p.output();
  end_jobs_left_in_session(p, session);
  testenv::quit_at_the_prompt(p);
  EXPECT_EQ(p.output().find("12346"), p.output().rfind("12346")) << p.output();
}

// The time-out kills the command's group, but its job keeps the terminal:
// pelmar takes it back and reads its next line, every value kept.
void the_session_goes_on_after_the_job(TerminalPelmar& p, pid_t session) {
  ASSERT_TRUE(p.wait_raw());
  p.send(std::string(kJobPastTheLimit) + "\r");
  the_next_prompt_is_pelmars(p, "[-1, (Timeout)] 1337", session);
}

// Leading its session, pelmar at its prompt in the background could not
// make the terminal raw (EIO) and would end.
TEST(TimedCallSystemTerminal, TakenBackFromTheCommandsJobBySessionLeader) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::TerminalSetup{true, dir.path(), {}});
  the_session_goes_on_after_the_job(p, p.pid());
}

// Under a job-control shell, pelmar at its prompt in the background would
// stop (SIGTTOU) until "fg".
TEST(TimedCallSystemTerminal, TakenBackFromTheCommandsJobUnderJobControl) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::under_job_control({}, dir.path()));
  the_session_goes_on_after_the_job(p, p.leader_group());
}

// ---- a continue of pelmar while the command's own job holds the terminal --------------------

// A fifo that the test writes a line into every 20 ms from its making
// until stop(): the output of a command's one program, "cat fifo", flowing
// without pause. The test holds it open for reading too, so that neither
// end waits for the other and no write raises SIGPIPE; cat reads to the
// end once the writing stops. Made once pelmar is started: a leader forked
// from the test would hold the writing end open.
class FifoLines {
 public:
  explicit FifoLines(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    writer_ = std::thread([this] {
      while (!stopping_) {
        ssize_t n = write(fd_, "line\n", 5);  // a full fifo drops the line
        (void)n;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~FifoLines() { stop(); }
  FifoLines(const FifoLines&) = delete;
  FifoLines& operator=(const FifoLines&) = delete;

  void stop() {
    if (!writer_.joinable()) return;
    stopping_ = true;
    writer_.join();
    close(fd_);
  }

 private:
  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread writer_;
};

// The statement of the cases below: its line is "r[1] 1337".
std::string statement_with(const std::string& command, int limit) {
  return "x := 12345: r := TimedCallSystem('echo $$ > pid; " + command + "', " + std::to_string(limit) +
         "): lprint(r[1], 7*191);";
}

// Waits until a job of the command's own runs sleep with the terminal, in
// a group that is neither the command's (recorded in dir's file "pid") nor
// pelmar's nor the leader's. The job's group; 0 on time-out.
pid_t job_holding_terminal(const TerminalPelmar& p, const TempDir& dir) {
  pid_t job = 0;
  auto holding = [&] {
    pid_t command = recorded_group(dir.file("pid"));
    job = p.foreground_group();
    return command > 0 && job != command && job != getpgid(p.pid()) && job != p.leader_group() &&
           program_of(job) == "sleep";
  };
  return within_a_moment(holding, 1000) ? job : 0;
}

// Under job control: Ctrl-Z while the command's one program writes, "fg",
// and the lines stop 0.5 s later; the command then runs its sleep as a job
// of its own. The continue came with pelmar's group in front, so pelmar
// takes the terminal back from the job at the end.
void fg_after_the_key_while_the_program_writes(const std::string& job, int limit, const std::string& printed) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::under_job_control({}, dir.path()));
  FifoLines lines(dir.file("fifo"));
  ASSERT_GT(press_ctrl_z_during(p, dir, statement_with("cat fifo; set -m; " + job, limit), "cat"), 0) << p.output();
  ASSERT_EQ(p.wait_stop(), SIGTSTP) << p.output();
  p.shell_takes_terminal();
  p.foreground();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  lines.stop();
  the_next_prompt_is_pelmars(p, printed, p.leader_group());
}

TEST(TimedCallSystemContinues, FgAfterTheKeyThenTheCommandsJob) {
  fg_after_the_key_while_the_program_writes("sleep 2", 0, "0 1337\r\n");
}

TEST(TimedCallSystemContinues, FgAfterTheKeyThenTheCommandsJobPastTheLimit) {
  fg_after_the_key_while_the_program_writes("sleep 6", 5, "-1 1337\r\n");
}

// Under job control: a stop of pelmar alone while the command runs one
// short job after another, the shell takes the terminal, then "fg".
TEST(TimedCallSystemContinues, FgAfterAStopOfPelmarAloneWhileJobsComeAndGo) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::under_job_control({}, dir.path()));
  ASSERT_TRUE(p.wait_raw());
  p.send(statement_with("set -m; i=0; while [ $i -lt 40 ]; do sleep 0.05; i=$((i+1)); done", 0) + "\r");
  ASSERT_GT(job_holding_terminal(p, dir), 0) << p.output();
  kill(p.pid(), SIGSTOP);
  ASSERT_EQ(p.wait_stop(), SIGSTOP) << p.output();
  p.shell_takes_terminal();
  p.foreground();
  the_next_prompt_is_pelmars(p, "0 1337\r\n", p.leader_group());
}

// Leading its session: stopped and continued from elsewhere while the
// command's job holds the terminal; also once the command's shell is gone
// and the job, left to init, no longer descends from pelmar.
TEST(TimedCallSystemContinues, SessionLeaderStoppedAndContinuedWhileTheCommandsJobRuns) {
  for (bool shell_killed : {false, true}) {
    SCOPED_TRACE(shell_killed ? "the command's shell killed" : "the command's shell runs");
    TempDir dir;
    TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::TerminalSetup{true, dir.path(), {}});
    ASSERT_TRUE(p.wait_raw());
    p.send(statement_with("set -m; sleep 3", 0) + "\r");
    ASSERT_GT(job_holding_terminal(p, dir), 0) << p.output();
    if (shell_killed) kill(recorded_group(dir.file("pid")), SIGKILL);
    kill(p.pid(), SIGSTOP);
    ASSERT_TRUE(group_stopped(p.pid()));  // pelmar leads a group of its own
    kill(p.pid(), SIGCONT);
    the_next_prompt_is_pelmars(p, shell_killed ? "9 1337\r\n" : "0 1337\r\n", p.pid());
  }
}

// In the group of a session leader without job control: stopped while the
// command's job holds the terminal, and continued past the limit. The
// continue is judged as the time-out ends the call, before the command's
// shell is killed: once it is, its job no longer descends from pelmar. The
// job's leader runs on, or has ended while the rest of its group runs.
TEST(TimedCallSystemContinues, ContinuedPastTheLimitInTheGroupOfALeaderWithoutJobControl) {
  for (const char* job : {"sleep 6", "sleep 1 | sleep 6"}) {
    SCOPED_TRACE(job);
    TempDir dir;
    testenv::TerminalSetup setup{true, dir.path(), {}};
    setup.in_leaders_group = true;
    TerminalPelmar p({"-q", "-l", testenv::lib()}, setup);
    ASSERT_TRUE(p.wait_raw());
    p.send(statement_with(std::string("exec >/dev/null; set -m; ") + job, 3) + "\r");
    ASSERT_GT(job_holding_terminal(p, dir), 0) << p.output();
    auto job_seen = std::chrono::steady_clock::now();
    kill(p.pid(), SIGSTOP);
    ASSERT_EQ(p.wait_stop(), SIGSTOP) << p.output();
    ASSERT_EQ(p.output().find("1337"), std::string::npos) << "stopped after the limit: " << p.output();
    std::this_thread::sleep_until(job_seen + std::chrono::milliseconds(3500));
    kill(p.pid(), SIGCONT);
    the_next_prompt_is_pelmars(p, "-1 1337\r\n", p.leader_group());
  }
}

// Under job control: a stop of pelmar alone while the command's one program
// writes without pause, the shell takes the terminal, then "fg": the
// command gets the terminal while its output still flows.
TEST(TimedCallSystemContinues, FgLendsTheTerminalWhileTheOutputFlows) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::under_job_control({}, dir.path()));
  FifoLines lines(dir.file("fifo"));
  pid_t group = run_until_command_holds_terminal(p, dir, statement_with("exec cat fifo", 0), "cat");
  ASSERT_GT(group, 0) << p.output();
  kill(p.pid(), SIGSTOP);
  ASSERT_EQ(p.wait_stop(), SIGSTOP) << p.output();
  p.shell_takes_terminal();
  ASSERT_TRUE(terminal_held_by(p, p.leader_group()));
  auto fg = std::chrono::steady_clock::now();
  p.foreground();
  EXPECT_TRUE(terminal_held_by(p, group));
  EXPECT_LT(testenv::seconds_since(fg), 0.5);
  lines.stop();
  the_next_prompt_is_pelmars(p, "0 1337\r\n", p.leader_group());
}

// ---- signals that end pelmar during a command --------------------------------------------------

// "kill %1" of pelmar stopped with its command: pelmar ends by the signal
// before it would continue the command, leaving the shell's settings in
// place, and the command's group, stopped and orphaned by pelmar's end, is
// ended by the hang-up the system sends it.
TEST(TimedCallSystemSignals, KillOfPelmarStoppedWithItsCommandEndsBoth) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::under_job_control({}, dir.path()));
  pid_t group = press_ctrl_z_during(p, dir, "TimedCallSystem('echo $$ > pid; exec sleep 30', 0);");
  ASSERT_GT(group, 0) << p.output();
  ASSERT_EQ(p.wait_stop(), SIGTSTP) << p.output();
  testenv::kill_stopped_job(p);
  EXPECT_TRUE(within_a_moment([group] { return !group_runs(group); }));
  kill(-group, SIGKILL);
}

// An ending signal while the command holds the terminal, with no stop:
// pelmar, in the background, ends by it at once.
TEST(TimedCallSystemSignals, EndingSignalWhileTheCommandHoldsTheTerminal) {
  TempDir dir;
  TerminalPelmar p({"-q", "-l", testenv::lib()}, testenv::under_job_control({}, dir.path()));
  pid_t group = run_until_command_holds_terminal(p, dir, "TimedCallSystem('echo $$ > pid; exec sleep 30', 0);");
  ASSERT_GT(group, 0) << p.output();
  testenv::end_group_by(p, {SIGTERM});
  kill(-group, SIGKILL);  // in a group of its own, the command outlives pelmar
}

}  // namespace
