// The terminal layer of the line editor: the scrolling window on a screen
// model, the plain path's encodings, and the whole program at a
// pseudo-terminal (editing, completion, scrolling, refused bytes, and the
// terminal's settings after every way out).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "interp/cmdedit.h"
#include "interp/editwindow.h"
#include "interp/lineedit.h"
#include "program_env.h"
#include "terminal_env.h"

namespace {

using namespace interp;
using testenv::is_raw;
using testenv::quit_at_the_prompt;
using testenv::Screen;
using testenv::under_job_control;

// ---- the window ------------------------------------------------------------------------

// Types the keys into an editor shown through a window on a screen model.
Screen show_typing(const std::string& prompt, long width, const std::string& keys) {
  LineEditor e;
  EditWindow w;
  Screen screen;
  screen.feed(w.begin(prompt, width));
  e.begin_line();
  for (char c : keys) {
    EditEffects fx = e.key(static_cast<unsigned char>(c));
    screen.feed(std::string(static_cast<size_t>(fx.bells), '\a'));
    if (fx.redraw) screen.feed(w.redraw(e.line(), e.cursor()));
    else screen.feed(w.update(e.line(), e.cursor()));
  }
  return screen;
}

TEST(EditWindow, ShowsTheLineAndTheCursor) {
  Screen s = show_typing("> ", 80, "abc;\x01x");
  EXPECT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.text(0), "> xabc;");
  EXPECT_EQ(s.col, 3u);
  s = show_typing("> ", 80, "abcdef\x02\x02\x02\x0b" "\x0cZ");  // Ctrl-K, then Ctrl-L redraws
  EXPECT_EQ(s.text(0), "> abcZ");
  EXPECT_EQ(s.col, 6u);
}

TEST(EditWindow, LongLineScrollsInHalfWindowSteps) {
  Screen s = show_typing("", 80, std::string(1100, 'a'));
  EXPECT_EQ(s.bells, 1100 - MAXLEN);
  // Finished parts above, each ending in a backslash; the window last.
  size_t shown = 0;
  for (size_t i = 0; i + 1 < s.rows.size(); i++) {
    std::string r = s.text(i);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), '\\') << i;
    EXPECT_EQ(r.find_first_not_of('a'), r.size() - 1) << r;
    shown += r.size() - 1;
  }
  EXPECT_GE(s.rows.size(), 20u);
  std::string last = s.text(s.rows.size() - 1);
  EXPECT_EQ(last.find_first_not_of('a'), std::string::npos);
  EXPECT_EQ(shown + last.size(), static_cast<size_t>(MAXLEN));
  EXPECT_LT(s.col, 80u);
  // Back to the start: a separator, and the window from the first character.
  LineEditor e;
  EditWindow w;
  Screen back;
  back.feed(w.begin("", 80));
  e.begin_line();
  for (int i = 0; i < 200; i++) {
    e.key('b');
    back.feed(w.update(e.line(), e.cursor()));
  }
  e.key(1);
  back.feed(w.update(e.line(), e.cursor()));
  EXPECT_EQ(back.text(back.row), std::string(79, 'b'));
  EXPECT_EQ(back.text(back.row - 1), "----");
  EXPECT_EQ(back.col, 0u);
}

TEST(EditWindow, ANarrowRoomPutsThePromptOnALineOfItsOwn) {
  Screen s = show_typing(std::string(60, 'p'), 80, "x");
  EXPECT_EQ(s.text(0), std::string(60, 'p'));
  EXPECT_EQ(s.text(1), "> x");
}

// ---- the plain path ---------------------------------------------------------------------

struct PlainCase {
  std::string input;
  std::vector<std::string> lines;  // each line read, "+" appended when it had no newline
  PlainRead end;
};

TEST(PlainLineReader, EncodingsAndLineEnds) {
  const std::string le = std::string("\xff\xfe", 2) + std::string("a\0:\0=\0'\0\xe9\0'\0\n\0b\0", 16);
  const std::string be = std::string("\xfe\xff", 2) + std::string("\0x\0\n\0y", 6);
  PlainCase cases[] = {
      {"x := 1;\ny;\n", {"x := 1;", "y;"}, PlainRead::End},
      {"last", {"last+"}, PlainRead::End},
      {"quit", {"quit"}, PlainRead::End},
      {"\xef\xbb\xbf" "a;\n", {"a;"}, PlainRead::End},
      {le, {"a:='\xe9'", "b+"}, PlainRead::End},
      {be, {"x", "y+"}, PlainRead::End},
      {std::string("\xff\xfe", 2) + std::string("a\0\x3a\x26z\0", 6), {"a", "z+"}, PlainRead::End},
      {std::string(1500, 'c') + "\n", {std::string(1022, 'c') + "+", std::string(478, 'c')}, PlainRead::End},
      {"\x01x;\n", {}, PlainRead::NotText},
      {"\xef\xbb" "x", {}, PlainRead::NotText},
      {"\xff" "a", {}, PlainRead::NotText},
      {"\tindented;\n", {"\tindented;"}, PlainRead::End},
      {"", {}, PlainRead::End},
  };
  for (const PlainCase& c : cases) {
    FILE* in = fmemopen(const_cast<char*>(c.input.data()), c.input.size(), "r");
    if (c.input.empty()) in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    PlainLineReader reader;
    std::vector<std::string> got;
    std::string line;
    PlainRead r;
    while ((r = reader.read(in, line)) == PlainRead::Line) got.push_back(reader.long_line() ? line + "+" : line);
    std::fclose(in);
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.input);
    EXPECT_EQ(r, c.end) << testing::PrintToString(c.input);
  }
}

// ---- the whole program at a terminal -------------------------------------------------------

using testenv::lib;
using testenv::TempDir;
using testenv::TerminalPelmar;
using testenv::TerminalSetup;

TEST(TerminalEditing, TypedLineIsEditedAndComesBackFromTheHistory) {
  TerminalPelmar p({"-q", "-l", lib()});
  ASSERT_TRUE(p.wait_raw());
  p.send("abc;\x01x\r");
  ASSERT_TRUE(p.wait_for("\r\nxabc\r\n")) << p.output();
  ASSERT_TRUE(p.wait_raw());
  p.send("\x10\r");
  ASSERT_TRUE(p.wait_for("\r\nxabc\r\n", 2)) << p.output();
  ASSERT_TRUE(p.wait_raw());
  p.send("quit\r");
  EXPECT_EQ(p.finish(), 0);
}

TEST(TerminalEditing, CompletesFromTheWordListInTheWorkingDirectory) {
  TempDir dir;
  dir.write("cmds", "DynProgScore\nDynProgScore_MinLength\nDynProgStrings\n");
  TerminalPelmar p({"-q", "-l", lib()}, TerminalSetup{true, dir.path(), {}});
  ASSERT_TRUE(p.wait_raw());
  p.send(std::string("'DynProgSc") + std::string(1, '\0') + "';\r");
  ASSERT_TRUE(p.wait_for("\r\nDynProgScore\r\n")) << p.output();
}

TEST(TerminalEditing, LongLineScrollsWithFinishedPartsAbove) {
  TerminalPelmar p({"-q", "-l", lib()});
  ASSERT_TRUE(p.wait_raw());
  p.send(std::string(1100, 'a') + "\r");
  ASSERT_TRUE(p.wait_for("symbol too long")) << p.output();
  Screen s;
  s.feed(p.output());
  int finished = 0;
  for (size_t i = 0; i < s.rows.size(); i++) {
    std::string r = s.text(i);
    if (!r.empty() && r.back() == '\\' && r.find_first_not_of('a') == r.size() - 1) finished++;
  }
  EXPECT_GE(finished, 20) << p.output();
  EXPECT_EQ(s.bells, 1100 - MAXLEN);
}

TEST(TerminalEditing, AByteAbove127RingsTheBellAndChangesNothing) {
  TerminalPelmar p({"-q", "-l", lib()});
  ASSERT_TRUE(p.wait_raw());
  p.send("ab\xc3;\r");
  ASSERT_TRUE(p.wait_for("\r\nab\r\n")) << p.output();
  EXPECT_NE(p.output().find('\a'), std::string::npos);
}

// ---- the terminal's settings after every way out -------------------------------------------

enum class Ending { Quit, Exit3, ErrorUnderE, ThreeInterrupts, Terminate, QuitKey, Signal };

void end_session(TerminalPelmar& p, Ending how, int sig) {
  switch (how) {
    case Ending::Quit: p.send("quit\r"); break;
    case Ending::Exit3: p.send("exit(3);\r"); break;
    case Ending::ErrorUnderE: p.send("error(boom);\r"); break;
    case Ending::ThreeInterrupts:
      for (int i = 0; i < 3; i++) {
        kill(p.pid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      break;
    case Ending::Terminate: kill(p.pid(), SIGTERM); break;
    case Ending::QuitKey: p.send("\x1c"); break;  // Ctrl-\ .
    case Ending::Signal: kill(p.pid(), sig); break;
  }
}

// No core files from the signals whose default action writes one.
struct NoCoreFiles {
  NoCoreFiles() {
    getrlimit(RLIMIT_CORE, &saved);
    rlimit none{0, saved.rlim_max};
    setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCoreFiles() { setrlimit(RLIMIT_CORE, &saved); }
  rlimit saved{};
};

TEST(TerminalSettings, ComeBackOnEveryWayOut) {
  NoCoreFiles no_cores;
  struct Case {
    Ending how;
    std::vector<std::string> args;
    int status;
    int sig = 0;
  } cases[] = {
      {Ending::Quit, {"-q"}, 0},
      {Ending::Exit3, {"-q"}, 3},
      {Ending::ErrorUnderE, {"-q", "-E"}, 1},
      {Ending::ThreeInterrupts, {"-q"}, 0},
      {Ending::Terminate, {"-q"}, -SIGTERM},
      {Ending::QuitKey, {"-q"}, -SIGQUIT},
      {Ending::Signal, {"-q"}, -SIGUSR1, SIGUSR1},
      {Ending::Signal, {"-q"}, -SIGUSR2, SIGUSR2},
      {Ending::Signal, {"-q"}, -SIGALRM, SIGALRM},
      {Ending::Signal, {"-q"}, -SIGXCPU, SIGXCPU},
      {Ending::Signal, {"-q"}, -SIGXFSZ, SIGXFSZ},
      {Ending::Signal, {"-q"}, -SIGVTALRM, SIGVTALRM},
      {Ending::Signal, {"-q"}, -SIGPROF, SIGPROF},
      {Ending::Signal, {"-q"}, -SIGHUP, SIGHUP},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-l", lib()});
    TerminalPelmar p(args);
    ASSERT_TRUE(p.wait_raw()) << static_cast<int>(c.how);
    // A line first, so that the ending meets an editor that has been raw.
    p.send("x := 1;\r");
    ASSERT_TRUE(p.wait_for("x := 1\r\n")) << p.output();
    ASSERT_TRUE(p.wait_raw());
    end_session(p, c.how, c.sig);
    EXPECT_EQ(p.finish(), c.status) << static_cast<int>(c.how) << " " << c.sig << p.output();
    EXPECT_TRUE(testenv::same_modes(p.modes(), p.initial_modes())) << static_cast<int>(c.how) << " " << c.sig;
  }
}

// Once a database is mapped, a bus error is answered only inside its
// mapping: any other ends the session as it would have, the terminal put
// back.
TEST(TerminalSettings, ComeBackWhenABusErrorEndsTheSession) {
  NoCoreFiles no_cores;
  TempDir dir;
  std::ifstream fixture(std::string(PELMAR_SOURCE_DIR) + "/tests/lang/fixtures/tiny.db", std::ios::binary);
  dir.write("tiny.db", std::string(std::istreambuf_iterator<char>(fixture), std::istreambuf_iterator<char>()));
  TerminalPelmar p({"-q", "-l", lib()}, TerminalSetup{true, dir.path(), {}});
  ASSERT_TRUE(p.wait_raw());
  p.send("ReadDb('tiny.db');\r");
  ASSERT_TRUE(p.wait_for("2 entries, 13 bases)")) << p.output();
  ASSERT_TRUE(p.wait_raw());
  kill(p.pid(), SIGBUS);
  EXPECT_EQ(p.finish(), -SIGBUS) << p.output();
  EXPECT_TRUE(testenv::same_modes(p.modes(), p.initial_modes()));
}

// The broken-pipe signal stays ignored at the prompt: the line being typed
// goes on.
TEST(TerminalSettings, BrokenPipeSignalIsIgnoredAtThePrompt) {
  TerminalPelmar p({"-q", "-l", lib()});
  ASSERT_TRUE(p.wait_raw());
  p.send("x := ");
  ASSERT_TRUE(p.wait_for("x := "));
  kill(p.pid(), SIGPIPE);
  p.send("5;\r");
  ASSERT_TRUE(p.wait_for("x := 5\r\n")) << p.output();
  quit_at_the_prompt(p);
}

// ---- signals that cut the terminal calls short ------------------------------------------

// pelmar at a terminal with the seam that makes the editor's terminal calls
// fail as a signal would (tests/unit/terminal_faults.cpp says how).
TerminalSetup with_faults(const std::string& faults) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  TerminalSetup setup;
  setup.env = {"LD_PRELOAD=" PELMAR_TERMINAL_FAULTS, "PELMAR_FAULTS=" + faults,
               // A sanitizer's runtime would refuse a library preloaded before it.
               std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
  return setup;
}

// How many calls the seam made fail, as it tells at pelmar's exit; -1 when
// it never told (it was not in place).
int faults_made(const std::string& output) {
  const std::string told = "terminal faults made: ";
  size_t at = output.find(told);
  return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + told.size());
}

// Every write to the screen fails first with EINTR before anything goes
// out, and then writes only part of it: the editor writes on until all of
// it is out, and the screen shows the line as typed and redrawn.
TEST(TerminalSignals, ScreenWritesCutShortGoOnToTheEnd) {
  TerminalPelmar p({"-q", "-l", lib()}, with_faults("screen-writes"));
  ASSERT_TRUE(p.wait_raw());
  p.send("lprint(12");
  ASSERT_TRUE(p.wait_for("lprint(12")) << p.output();
  p.send("\x0c" "34);\r");  // Ctrl-L redraws the whole line
  ASSERT_TRUE(p.wait_for("\r\n1234\r\n")) << p.output();
  Screen screen;
  screen.feed(p.output());
  EXPECT_EQ(screen.text(screen.row - 2), "lprint(1234);") << p.output();
  quit_at_the_prompt(p);
  EXPECT_GT(faults_made(p.output()), 10) << p.output();
}

// The settings put back at the end of a line are set again when a signal
// cuts the call short: the statement runs on a terminal in line mode.
TEST(TerminalSignals, TerminalIsCookedAgainBeforeTheStatementRuns) {
  TerminalPelmar p({"-q", "-l", lib()}, with_faults("cooked-once"));
  ASSERT_TRUE(p.wait_raw());
  p.send("CallSystem('stty -a | grep -o -- \"-*icanon\"'):\r");
  ASSERT_TRUE(p.wait_for("icanon\r\n")) << p.output();  // stty's answer, "-icanon" on a raw terminal
  EXPECT_NE(p.output().find("\r\nicanon\r\n"), std::string::npos) << p.output();
  quit_at_the_prompt(p);
  EXPECT_EQ(faults_made(p.output()), 1) << p.output();
}

// ---- stops at the prompt ----------------------------------------------------------------

// The suspend key stops pelmar with the terminal as it was found; continued
// in the foreground, the terminal is raw again and the line is redrawn as it
// was; continued in the background, pelmar leaves the terminal alone until
// its next read stops it, and is brought forward the same way.
TEST(TerminalStops, SuspendKeyPutsTheTerminalBackAndTheLineComesBack) {
  TerminalPelmar p({"-q", "-l", lib()}, under_job_control());
  ASSERT_TRUE(p.wait_raw());
  p.send("lprint(1");
  ASSERT_TRUE(p.wait_for("lprint(1")) << p.output();

  p.send("\x1a");  // Ctrl-Z
  ASSERT_EQ(p.wait_stop(), SIGTSTP);
  EXPECT_TRUE(testenv::same_modes(p.modes(), p.initial_modes()));
  p.foreground();
  ASSERT_TRUE(p.wait_raw());
  EXPECT_TRUE(is_raw(p.modes()));
  ASSERT_TRUE(p.wait_for("lprint(1", 2)) << p.output();  // redrawn

  p.send("\x1a");
  ASSERT_EQ(p.wait_stop(), SIGTSTP);
  p.background();
  ASSERT_EQ(p.wait_stop(), SIGTTIN) << p.output();
  EXPECT_TRUE(testenv::same_modes(p.modes(), p.initial_modes()));
  p.foreground();
  ASSERT_TRUE(p.wait_raw());
  ASSERT_TRUE(p.wait_for("lprint(1", 3)) << p.output();

  p.send("2);\r");
  ASSERT_TRUE(p.wait_for("\r\n12\r\n")) << p.output();
  quit_at_the_prompt(p);
}

// A stop the editor never sees (SIGSTOP), after which the shell puts its
// own settings back: continued in the foreground, the terminal is raw again
// and the line redrawn, so that the keys edit the line on the screen. A
// continue alone redraws the line too.
TEST(TerminalStops, EveryContinueMakesTheTerminalRawAndRedrawsTheLine) {
  TerminalPelmar p({"-q", "-l", lib()}, under_job_control());
  ASSERT_TRUE(p.wait_raw());
  p.send("lprint(19");
  ASSERT_TRUE(p.wait_for("lprint(19")) << p.output();
  kill(p.pid(), SIGSTOP);
  ASSERT_EQ(p.wait_stop(), SIGSTOP);
  p.shell_takes_terminal();
  p.foreground();
  ASSERT_TRUE(p.wait_raw());
  ASSERT_TRUE(p.wait_for("lprint(19", 2)) << p.output();  // redrawn
  p.send("\x7f" "7);\r");  // Backspace
  ASSERT_TRUE(p.wait_for("\r\n17\r\n")) << p.output();
  Screen screen;
  screen.feed(p.output());
  EXPECT_EQ(screen.text(screen.row - 2), "lprint(17);") << p.output();

  ASSERT_TRUE(p.wait_raw());
  p.send("lprint(2");
  ASSERT_TRUE(p.wait_for("lprint(2")) << p.output();
  kill(p.pid(), SIGCONT);
  ASSERT_TRUE(p.wait_for("lprint(2", 2)) << p.output();
  p.send("3);\r");
  ASSERT_TRUE(p.wait_for("\r\n23\r\n")) << p.output();
  quit_at_the_prompt(p);
}

// "kill %1" of pelmar stopped at its prompt ends it by the signal, and the
// settings the shell put back stay.
TEST(TerminalStops, KillOfAStoppedSessionEndsIt) {
  TerminalPelmar p({"-q", "-l", lib()}, under_job_control());
  ASSERT_TRUE(p.wait_raw());
  p.send("\x1a");
  ASSERT_EQ(p.wait_stop(), SIGTSTP);
  testenv::kill_stopped_job(p);
}

// Started with the suspend signal ignored (as under a shell without job
// control), pelmar is not stopped by the key: the line goes on.
TEST(TerminalStops, SuspendKeyIgnoredAtStartStaysIgnored) {
  TerminalPelmar p({"-q", "-l", lib()}, under_job_control({SIGTSTP}));
  ASSERT_TRUE(p.wait_raw());
  p.send("lprint(1");
  ASSERT_TRUE(p.wait_for("lprint(1")) << p.output();  // read: the key would flush what is not
  p.send("\x1a" "2);\r");
  ASSERT_TRUE(p.wait_for("\r\n12\r\n")) << p.output();
  quit_at_the_prompt(p);
}

}  // namespace
