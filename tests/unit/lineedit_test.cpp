// The line editor's editing core: keys in, line, cursor and mode out.
#include "interp/lineedit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace interp;

// Control keys and ESC as they appear in the key strings below.
#define CA "\x01"
#define CB "\x02"
#define CD "\x04"
#define CE "\x05"
#define CF "\x06"
#define CG "\x07"
#define CK "\x0b"
#define CN "\x0e"
#define CP "\x10"
#define CR "\x12"
#define CT "\x14"
#define CU "\x15"
#define CV "\x16"
#define CW "\x17"
#define CY "\x19"
#define ESC "\x1b"
#define CMATCH "\x1d"

// Totals for one key string: bells are added up over all keys, while finished and listing stay
// true once any key has set them, so a later key cannot clear them.
struct Typed {
  int bells = 0;
  bool finished = false;
  bool listing = false;
};

// Each char is cast to unsigned char before the call so that bytes above 0x7f reach the editor as
// 128..255 rather than as negative values where char is signed; line, cursor and mode are read
// from the editor afterwards, not returned here.
Typed type(LineEditor& e, const std::string& keys) {
  Typed t;
  for (char c : keys) {
    EditEffects fx = e.key(static_cast<unsigned char>(c));
    t.bells += fx.bells;
    t.finished = t.finished || fx.finished;
    t.listing = t.listing || fx.listing;
  }
  return t;
}

// Starts a fresh line, types the keys with a closing newline so the editor finishes the line, then
// stores the finished line in the history; the history tests below build their history only
// through this helper.
void enter_line(LineEditor& e, const std::string& keys) {
  e.begin_line();
  type(e, keys + "\n");
  e.remember(e.line());
}

// One table case: the keys are typed into a new editor right after begin_line, and the line,
// cursor, mode and total bells that follow are the expected outcome.
struct Row {
  const char* keys;
  const char* line;
  int cursor;
  EditMode mode;
  int bells;
};

// A new LineEditor per row keeps history, mode and the last find from leaking between cases; each
// failure message prints the keys through PrintToString because they hold control bytes.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    LineEditor e;
    e.begin_line();
    Typed t = type(e, r.keys);
    EXPECT_EQ(e.line(), r.line) << "keys: " << testing::PrintToString(std::string(r.keys));
    EXPECT_EQ(e.cursor(), r.cursor) << "keys: " << testing::PrintToString(std::string(r.keys));
    EXPECT_EQ(e.mode(), r.mode) << "keys: " << testing::PrintToString(std::string(r.keys));
    EXPECT_EQ(t.bells, r.bells) << "keys: " << testing::PrintToString(std::string(r.keys));
  }
}

TEST(LineEditor, EmacsKeys) {
  // Worked case: "abc" leaves the cursor at 3, Ctrl-A moves it to 0, and "x" is inserted, giving
  // "xabc" with the cursor at 1; Ctrl-V then switches to overwrite, so "y" replaces "a".
  check_rows({
      {"abc" CA "x", "xabc", 1, TEXT_MODE, 0},
      {"abc" CA "x" CV "y", "xybc", 2, TEXT_MODE, 0},
      {"abc" CV CA "xyzw", "xyzw", 4, TEXT_MODE, 0},  // overwrite, then lengthening at the end
      {"abc" CB CB "X", "aXbc", 2, TEXT_MODE, 0},
      {"abc" CA CF "X", "aXbc", 2, TEXT_MODE, 0},
      {"abc" CA CD, "bc", 0, TEXT_MODE, 0},
      {"abc" CD, "abc", 3, TEXT_MODE, 0},
      {"abc" CA CE "!", "abc!", 4, TEXT_MODE, 0},
      {"abc\b", "ab", 2, TEXT_MODE, 0},
      {"abc\x7f\x7f", "a", 1, TEXT_MODE, 0},
      {"abc" CA "\b", "abc", 0, TEXT_MODE, 0},
      {"abc" CG, "", 0, TEXT_MODE, 0},
      {"abc\x18", "", 0, TEXT_MODE, 0},
      {"abcdef" CA CF CF CK, "ab", 2, TEXT_MODE, 0},
      {"abc" CA "\x1a" "\x03" "\x0f", "abc", 0, TEXT_MODE, 0},  // Ctrl-Z ignored, other controls too
      // Tab stops of 4.
      {"ab\t", "ab  ", 4, TEXT_MODE, 0},
      {"abcd\tx", "abcd    x", 9, TEXT_MODE, 0},
      {"abcdef" CA CV "\t", "    ef", 4, TEXT_MODE, 0},
      // Bracket matching.
      {"(a[1])" CA CMATCH, "(a[1])", 5, TEXT_MODE, 0},
      {"(a[1])" CB CMATCH, "(a[1])", 0, TEXT_MODE, 0},
      {"x(a[1]" CA CF CF CF CMATCH, "x(a[1]", 5, TEXT_MODE, 0},
      {"(a" CA CMATCH, "(a", 0, TEXT_MODE, 1},
      {"ab" CA CMATCH, "ab", 0, TEXT_MODE, 1},
      // Undo goes back to the line as its editing began (here: empty).
      {"abc" CU, "", 0, TEXT_MODE, 0},
  });
}

TEST(LineEditor, WordMovesByCharacterClass) {
  // Ctrl-W moves forward to the start of the next run of another character class, so from 0 in
  // "foo + bar" it stops at 4 ('+') and then at 6 ('b'); "a_1" counts as one run, so it stops at
  // 3. Ctrl-Y walks back from the end, 9, through 6, 3 and 0.
  check_rows({
      {"foo + bar" CA CW, "foo + bar", 4, TEXT_MODE, 0},
      {"foo + bar" CA CW CW, "foo + bar", 6, TEXT_MODE, 0},
      {"a_1(x)  y" CA CW, "a_1(x)  y", 3, TEXT_MODE, 0},
      {"foo + bar" CY, "foo + bar", 6, TEXT_MODE, 0},
      {"foo + bar" CY CY, "foo + bar", 3, TEXT_MODE, 0},
      {"foo + bar" CY CY CY, "foo + bar", 0, TEXT_MODE, 0},
      {"x   " CY, "x   ", 0, TEXT_MODE, 0},
  });
}

TEST(LineEditor, ViCommands) {
  // ESC alone leaves the cursor where it is ("abcdef" ESC "2h" ends at 4, not 3), while "$" puts
  // it on the last character, 5; counts are clamped, so "99l" from 0 stops at 6.
  check_rows({
      // Counts, motions and the Part's cases.
      {"abc def" ESC "0d$", "", 0, VI_MODE, 0},
      {"abcdef" CA ESC "3x", "def", 0, VI_MODE, 0},
      {"abc" CA ESC "9x", "", 0, VI_MODE, 0},
      {"a := 1" CA ESC "f=", "a := 1", 3, VI_MODE, 0},
      {"abcdef" CA ESC "l", "abcdef", 1, VI_MODE, 0},
      {"abcdef" CA ESC "3 ", "abcdef", 3, VI_MODE, 0},
      {"abcdef" CA ESC "99l", "abcdef", 6, VI_MODE, 0},
      {"abcdef" ESC "2h", "abcdef", 4, VI_MODE, 0},
      {"abcdef" ESC "0", "abcdef", 0, VI_MODE, 0},
      {"abcdef" ESC "^", "abcdef", 0, VI_MODE, 0},
      {"abcdef" CA ESC "$", "abcdef", 5, VI_MODE, 0},
      {"ab cd ef" CA ESC "2w", "ab cd ef", 6, VI_MODE, 0},
      {"ab cd ef" ESC "2b", "ab cd ef", 3, VI_MODE, 0},
      {"abcdef" ESC "2X", "abcd", 4, VI_MODE, 0},
      {"abcdef" CA ESC "2sXY", "XYcdef", 2, TEXT_MODE, 0},
      {"abcdef" ESC "Sz", "z", 1, TEXT_MODE, 0},
      {"abcdef" CA CF CF CF ESC "D", "abc", 2, VI_MODE, 0},
      {"abcdef" CA CF CF ESC "Cz", "abz", 3, TEXT_MODE, 0},
      // d and its operand.
      {"abcdef" CA ESC "d ", "bcdef", 0, VI_MODE, 0},
      {"abcdef" CA ESC "2dl", "cdef", 0, VI_MODE, 0},
      {"abcdef" CA ESC "d" CF, "bcdef", 0, VI_MODE, 0},
      {"abcdef" CA CF CF ESC "d" CE, "ab", 2, VI_MODE, 0},
      {"abcdef" CA CF CF ESC "dh", "acdef", 1, VI_MODE, 0},
      {"abcdef" CA CF CF ESC "d" CB, "acdef", 1, VI_MODE, 0},
      {"abcdef" ESC "dd", "", 0, VI_MODE, 0},
      {"abcdef" ESC "dq", "abcdef", 6, VI_MODE, 0},
      // Back to text.
      {"abc" CA ESC "iX", "Xabc", 1, TEXT_MODE, 0},
      {"abc" CA ESC "aX", "aXbc", 2, TEXT_MODE, 0},
      {"abc" CA ESC "AX", "abcX", 4, TEXT_MODE, 0},
      {"abc" ESC "IX", "Xabc", 1, TEXT_MODE, 0},
      {"abc" CA ESC "rXl", "Xbc", 2, VI_MODE, 0},
      {"abc" CA ESC "RXY", "XYc", 2, TEXT_MODE, 0},
      {"abc" ESC CV "X", "abcX", 4, TEXT_MODE, 0},
      // Undo, brackets, finds.
      {"abc" ESC "U", "", 0, VI_MODE, 0},
      {"(a[1])" CA ESC "%", "(a[1])", 5, VI_MODE, 0},
      {"a=b=c=d" CA ESC "2f=", "a=b=c=d", 3, VI_MODE, 0},
      {"a=b=c=d" CA ESC "f=;", "a=b=c=d", 3, VI_MODE, 0},
      {"a=b=c=d" CA ESC "f=;;,", "a=b=c=d", 3, VI_MODE, 0},
      {"a=b=c=d" ESC "F=", "a=b=c=d", 5, VI_MODE, 0},
      {"a=b=c=d" ESC "2F=;", "a=b=c=d", 1, VI_MODE, 0},
      {"abc" CA ESC "fz", "abc", 0, VI_MODE, 0},
      {"abc" ESC ";", "abc", 3, VI_MODE, 1},
      {"abc" ESC "q", "abc", 3, VI_MODE, 1},
      {"abc" ESC "\t", "abc", 3, VI_MODE, 1},
      // ESC in vi mode waits for "[": anything else is refused.
      {"abc" ESC ESC "x", "abc", 3, VI_MODE, 1},
      {"abc" ESC ESC "[D", "abc", 2, VI_MODE, 0},
  });
}

TEST(LineEditor, ArrowKeys) {
  // ESC "[" followed by a final byte forms one sequence: D, C and H move the cursor; "5~", F and Z
  // ring once. "1;5C" at the end of the line does not move the cursor. A control key after "["
  // ends the sequence and is handled as usual.
  check_rows({
      {"abc" ESC "[D" ESC "[D", "abc", 1, TEXT_MODE, 0},
      {"abc" CA ESC "[C", "abc", 1, TEXT_MODE, 0},
      {"abc" ESC "[H", "abc", 0, TEXT_MODE, 0},
      {"abc" ESC "[5~", "abc", 3, TEXT_MODE, 1},
      {"abc" ESC "[1;5C" "x", "abcx", 4, TEXT_MODE, 0},
      {"abc" ESC "[F", "abc", 3, TEXT_MODE, 1},
      {"abc" ESC "[Z", "abc", 3, TEXT_MODE, 1},
      {"abc" ESC "[" CA "x", "xabc", 1, TEXT_MODE, 0},
  });
}

TEST(LineEditor, FullLineRingsTheBell) {
  LineEditor e;
  e.begin_line();
  // Every key after the line reaches MAXLEN rings once and is dropped, so 1100 keys ring 1100 -
  // MAXLEN times.
  Typed t = type(e, std::string(1100, 'a'));
  EXPECT_EQ(e.line(), std::string(MAXLEN, 'a'));
  EXPECT_EQ(t.bells, 1100 - MAXLEN);
  // Overwriting stays possible; a tab fits nothing more.
  t = type(e, CA CV "b\t");
  EXPECT_EQ(e.line(), "b   " + std::string(MAXLEN - 4, 'a'));
  EXPECT_EQ(t.bells, 0);
  t = type(e, CV "c");
  EXPECT_EQ(t.bells, 1);
}

TEST(LineEditor, History) {
  LineEditor e;
  e.begin_line();
  // With an empty history, Ctrl-P leaves the line as it is.
  type(e, CP);
  EXPECT_EQ(e.line(), "");  // nothing to go back to

  enter_line(e, "a := 1;");
  enter_line(e, "b");
  e.begin_line();
  type(e, CP);
  EXPECT_EQ(e.line(), "a := 1;");  // the one-character line is passed over
  EXPECT_EQ(e.cursor(), 0);
  type(e, CN);
  EXPECT_EQ(e.line(), "a := 1;");  // no later line with more than one character

  // An edited line is kept while moving through the history.
  e.begin_line();
  // Ctrl-P keeps the unfinished "draft" aside, and Ctrl-N brings it back; the vi keys k and j
  // behave the same way.
  type(e, "draft" CP);
  EXPECT_EQ(e.line(), "a := 1;");
  type(e, CN);
  EXPECT_EQ(e.line(), "draft");
  type(e, ESC "k");
  EXPECT_EQ(e.line(), "a := 1;");
  type(e, "j");
  EXPECT_EQ(e.line(), "draft");
  // The arrow keys up and down are Ctrl-P and Ctrl-N.
  e.begin_line();
  type(e, "draft" ESC "[A");
  EXPECT_EQ(e.line(), "a := 1;");
  EXPECT_EQ(e.mode(), TEXT_MODE);
  type(e, ESC "[B");
  EXPECT_EQ(e.line(), "draft");
  // Undo goes back to the history line as it was taken.
  type(e, CP CE "xx" CU);
  EXPECT_EQ(e.line(), "a := 1;");
}

TEST(LineEditor, HistorySearch) {
  LineEditor e;
  enter_line(e, "x := 10;");
  enter_line(e, "y := 20;");
  enter_line(e, "z := 30;");
  e.begin_line();
  // Ctrl-R looks back through the history for a line holding the typed text: "1" occurs only in "x
  // := 10;". In vi mode, "?" finds the most recent ":=" line and returns to text mode. With no
  // match, the typed text stays.
  type(e, "1" CR);
  EXPECT_EQ(e.line(), "x := 10;");
  e.begin_line();
  type(e, CR);
  EXPECT_EQ(e.line(), "");  // an empty text searches nothing
  e.begin_line();
  type(e, ":=" ESC "?");
  EXPECT_EQ(e.line(), "z := 30;");
  EXPECT_EQ(e.mode(), TEXT_MODE);
  e.begin_line();
  type(e, "nowhere" CR);
  EXPECT_EQ(e.line(), "nowhere");
}

TEST(LineEditor, HistoryKeepsTheLastHundredLines) {
  LineEditor e;
  for (int i = 0; i < 130; i++) enter_line(e, "line " + std::to_string(i));
  e.begin_line();
  type(e, CP);
  EXPECT_EQ(e.line(), "line 129");
  // The slot of the line being edited holds it: the 99 lines before it remain.
  type(e, std::string(98, CP[0]));
  EXPECT_EQ(e.line(), "line 31");
  type(e, CP);
  EXPECT_EQ(e.line(), "line 129");  // wrapped round, past the empty new line
  e.begin_line();
  type(e, CN);
  EXPECT_EQ(e.line(), "line 31");
}

TEST(LineEditor, Completion) {
  const std::string words =
      "# a comment line vanishes\n"
      "DynProgScore\n"
      "DynProgScore_MinLength\n"
      "DynProgStrings\n"
      "#xtra\n"
      "a##b\n"
      "sort\n";
  int loads = 0;
  // The word list comes from this callback, which counts its calls; loads == 1 at the end shows
  // that the list is fetched once and reused across completions.
  LineEditor e([&] {
    loads++;
    return words;
  });
  struct Case {
    const char* keys;
    const char* line;
    int bells;
    std::vector<std::string> candidates;
  } cases[] = {
      {"x := DynProgSc", "x := DynProgScore", 0, {"DynProgScore", "DynProgScore_MinLength"}},
      {"DynProgSt", "DynProgStrings", 0, {"DynProgStrings"}},
      {"Dyn", "DynProgS", 0, {"DynProgScore", "DynProgScore_MinLength", "DynProgStrings"}},
      {"xt", "xtra", 0, {"xtra"}},
      {"a#", "a#", 1, {}},
      {"a", "a#b", 0, {"a#b"}},
      {"zzz", "zzz", 1, {}},
      {"x := ", "x := ", 1, {}},
      {"so(", "so(", 1, {}},
  };
  for (const Case& c : cases) {
    e.begin_line();
    // A NUL key asks for completion of the word before the cursor. The expected results show the
    // line "#xtra" offering "xtra", "a##b" offering "a#b", and the comment line offering nothing.
    // Several matches extend the line only to their common prefix: "Dyn" becomes "DynProgS".
    Typed t = type(e, std::string(c.keys) + std::string(1, '\0'));
    EXPECT_EQ(e.line(), c.line) << c.keys;
    EXPECT_EQ(t.bells, c.bells) << c.keys;
    EXPECT_EQ(e.candidates(), c.candidates) << c.keys;
  }
  EXPECT_EQ(loads, 1);
  // Ctrl-T lists the candidates of the last completion; none: the bell.
  e.begin_line();
  type(e, std::string("Dyn") + std::string(1, '\0'));
  EXPECT_TRUE(type(e, CT).listing);
  // "qq" completes to nothing, so the Ctrl-T that follows has nothing to list and rings the bell.
  type(e, std::string("qq") + std::string(1, '\0'));
  Typed t = type(e, CT);
  EXPECT_FALSE(t.listing);
  EXPECT_EQ(t.bells, 1);
}

TEST(LineEditor, EnterFinishesWithTheCursorAtTheEnd) {
  LineEditor e;
  e.begin_line();
  // Enter finishes the line even with the cursor at 0, and leaves the cursor at the end, 3.
  Typed t = type(e, "abc" CA "\n");
  EXPECT_TRUE(t.finished);
  EXPECT_EQ(e.cursor(), 3);
}

}  // namespace
