// Start-up, the command line, the top-level loop and its error report.
#include "shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/times.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>

#include "interp/buildinfo.h"
#include "interp/cmdedit.h"
#include "interp/hooks.h"
#include "interp/input.h"
#include "interp/parser.h"
#include "interp/statements.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/frame.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/printer.h"
#include "kernel/session.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "math/random.h"

namespace interp {

using namespace kernel;
using namespace math;

namespace {

constexpr const char* kUsage =
    "invalid command line option (pelmar [-q] [-s] [-B] [-E] [-U] [-l lib_dir] [-S init_file] "
    "[-i input_file] [-o output_file])";

long clock_ticks_per_second = 100;

// ---- the interrupt key ------------------------------------------------------
// The handler only sets flags, except where the process must end at once; it
// then writes with write(2), restores the terminal and leaves with _exit.

void write_text(const char* s) {
  ssize_t unused = write(STDOUT_FILENO, s, std::strlen(s));
  (void)unused;
}

// "%8.2f secs of cpu used\n" without stdio.
void write_cpu_line() {
  tms t;
  times(&t);
  long ticks = static_cast<long>(t.tms_utime + t.tms_stime);
  long hundredths = (ticks * 100 + clock_ticks_per_second / 2) / clock_ticks_per_second;
  char digits[32];
  int n = 0;
  long whole = hundredths / 100;
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  char line[64];
  int len = 0;
  for (int pad = n + 3; pad < 8; pad++) line[len++] = ' ';
  while (n > 0) line[len++] = digits[--n];
  line[len++] = '.';
  line[len++] = static_cast<char>('0' + (hundredths / 10) % 10);
  line[len++] = static_cast<char>('0' + hundredths % 10);
  line[len] = '\0';
  write_text(line);
  write_text(" secs of cpu used\n");
}

[[noreturn]] void exit_from_signal(const char* text) {
  write_text(text);
  if (!optquiet) write_cpu_line();
  RestoreTerminalFromSignal();
  _exit(RefusalReported ? 1 : 0);
}

void niceexit(int) {
  if (optbatch) exit_from_signal("");
  if (DebugLevel < 500000000) DebugLevel = 1000000000;
  else if (InterruptNow == 0) InterruptNow = 1;
  else exit_from_signal("===Terminated by a double interrupt===\n");
}

// The signals whose default action ends the process and that have no
// handler of their own here: each ends it as it would have, with the
// terminal's settings put back first, so that exit statuses and core dumps
// stay as they are.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                 SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

void end_by_signal(int sig) {
  RestoreTerminalFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered as the handler returns
}

bool has_action(int sig, void (*action)(int)) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == action;
}

// A signal the process was started ignoring (under nohup, or in the
// background of a script) stays ignored, and a handler installed before
// this one (a sanitizer's, a profiler's) stays in place.
bool at_default_action(int sig) { return has_action(sig, SIG_DFL); }

void install_signals() {
  // The interrupt key takes a handler of pelmar's own over any found at
  // start, except where it was ignored: a shell without job control starts
  // its background jobs so, and a Ctrl-C meant for another program must not
  // end (or cut short) such a run.
  if (!has_action(SIGINT, SIG_IGN)) {
    struct sigaction sa {};
    sa.sa_handler = niceexit;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
  struct sigaction end {};
  end.sa_handler = end_by_signal;
  sigemptyset(&end.sa_mask);
  for (int sig : kFatalSignals)
    if (at_default_action(sig)) sigaction(sig, &end, nullptr);
  if (at_default_action(SIGTSTP)) AnswerStopsWhileEditing();
}

// 53-bit precision, round to nearest, every exception masked.
void set_fpu_control_word() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned short cw = 0x27f;
  asm volatile("fldcw %0" : : "m"(cw));
#endif
}

// ---- start-up -----------------------------------------------------------------

bool has_init_file(const std::string& dir) { return access((dir + "/pelmarit").c_str(), R_OK) == 0; }

// The library directory next to the executable: <dir>/lib or <dir>/../lib.
std::string default_library() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    for (const char* rel : {"/lib", "/../lib"})
      if (has_init_file(dir + rel)) return dir + rel;
  }
  return PELMAR_DEFAULT_LIBRARY;
}

[[noreturn]] void bad_file_option(const char* name, const char* message) {
  std::printf("file %s ", name);
  terminate(message);
}

const char* option_value(int argc, char** argv, int& i, const char* missing) {
  if (i + 1 >= argc) terminate(missing);
  return argv[++i];
}

// Reads the command line; returns the init file named by -S, or nullptr.
const char* read_command_line(int argc, char** argv) {
  const char* init_file = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a[0] != '-' || a[1] == '\0' || a[2] != '\0') terminate(kUsage);
    switch (a[1]) {
      case 'q': optquiet = 1; break;
      case 's': optserver = 1; break;
      case 'B': optbatch = 1; break;
      case 'E': opterrorexit = 1; break;
      case 'U': setvbuf(stdout, nullptr, _IOLBF, 0); break;
      case 'l':
        IniValue(ININlibname) = naminstall(option_value(argc, argv, i, "missing -l argument (library directory)"));
        break;
      case 'S': init_file = option_value(argc, argv, i, "missing -S argument (pelmarit file)"); break;
      case 'i': {
        const char* name = option_value(argc, argv, i, "missing -i argument (input file)");
        int fd = open(name, O_RDONLY);
        if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) bad_file_option(name, "is not a valid file for option -i");
        close(fd);
        break;
      }
      case 'o': {
        const char* name = option_value(argc, argv, i, "missing -o argument (output file)");
        std::fflush(stdout);
        int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) bad_file_option(name, "is not valid for option -o, it fails to open");
        close(fd);
        StdoutFileName = name;
        break;
      }
      default: terminate(kUsage);
    }
  }
  return init_file;
}

void push_init_file(const char* init_file) {
  std::string name = init_file != nullptr ? init_file : std::string(NAMECHARS(IniValue(ININlibname))) + "/pelmarit";
  if (!Ropen(name.c_str(), UNIT_FILE)) terminate("cannot open pelmarit file");
}

// ---- the top level ----------------------------------------------------------

// A statement as the report shows it: loop and if bodies become "...".
ALGEB elide_bodies(ALGEB stat) {
  if (IMMINT(stat) || stat == nullptr) return stat;
  ALGEB dots = naminstall("...");
  if (ID(stat) == FOR) {
    ALGEB c = copyalg(stat);
    S(c, LENGTH(c) - 1) = dots;
    return c;
  }
  if (ID(stat) == IF) {
    ALGEB c = copyalg(stat);
    long len = LENGTH(c);
    for (long i = 2; i < len; i += 2) S(c, i) = dots;
    if (len % 2 == 0) S(c, len - 1) = dots;
    return c;
  }
  return stat;
}

void report_locals() {
  ALGEB locals = TraceBackLocals;
  if (locals == nullptr || IMMINT(locals) || LENGTH(locals) < 2) return;
  long n = LENGTH(locals) - 1;
  ALGEB eqs = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long i = 1; i <= n; i++) {
    ALGEB name = S(locals, i);
    ALGEB value = NAMEVALUE(name);
    S(eqs, i) = New3(EQUATION, name, value != nullptr ? value : name);
  }
  prpart("        locals defined as: ");
  lineprint(eqs, 0);
  mendline();
}

void report_traceback() {
  ALGEB saved = procprint;
  procprint = TraceBackCurrproc != nullptr ? TraceBackCurrproc : MakeImm(0);
  prpart("        executing statement: ");
  lineprint(elide_bodies(TraceBackCurrstat), 0);
  procprint = saved;
  mendline();
  report_locals();
  long levels = frame_printlevel() == 2 ? 1 : ErrorLevel;
  for (long i = 0; i < levels && i < MAXTRACEBACK; i++) {
    prpart("        ");
    lineprint(TraceBackFunctname[i], 0);
    prpart(" called with arguments: ");
    lineprint(TraceBackArgs[i], 0);
    mendline();
  }
}

void report_error() {
  ALGEB err = IniValue(ININlasterror);
  if (ErrorLevel > 0) {
    prpart("Error, (in ");
    lineprint(TraceBackFunctname[0], 0);
    prpart(") ");
    lineprint(err, 0);
  } else {
    prpart("Error, ");
    if (optquiet) prpart("'");
    lineprint(err, 0);
    if (optquiet) prpart("'");
  }
  mendline();
  if (I(TopLevelStack[ENVprintlevel]) > 1 && ErrorLevel > 0) report_traceback();
}

// The report of an error must not fail where no handler is left: a
// NumberFormat the printer refuses gives way to the default number form,
// and an error raised while printing (a method of the value that fails, an
// interrupt) ends the report where it stands, leaving lasterror as it was.
void report_error_to_unit() {
  LenientNumberFormat lenient;
  ALGEB err = IniValue(ININlasterror);
  try {
    report_error();
  } catch (const NonLocalExit& e) {
    if (e.code == Main) InterruptNow = 0;  // the interrupt key ended the report
    IniValue(ININlasterror) = err;
    mendline();
  } catch (const std::exception&) {
    IniValue(ININlasterror) = err;
    mendline();
  }
}

// A unit's refusal to take output is reported on standard error alone, never
// on a unit; any other error on the unit, and on standard error as well
// where the unit refuses the report.
void report_error_safely() {
  if (IsRaisedRefusal(IniValue(ININlasterror))) return ReportRaisedRefusal();
  ReportOnUnit(report_error_to_unit);
}

void back_to_top_level() {
  Environment = &IniEnv;
  IniEnv.evlstlev = 1;
}

// Answers a non-local exit that reached the top level; false ends the loop.
bool answer_exit(int code) {
  switch (code) {
    case Main:
      InterruptNow = 0;
      CloseUnitsAboveTerminal();
      back_to_top_level();
      return true;
    case Return:
    case Break:
      IniValue(ININlasterror) = naminstall(code == Return ? "return out of context" : "break or next not in loop");
      funret = reinterpret_cast<ALGEB>(TopLevelStack);
      ErrorLevel = 0;  // the traceback of an earlier error does not belong to this one
      [[fallthrough]];
    case Error:
      back_to_top_level();
      ReleaseUnusedStack();
      report_error_safely();
      CloseUnitsAboveTerminal();
      if (optserver || opterrorexit) errorexit();
      if (IsOutOfMemory(IniValue(ININlasterror))) CollectAllUnreachable();
      return true;
    default:
      return false;
  }
}

bool at_end_of_unit(ALGEB s) { return IDLENGTH(s, CONTROL, 2) && Eq(S(s, 1), 1); }

[[noreturn]] void main_loop() {
  for (;;) {
    // A refusal held while the last statement ran (by the collector, or
    // while an error unwound) is reported before the next one.
    ReportPendingRefusal();
    yyparse();
    if (at_end_of_unit(parsestat)) Rclose();
    else evalstat_strict(parsestat, 0);
  }
}

// A C++ exception that reached the top level ends the statement with the
// language error that stands for it ("ran out of memory" for memory the
// library could not get); the code of that error's exit.
int exit_for_exception(const std::exception& e) {
  back_to_top_level();
  try {
    RaiseForException(e);
  } catch (const NonLocalExit& x) {
    exit_in_flight = 0;
    return x.code;
  }
}

// Statements until an exit or a C++ exception reaches the top level; the
// code of the exit.
int run_statements() {
  try {
    main_loop();
  } catch (const NonLocalExit& e) {
    exit_in_flight = 0;
    return e.code;
  } catch (const std::exception& e) {
    return exit_for_exception(e);
  }
}

// answer_exit, which must not fail either: should anything in it raise
// (memory running out again while collecting), the session simply goes on
// at the top level.
bool answer_exit_safely(int code) {
  try {
    return answer_exit(code);
  } catch (const NonLocalExit&) {
  } catch (const std::exception&) {
  }
  exit_in_flight = 0;
  back_to_top_level();
  return true;
}

}  // namespace

sigset_t InterpreterSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTSTP, SIGCONT}) sigaddset(&set, sig);
  for (int sig : kFatalSignals) sigaddset(&set, sig);
  return set;
}

void PelmarInit(int argc, char** argv) {
  KernelInit();
  InstallInterpreterHooks();
  InitInputUnits();
  w_unit = stdout;
  IniValue(ININlibname) = naminstall(default_library().c_str());
  const char* init_file = read_command_line(argc, argv);
  StdoutIsTerminal = isatty(STDOUT_FILENO) != 0;
  push_init_file(init_file);
  msrand(1);
  if (!optquiet) {
    std::printf("Pelmar: Sequence Searching Facility\n");
    std::printf("Version %.1f, %s\n", Version, LogoDate);
  }
}

int PelmarMain(int argc, char** argv) {
  clock_ticks_per_second = sysconf(_SC_CLK_TCK);
  install_signals();
  set_fpu_control_word();
  BeforeExit = ResetCmdEdit;
  BeforeFatalSignal = RestoreTerminalFromSignal;
  PelmarInit(argc, argv);
  IniEnv.armed = true;
  for (;;) {
    if (!answer_exit_safely(run_statements())) return 0;
  }
}

}  // namespace interp
