// The terminal layer of the line editor: raw mode and its restoration, the
// key queue, the editing loop that drives the window, and the plain path.
#include "cmdedit.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <fstream>
#include <sstream>

#include "interp/editwindow.h"
#include "interp/host.h"
#include "interp/lineedit.h"
#include "kernel/names.h"
#include "kernel/printer.h"
#include "kernel/session.h"

namespace interp {

using namespace kernel;

namespace {

constexpr long kPlainLineLength = 1022;  // characters a plain read takes at most
constexpr int kWideChar = -2;            // a UTF-16 character above 255

// ---- terminal settings ------------------------------------------------------------
// ostate: the settings found at the first raw entry, which every exit puts
// back; a plain global, since the signal handlers read it.

termios ostate, nstate;
volatile sig_atomic_t keyInit = 0;

// Sets the terminal's settings, again when a signal cuts the call short:
// the stop and continue handlers that stand while a line is edited do not
// restart what they interrupt. Safe in a signal handler.
bool set_modes(const termios& modes, int when) {
  int set;
  while ((set = tcsetattr(STDIN_FILENO, when, &modes)) != 0 && errno == EINTR) {
  }
  return set == 0;
}

bool enter_raw_mode() {
  if (!keyInit) {
    if (tcgetattr(STDIN_FILENO, &ostate) != 0) return false;
    nstate = ostate;
    // One key at a time, no echo, no special meaning for Ctrl-V and
    // Ctrl-O; the interrupt key stays.
    nstate.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    nstate.c_cc[VMIN] = 1;
    nstate.c_cc[VTIME] = 0;
    // A signal handler that sees keyInit set reads the settings saved before it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    keyInit = 1;
  }
  // A process in the background stops here (SIGTTOU), and asks again once
  // continued.
  return set_modes(nstate, TCSADRAIN);
}

void SetCooked() { set_modes(ostate, TCSADRAIN); }

// ---- stops while a line is edited -------------------------------------------------
// A stop (the suspend key) that comes while the terminal is raw for a line
// puts back the settings found at the first raw entry before the process
// stops. Every continue ends the editor's read, and the editor, once its
// group holds the terminal, makes it raw again and redraws the line: a stop
// the editor never saw (SIGSTOP) may have let a shell put other settings
// in place. The handlers stand only while a line is edited: at any other
// time a stop and a continue keep their default actions, and no call is cut
// short by them.

bool stopsAnswered = false;                     // the suspend signal was at its default action at start
volatile sig_atomic_t rawForEditing = 0;        // the terminal is raw for the line being edited
volatile sig_atomic_t resumedWhileEditing = 0;  // a stop or a continue came: raw settings and a redraw are due

sigset_t suspend_signal() {
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  return tstp;
}

// Stops the process as the suspend signal's default action does, the
// terminal's settings put back first when it is raw for the line.
void stop_with_terminal_restored(int) {
  int saved_errno = errno;
  if (rawForEditing) {
    RestoreTerminalFromSignal();
    rawForEditing = 0;
  }
  // Also where the stop is discarded and no continue follows (a group
  // without job control): the settings were put back all the same.
  resumedWhileEditing = 1;
  struct sigaction stop {}, ours {};
  stop.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp = suspend_signal(), saved;
  pthread_sigmask(SIG_UNBLOCK, &tstp, &saved);
  raise(SIGTSTP);  // the process stops here until it is continued
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  errno = saved_errno;
}

// Ends the editor's read with EINTR on the continue (the read that stopped
// the process in the background, SIGTTIN, too), and has the terminal made
// raw again and the line redrawn: whatever stopped the process, the
// terminal may hold other settings now.
void resume_on_continue(int) { resumedWhileEditing = 1; }

// The pair of handlers for the lifetime of one edited line. Neither
// restarts what it interrupts: the read must come back to the editor.
class StopsAnsweredWhileEditing {
 public:
  StopsAnsweredWhileEditing() {
    if (!stopsAnswered) return;
    install(SIGTSTP, stop_with_terminal_restored, &tstp_);
    install(SIGCONT, resume_on_continue, &cont_);
  }
  ~StopsAnsweredWhileEditing() {
    if (!stopsAnswered) return;
    sigaction(SIGCONT, &cont_, nullptr);
    sigaction(SIGTSTP, &tstp_, nullptr);
    resumedWhileEditing = 0;
  }
  StopsAnsweredWhileEditing(const StopsAnsweredWhileEditing&) = delete;
  StopsAnsweredWhileEditing& operator=(const StopsAnsweredWhileEditing&) = delete;

 private:
  static void install(int sig, void (*handler)(int), struct sigaction* previous) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, previous);
  }
  struct sigaction tstp_ {}, cont_ {};
};

// Holds a stop off for its lifetime, so that the terminal's mode and
// rawForEditing change together as the stop's handler sees them.
class StopHeldOff {
 public:
  StopHeldOff() {
    sigset_t tstp = suspend_signal();
    pthread_sigmask(SIG_BLOCK, &tstp, &saved_);
  }
  ~StopHeldOff() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  StopHeldOff(const StopHeldOff&) = delete;
  StopHeldOff& operator=(const StopHeldOff&) = delete;

 private:
  sigset_t saved_;
};

bool raw_for_editing() {
  StopHeldOff held;
  bool raw = enter_raw_mode();
  rawForEditing = raw;
  return raw;
}

void cooked_after_editing() {
  StopHeldOff held;
  rawForEditing = 0;
  SetCooked();
}

// After a stop or a continue: true once this process's group holds the
// terminal and the terminal is raw again. In the background the terminal is
// left alone, and the next read stops the process (SIGTTIN) until it is
// brought forward.
bool raw_again_after_resume() {
  if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return false;
  resumedWhileEditing = 0;
  return raw_for_editing();
}

// ---- the key queue ------------------------------------------------------------------

std::deque<unsigned char> key_queue;

void PushKey(unsigned char k) { key_queue.push_back(k); }

// Moves the bytes already waiting on standard input into the queue, up to
// the end of the line they complete: what is typed ahead beyond it stays
// with the terminal, for whoever reads next (a command the line runs, or
// the debugger).
void QueueTransfer() {
  if (!key_queue.empty() && (key_queue.back() == '\n' || key_queue.back() == '\r')) return;
  int waiting = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0) return;
  for (; waiting > 0; waiting--) {
    unsigned char b;
    if (read(STDIN_FILENO, &b, 1) != 1) return;
    PushKey(b);
    if (b == '\n' || b == '\r') return;
  }
}

// Writes to the screen, straight to the terminal: a write cut short by a
// signal (the continue's handler does not restart it), before or after
// some of it went out, goes on with the rest; any other failure (the
// terminal is gone) ends it.
void write_screen(const std::string& s) {
  const char* rest = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, rest, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest += n;
    left -= static_cast<size_t>(n);
  }
}

// Waits until a key can be read at the terminal (or the terminal is gone,
// which the read then tells): false when a stop, a continue or another
// signal came first. The stop and the continue are held off while the flag
// is looked at, and let in only as the wait starts, so that one landing
// between the two cannot leave the wait blind to it.
bool key_waiting() {
  sigset_t held = suspend_signal(), outside;
  sigaddset(&held, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &held, &outside);
  int ready = -1, reason = EINTR;
  if (!resumedWhileEditing) {
    pollfd key{STDIN_FILENO, POLLIN, 0};
    ready = ppoll(&key, 1, nullptr, &outside);
    reason = errno;
  }
  pthread_sigmask(SIG_SETMASK, &outside, nullptr);
  return ready > 0 || (ready < 0 && reason != EINTR);
}

constexpr int kResumed = -3;  // ReadKey: continued or stopped, raw again; the line is to be redrawn

// The next key; carriage return arrives as newline. EOF when the terminal
// is gone (a read that gives nothing); kResumed after a stop or a continue.
// The language is ASCII: a byte above 127 rings the bell and is dropped.
int ReadKey() {
  for (;;) {
    // After a stop nothing is taken from the terminal before the process
    // holds it again (a read in the background stops it anew).
    if (!resumedWhileEditing) QueueTransfer();
    if (resumedWhileEditing && raw_again_after_resume()) return kResumed;
    if (key_queue.empty()) {
      // Still to resume (in the background), the read itself waits: it stops
      // the process until it is brought forward.
      if (!resumedWhileEditing && !key_waiting()) continue;
      unsigned char b;
      ssize_t n = read(STDIN_FILENO, &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return EOF;
      PushKey(b);
    }
    int k = key_queue.front();
    key_queue.pop_front();
    if (k > 127) {
      write_screen("\a");
      continue;
    }
    return k == '\r' ? '\n' : k;
  }
}

// ---- the editor --------------------------------------------------------------------------

// The completion word list: "cmds" in the working directory, else in the
// library directory.
std::string read_word_list() {
  ALGEB lib = IniValue(ININlibname);
  bool named = lib != nullptr && !IMMINT(lib) && (ID(lib) == NAME || ID(lib) == TEXT);
  std::string libdir = named ? std::string(toCharptr(lib), static_cast<size_t>(charlen(lib))) : ".";
  for (const std::string& name : {std::string("cmds"), libdir + "/cmds"}) {
    std::ifstream in(name, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  return "";
}

LineEditor& editor() {
  static LineEditor e(read_word_list);
  return e;
}

EditWindow window;

// The terminal is raw only while a line is edited, whichever way the
// editing ends.
struct RawWhileEditing {
  ~RawWhileEditing() { cooked_after_editing(); }
};

// Edits one line at the terminal; false when the terminal is gone.
bool read_edited_line(const std::string& prompt, std::string& line) {
  QueueTransfer();
  // What the statements printed goes out before the editor writes to the
  // terminal itself, and before the handlers that cut writes short stand.
  FlushUnit(stdout);
  StopsAnsweredWhileEditing stops;
  if (!raw_for_editing()) return false;
  RawWhileEditing raw;
  LineEditor& e = editor();
  write_screen(window.begin(prompt, scrnwidth));
  e.begin_line();
  for (;;) {
    int k = ReadKey();
    if (k == kResumed) {
      write_screen(window.redraw(e.line(), e.cursor()));
      continue;
    }
    if (k == EOF) {
      write_screen("\r\n");
      return false;
    }
    EditEffects fx = e.key(k);
    std::string out(static_cast<size_t>(fx.bells), '\a');
    if (fx.listing) out += window.listing(e.candidates(), e.line(), e.cursor());
    else if (fx.redraw) out += window.redraw(e.line(), e.cursor());
    else out += window.update(e.line(), e.cursor());
    write_screen(out);
    if (fx.finished) break;
  }
  write_screen("\n");
  line = e.line();
  return true;
}

// ---- reading lines ---------------------------------------------------------------------

PlainLineReader plain_reader;
std::string inString;          // the current line, its newline appended unless it had none
size_t nextCharFromUser = 0;   // the next character of inString to hand out

bool editing_terminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

// A plain line of standard input; false at its end.
bool read_plain_line(const std::string& prompt, std::string& line, bool& long_line) {
  if (!prompt.empty()) {
    std::fputs("\r", stderr);
    std::fputs(prompt.c_str(), stderr);
  }
  switch (plain_reader.read(stdin, line)) {
    case PlainRead::Line: long_line = plain_reader.long_line(); return true;
    case PlainRead::End: return false;
    case PlainRead::NotText:
      std::fputs("pelmar: standard input is not text\n", stderr);
      if (optbatch) errorexit();
      return false;
  }
  return false;
}

}  // namespace

// ---- the plain path ---------------------------------------------------------------------

PlainRead PlainLineReader::detect_encoding(FILE* in) {
  int b = getc(in);
  if (b == EOF) return PlainRead::End;
  first_read_ = false;
  if (b == 0xFF || b == 0xFE) {
    int b2 = getc(in);
    if (b == 0xFF && b2 == 0xFE) encoding_ = UTF16_LE;
    else if (b == 0xFE && b2 == 0xFF) encoding_ = UTF16_BE;
    else return PlainRead::NotText;
  } else if (b == 0xEF) {
    int b2 = getc(in), b3 = getc(in);
    if (b2 != 0xBB || b3 != 0xBF) return PlainRead::NotText;
  } else if ((b >= 32 && b <= 126) || (b >= 8 && b <= 13)) {
    ungetc(b, in);
  } else {
    return PlainRead::NotText;
  }
  return PlainRead::Line;
}

int PlainLineReader::next_char(FILE* in) {
  if (encoding_ == BYTES) return getc_unlocked(in);
  int b1 = getc_unlocked(in);
  int b2 = getc_unlocked(in);
  if (b1 == EOF || b2 == EOF) return EOF;
  int c = encoding_ == UTF16_LE ? b1 | (b2 << 8) : (b1 << 8) | b2;
  return c < 256 ? c : kWideChar;
}

PlainRead PlainLineReader::read(FILE* in, std::string& line) {
  if (first_read_) {
    PlainRead r = detect_encoding(in);
    if (r != PlainRead::Line) return r;
  }
  line.clear();
  bool newline = false, any = false;
  while (static_cast<long>(line.size()) < kPlainLineLength) {
    int c = next_char(in);
    if (c == EOF) break;
    any = true;
    if (c == '\n' || c == kWideChar) {
      newline = true;
      break;
    }
    line += static_cast<char>(c);
  }
  if (!any) {
    clearerr(in);
    return PlainRead::End;
  }
  long_line_ = !newline && line != "quit";
  return PlainRead::Line;
}

void PlainLineReader::reopened_as_terminal() {
  first_read_ = false;
  encoding_ = BYTES;
  long_line_ = false;
}

// ---- the editor's interface --------------------------------------------------------------

int ReadCharFromUser(const std::string& prompt) {
  if (nextCharFromUser < inString.size()) return static_cast<unsigned char>(inString[nextCharFromUser++]);
  std::string line;
  bool long_line = false;
  bool got = editing_terminal() ? read_edited_line(prompt, line) : read_plain_line(prompt, line, long_line);
  if (!got) return EOF;
  editor().remember(line);
  inString = line;
  if (!long_line) inString += '\n';
  nextCharFromUser = 1;
  return static_cast<unsigned char>(inString[0]);
}

bool ReadLineFromCmdEdit(std::string& line, const std::string& prompt) {
  line.clear();
  for (;;) {
    int c = ReadCharFromUser(prompt);
    if (c == EOF) return !line.empty();
    line += static_cast<char>(c);
    if (c == '\n') return true;
  }
}

void StandardInputReopened() {
  plain_reader.reopened_as_terminal();
  inString.clear();
  nextCharFromUser = 0;
  key_queue.clear();
}

void ResetCmdEdit() {
  if (keyInit) SetCooked();
}

void RestoreTerminalFromSignal() {
  // From the background (stopped, "bg", or behind a timed command that holds
  // the terminal) the shell has put its own settings back, and a change
  // would stop the process (SIGTTOU) instead of letting the handler go on.
  if (keyInit && tcgetpgrp(STDIN_FILENO) == getpgrp()) set_modes(ostate, TCSANOW);
}

void AnswerStopsWhileEditing() { stopsAnswered = true; }

}  // namespace interp
