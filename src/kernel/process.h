// Child processes: programs started from an argument vector with their
// standard output on a pipe (no shell ever sees a word of the vector unless
// the program started is the shell itself), and shell commands run with a
// time limit.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace kernel {

// How spawn_reading starts a child.
struct SpawnOptions {
  int stdin_fd = -1;                  // the child's standard input (-1: pelmar's own)
  bool own_group = false;             // the child leads a process group of its own
  int terminal_fd = -1;               // with own_group: the child's group becomes this terminal's foreground group
  const sigset_t* sigmask = nullptr;  // the child's signal mask (null: pelmar's)
};

// Starts argv[0] (looked up in PATH when it holds no "/") with the
// null-terminated arguments argv. The child's standard output is the write
// end of a new pipe whose read end (close-on-exec) goes to *out_fd; SIGPIPE
// and SIGCHLD start at their defaults in the child. Returns the child's
// process id, or -1 with errno set when the pipe, the start or the exec failed.
pid_t spawn_reading(const char* const argv[], const SpawnOptions& opt, int* out_fd);

// Owns a started child and the read end of its output pipe. On every way out
// a child not yet reaped is killed (its whole group when it leads one) and
// reaped, and the pipe is closed.
class ChildProcess {
 public:
  ChildProcess(const char* const argv[], const SpawnOptions& opt);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the child could not be started (errno says why).
  bool started() const { return pid_ > 0; }
  // The child's process id (the id of its group when it leads one); -1
  // once reaped.
  pid_t pid() const { return pid_; }
  // The read end of the child's output pipe.
  int output() const { return out_fd_; }
  // Whether the child has stopped since the last look (each stop is told
  // once). Never waits, and never reaps.
  bool stopped_since_last_look();
  // Reaps the child, waiting at most until the deadline (milliseconds of the
  // monotonic clock, see DeadlineAfter; kNoDeadline waits without limit).
  // False when the deadline came first or a signal's handler ran meanwhile
  // (pelmar continued, say: the caller may look around, then wait again);
  // otherwise *status holds the wait status. An interrupt while waiting goes
  // on to the top level.
  bool wait_until(long long deadline, int* status);

 private:
  pid_t pid_ = -1;  // -1 once reaped or when never started
  bool group_ = false;
  int out_fd_ = -1;
  int pid_fd_ = -1;  // readable once the child has ended (-1: polled by time)
};

// Deadlines: milliseconds on the monotonic clock.
constexpr long long kNoDeadline = -1;
long long DeadlineAfter(double seconds);
// Milliseconds left before the deadline, for poll: -1 without a deadline,
// 0 once it has passed.
int MillisecondsLeft(long long deadline);

// Bytes read in blocks of growing size: a long output is neither copied
// while it grows nor cleared before it is read into.
class ByteBlocks {
 public:
  // Reads what fd delivers into the room left (a new block when the last is
  // full): the count, 0 at the end of the input, -1 on an error (errno).
  long read_from(int fd);
  size_t size() const { return size_; }
  // Copies every byte, in order, to dst (size() bytes).
  void copy_to(char* dst) const;
  std::string str() const;

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    size_t capacity;
    size_t used;
  };
  std::vector<Block> blocks_;
  size_t size_ = 0;
};

// The outcome of TimedCallSystem.
struct TimedResult {
  bool timed_out = false;
  int status = 0;     // the wait status: the exit code times 256 for a normal exit
  ByteBlocks output;  // every byte the command wrote on its standard output
};

// Runs command through /bin/sh -c in a process group of its own and collects
// its output, within secs seconds for the output and the exit together
// (secs 0: no limit). A command past its time is killed with its whole group
// and reaped at once. When pelmar's group holds its controlling terminal, the
// command's group holds it for the call, so that the command may read the
// terminal (and the interrupt key reaches only the command); on every way
// out pelmar takes it back, from whichever group holds it (a job the command
// started in a group of its own, say), unless pelmar has been continued in
// the background since it last lent it: continued while a group that is
// neither pelmar's nor the command's nor one of the command's jobs held the
// terminal (never, when pelmar leads its session). The command is looked at
// every 100 ms, whether or not its output flows, and at once after a
// continue. When the command stops (the suspend key) and pelmar has a
// controlling terminal, pelmar takes the terminal back and stops its own
// group as the key would have; continued, it continues the command, and
// hands it the terminal whenever pelmar is in the foreground.
// Time spent stopped counts toward the limit. Raises "Cannot create pipe"
// (after writing the command on the output unit and the system's reason on
// standard error) when the command cannot be started, and "command ended in
// error" when its output cannot be read.
TimedResult TimedCallSystem(const char* command, long secs);

}  // namespace kernel
