// The editing core of the terminal's line editor: keys in; the line, the
// cursor, the input mode, the history and the completion candidates out. It
// does no input or output of its own: what a key asks of the screen comes
// back as EditEffects for the terminal layer (cmdedit) to carry out.
//
// Emacs-style control keys work in every mode; ESC enters a vi command mode;
// the arrow keys arrive as ESC [ A..D. Keys the editor feeds itself (a vi
// command that stands for control keys, an arrow key, the text of a
// completion) are applied at once, before any key typed ahead.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace interp {

constexpr int MAXLEN = 1023;  // characters a line can hold
constexpr int QLINES = 100;   // lines of history

enum EditMode { TEXT_MODE = 1, ARROW_MODE = 2, VI_MODE = 3, VI_WAIT_MODE = 4, VI_ARROW_MODE = 5 };

// The control keys: Ctrl-X is the code of X minus 64.
enum ControlKey {
  K_COMPLETE = 0,   // Ctrl-Space
  K_HOME = 1,       // Ctrl-A
  K_LEFT = 2,       // Ctrl-B
  K_DELETE = 4,     // Ctrl-D
  K_END = 5,        // Ctrl-E
  K_RIGHT = 6,      // Ctrl-F
  K_CLEAR = 7,      // Ctrl-G
  K_BACKSPACE = 8,  // Ctrl-H
  K_TAB = 9,
  K_ENTER = 10,
  K_CLEAREOL = 11,  // Ctrl-K
  K_REDRAW = 12,    // Ctrl-L
  K_DOWN = 14,      // Ctrl-N
  K_UP = 16,        // Ctrl-P
  K_FIND = 18,      // Ctrl-R
  K_LIST = 20,      // Ctrl-T
  K_UNDO = 21,      // Ctrl-U
  K_INSERT = 22,    // Ctrl-V
  K_RIGHTWORD = 23, // Ctrl-W
  K_CLEAR2 = 24,    // Ctrl-X
  K_LEFTWORD = 25,  // Ctrl-Y
  K_DOS_EXIT = 26,  // Ctrl-Z
  K_ESCAPE = 27,    // Ctrl-[
  K_MATCH = 29,     // Ctrl-]
  K_BACKSPACE2 = 127,
};

// What one key asks of the screen besides showing the line and the cursor.
struct EditEffects {
  int bells = 0;           // refused keys: ring the bell this many times
  bool redraw = false;     // rewrite the prompt and the whole window
  bool listing = false;    // show the completion candidates, then redraw
  bool finished = false;   // the line is complete
};

class LineEditor {
 public:
  // Gives the completion word list's text ("cmds"); asked once, on the
  // first completion.
  using WordListSource = std::function<std::string()>;
  explicit LineEditor(WordListSource words = {});

  // Starts a new line: empty, cursor at 0, text mode, history at its end.
  void begin_line();
  // Applies key k (0..127).
  EditEffects key(int k);
  // Stores a finished line (of either reading path) in the history.
  void remember(std::string_view line);

  const std::string& line() const { return line_; }
  int cursor() const { return cursor_; }
  EditMode mode() const { return mode_; }
  bool inserting() const { return insert_; }
  // The candidates of the last completion, for the Ctrl-T listing.
  const std::vector<std::string>& candidates() const { return candidates_; }

  // Completion of the word before position `cursor` of `line`: the text to
  // insert; false when no word of the list begins with it.
  bool complete(std::string_view line, int cursor, std::string& insert);

 private:
  void apply(int k);
  bool control_key(int k);
  void text_mode_key(int k);
  void arrow_mode_key(int k);
  void vi_mode_key(int k);
  void vi_operand(int k);
  void bell() { effects_.bells++; }

  void insert_char(char c);
  void delete_under_cursor();
  void backspace();
  void right_word();
  void left_word();
  void match_bracket();
  void find_char(char c, int direction, int n);
  void completion();

  void history_move(int direction);
  void history_find();
  void store_before_history_move();
  void take_history_line(int slot);

  void load_words();

  std::string line_;
  int cursor_ = 0;
  EditMode mode_ = TEXT_MODE;
  bool insert_ = true;
  std::string old_line_;     // the line as its editing began (undo)
  EditEffects effects_;

  // vi state: the repeat count (0: none), the command awaiting its operand
  // ('d', 'f' or 'F', else 0) and its count, the last find.
  int count_ = 0;
  char pending_ = 0;
  int pending_count_ = 1;
  char find_char_ = 0;
  int last_dir_ = 1;
  bool replace_one_ = false;  // vi "r": back to vi mode after one character
  bool in_sequence_ = false;  // reading the parameters of an ESC [ sequence

  std::vector<std::string> history_ = std::vector<std::string>(QLINES);
  int qindex_ = 0;  // the slot the next finished line goes to
  int hpos_ = 0;    // the history slot the current line came from

  WordListSource word_source_;
  bool words_loaded_ = false;
  std::vector<std::string> words_;
  std::vector<std::string> candidates_;
};

}  // namespace interp
