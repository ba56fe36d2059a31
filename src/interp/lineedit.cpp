// The editing core of the line editor: the control keys, the text, arrow
// and vi modes, the history, completion and bracket matching.
#include "lineedit.h"

#include <algorithm>

namespace interp {

namespace {

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// A character of the word that completion extends.
bool is_word_char(char c) { return is_identifier_char(c) || c == '['; }
bool is_opener(char c) { return c == '(' || c == '{' || c == '['; }
bool is_closer(char c) { return c == ')' || c == '}' || c == ']'; }
// DEL (127) counts as a control key along with the codes below 32.
bool is_control(int k) { return k < 32 || k == 127; }
bool is_printable(int k) { return k >= 32 && k <= 126; }

// The words of a completion list: one a line; "# " starts a comment that
// runs through the end of its line (so a comment line vanishes), and "#"
// before any other character stands for that character.
std::vector<std::string> parse_word_list(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    // A "#" as the last character is dropped and "##" gives a literal "#"; otherwise a word is any
    // text up to its newline, so "sin\n#x" yields sin and x.
    if (c == '#' && i + 1 < text.size()) {
      if (text[i + 1] == ' ') {
        size_t end = text.find('\n', i);
        i = end == std::string::npos ? text.size() : end;
      } else {
        w += text[++i];
      }
    } else if (c == '\n') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else if (c != '#') {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

bool begins_with(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::string_view(s).substr(0, prefix.size()) == prefix;
}

}  // namespace

// The word list is read lazily, on the first completion.
LineEditor::LineEditor(WordListSource words) : word_source_(std::move(words)) {}

void LineEditor::begin_line() {
  line_.clear();
  cursor_ = 0;
  old_line_.clear();
  // The history position starts at the slot that the next remembered line will fill, so the first
  // up-move reaches the latest stored line.
  hpos_ = qindex_;
  mode_ = TEXT_MODE;
  insert_ = true;
  count_ = 0;
  pending_ = 0;
  replace_one_ = false;
  in_sequence_ = false;
}

void LineEditor::remember(std::string_view line) {
  // A ring of QLINES slots; each new line overwrites the oldest.
  history_[qindex_] = line;
  qindex_ = (qindex_ + 1) % QLINES;
}

EditEffects LineEditor::key(int k) {
  // Effects are cleared for each key, so the result reports this key only; keys are cut to 7 bits.
  effects_ = EditEffects{};
  apply(k & 127);
  return effects_;
}

void LineEditor::apply(int k) {
  // Vi mode starts each key in insert mode; r and R turn insert off for the keys that follow.
  if (mode_ == VI_MODE) insert_ = true;
  // A pending d, f or F takes this key as its operand before any other handling.
  if (pending_ != 0 && mode_ == VI_MODE) {
    vi_operand(k);
    return;
  }
  if (is_control(k) && (mode_ == ARROW_MODE || mode_ == VI_ARROW_MODE)) {
    // A control key ends an unfinished arrow key.
    mode_ = mode_ == ARROW_MODE ? TEXT_MODE : VI_MODE;
    in_sequence_ = false;
  }
  // Control keys are handled before the mode's own handling, so they work in every mode apart from
  // a pending vi operand.
  if (control_key(k)) return;
  switch (mode_) {
    case TEXT_MODE: text_mode_key(k); break;
    case ARROW_MODE:
    case VI_ARROW_MODE: arrow_mode_key(k); break;
    case VI_MODE: vi_mode_key(k); break;
    case VI_WAIT_MODE:
      // After ESC in vi mode, "[" starts an arrow sequence; any other key rings the bell and
      // returns to vi mode.
      if (k == '[') {
        mode_ = VI_ARROW_MODE;
      } else {
        bell();
        mode_ = VI_MODE;
      }
      break;
  }
}

// Returns whether k was one of the editor's control keys, having acted on it if so.
bool LineEditor::control_key(int k) {
  int len = static_cast<int>(line_.size());
  switch (k) {
    case K_COMPLETE: completion(); break;
    case K_HOME: cursor_ = 0; break;
    case K_LEFT: cursor_ = std::max(cursor_ - 1, 0); break;
    case K_DELETE: delete_under_cursor(); break;
    case K_END: cursor_ = len; break;
    case K_RIGHT: cursor_ = std::min(cursor_ + 1, len); break;
    case K_CLEAR:
    case K_CLEAR2:
      line_.clear();
      cursor_ = 0;
      break;
    case K_BACKSPACE:
    case K_BACKSPACE2: backspace(); break;
    case K_ENTER:
      cursor_ = len;
      effects_.finished = true;
      break;
    case K_CLEAREOL: line_.erase(static_cast<size_t>(cursor_)); break;
    case K_REDRAW: effects_.redraw = true; break;
    case K_DOWN: history_move(1); break;
    case K_UP: history_move(-1); break;
    case K_FIND: history_find(); break;
    case K_LIST:
      // Listing is offered only while the last completion left candidates.
      if (candidates_.empty()) bell();
      else effects_.listing = true;
      break;
    case K_UNDO:
      // Undo goes back to the line as last taken from history (empty for a new line), keeping the
      // cursor within it.
      line_ = old_line_;
      cursor_ = std::min(cursor_, static_cast<int>(line_.size()));
      break;
    case K_INSERT:
      // From vi mode this key always enters insert mode; elsewhere it toggles between insert and
      // overwrite.
      insert_ = mode_ == VI_MODE ? true : !insert_;
      mode_ = TEXT_MODE;
      break;
    case K_RIGHTWORD: right_word(); break;
    case K_LEFTWORD: left_word(); break;
    case K_DOS_EXIT: break;
    case K_ESCAPE:
      // ESC from vi mode waits for the "[" of an arrow sequence; from any other mode it enters vi
      // mode. Either way the count is dropped.
      mode_ = mode_ == VI_MODE ? VI_WAIT_MODE : VI_MODE;
      count_ = 0;
      break;
    case K_MATCH: match_bracket(); break;
    default: return false;
  }
  return true;
}

void LineEditor::text_mode_key(int k) {
  if (is_printable(k)) {
    insert_char(static_cast<char>(k));
  } else if (k == K_TAB) {
    // Blanks up to the next multiple of 4 columns, as many as fit.
    for (int n = 4 - cursor_ % 4; n > 0; n--) {
      if ((insert_ || cursor_ == static_cast<int>(line_.size())) && line_.size() >= MAXLEN) break;
      insert_char(' ');
    }
  }
  // After r, the one replacing key returns the editor to vi mode, even when that key was ignored.
  if (replace_one_) {
    replace_one_ = false;
    mode_ = VI_MODE;
  }
}

void LineEditor::arrow_mode_key(int k) {
  EditMode back = mode_ == ARROW_MODE ? TEXT_MODE : VI_MODE;
  if (in_sequence_) {
    // Parameters run to the sequence's final character, which is dropped
    // (a bell for "~", the editing keys this editor does not have).
    if (k >= 0x20 && k <= 0x3f) return;
    in_sequence_ = false;
    mode_ = back;
    if (k == '~') bell();
    return;
  }
  // For ESC [ and a letter, A and B move in history, C and D move the cursor, and H goes home; a
  // digit starts a longer sequence such as ESC [ 3 ~.
  mode_ = back;
  switch (k) {
    case 'A': history_move(-1); break;
    case 'B': history_move(1); break;
    case 'C': cursor_ = std::min(cursor_ + 1, static_cast<int>(line_.size())); break;
    case 'D': cursor_ = std::max(cursor_ - 1, 0); break;
    case 'H': cursor_ = 0; break;
    default:
      if (k >= '0' && k <= '9') {
        in_sequence_ = true;
        mode_ = back == TEXT_MODE ? ARROW_MODE : VI_ARROW_MODE;
      } else {
        bell();
      }
  }
}

void LineEditor::vi_mode_key(int k) {
  // A count starts with 1 to 9, and 0 only extends it; it is kept below 1000, so typing 1234
  // leaves 234.
  if ((k >= '1' && k <= '9') || (k == '0' && count_ > 0)) {
    count_ = (count_ * 10 + (k - '0')) % 1000;
    return;
  }
  int n = count_ > 0 ? count_ : 1;
  count_ = 0;
  int len = static_cast<int>(line_.size());
  switch (k) {
    case ' ':
    case 'l': cursor_ = std::min(cursor_ + n, len); break;
    case 'h': cursor_ = std::max(cursor_ - n, 0); break;
    case '0':
    case '^': cursor_ = 0; break;
    // $ stops on the last character, not past it.
    case '$': cursor_ = std::max(len - 1, 0); break;
    case 'w':
      for (int i = 0; i < n; i++) right_word();
      break;
    case 'b':
      for (int i = 0; i < n; i++) left_word();
      break;
    case 'x':
      // x and s delete at most as many characters as the line holds.
      for (int i = 0; i < std::min(n, len); i++) delete_under_cursor();
      break;
    case 'X':
      for (int i = 0; i < n; i++) backspace();
      break;
    case 's':
      for (int i = 0; i < std::min(n, len); i++) delete_under_cursor();
      mode_ = TEXT_MODE;
      break;
    case 'S':
      line_.clear();
      cursor_ = 0;
      mode_ = TEXT_MODE;
      break;
    case 'D':
      line_.erase(static_cast<size_t>(cursor_));
      // D erases to the end and steps back onto the new last character.
      cursor_ = std::max(cursor_ - 1, 0);
      break;
    case 'C':
      line_.erase(static_cast<size_t>(cursor_));
      mode_ = TEXT_MODE;
      break;
    case 'd':
    case 'f':
    case 'F':
      // d, f and F wait for one more key, which vi_operand handles with the count kept.
      pending_ = static_cast<char>(k);
      pending_count_ = n;
      break;
    case 'i': mode_ = TEXT_MODE; break;
    case 'a':
      cursor_ = std::min(cursor_ + 1, len);
      mode_ = TEXT_MODE;
      break;
    case 'A':
      cursor_ = len;
      mode_ = TEXT_MODE;
      break;
    case 'I':
      cursor_ = 0;
      mode_ = TEXT_MODE;
      break;
    case 'r':
      insert_ = false;
      replace_one_ = true;
      mode_ = TEXT_MODE;
      break;
    case 'R':
      insert_ = false;
      mode_ = TEXT_MODE;
      break;
    case 'k':
      for (int i = 0; i < n; i++) history_move(-1);
      break;
    case 'j':
      for (int i = 0; i < n; i++) history_move(1);
      break;
    case '?':
      history_find();
      mode_ = TEXT_MODE;
      break;
    case 'U': control_key(K_UNDO); break;
    case '%': match_bracket(); break;
    case ';':
    case ',':
      // ; repeats the last f or F in its direction and , repeats it in the opposite one; with no
      // find yet, both ring the bell.
      if (find_char_ == 0) bell();
      else find_char(find_char_, k == ';' ? last_dir_ : -last_dir_, n);
      break;
    case '[': mode_ = ARROW_MODE; break;
    default: bell();
  }
}

void LineEditor::vi_operand(int k) {
  char op = pending_;
  int n = pending_count_;
  pending_ = 0;
  if (op == 'd') {
    // dl or d-space deletes n characters, d$ deletes to the end, dh deletes n characters back, and
    // dd clears the whole line; any other key just cancels the d.
    if (k == ' ' || k == 'l' || k == K_RIGHT) {
      for (int i = 0; i < n; i++) delete_under_cursor();
    } else if (k == '$' || k == K_END) {
      line_.erase(static_cast<size_t>(cursor_));
    } else if (k == 'h' || k == K_LEFT) {
      for (int i = 0; i < n; i++) backspace();
    } else if (k == 'd') {
      line_.clear();
      cursor_ = 0;
    }
    return;
  }
  if (is_control(k)) return;  // a find given up
  find_char_ = static_cast<char>(k);
  // The character and direction are kept for ; and ,.
  last_dir_ = op == 'f' ? 1 : -1;
  find_char(find_char_, last_dir_, n);
}

void LineEditor::insert_char(char c) {
  // Overwriting at the line's end appends; growing past MAXLEN rings the bell instead.
  if (insert_ || cursor_ == static_cast<int>(line_.size())) {
    if (line_.size() >= MAXLEN) {
      bell();
      return;
    }
    line_.insert(static_cast<size_t>(cursor_), 1, c);
  } else {
    line_[static_cast<size_t>(cursor_)] = c;
  }
  cursor_++;
}

void LineEditor::delete_under_cursor() {
  if (cursor_ < static_cast<int>(line_.size())) line_.erase(static_cast<size_t>(cursor_), 1);
}

void LineEditor::backspace() {
  if (cursor_ == 0) return;
  line_.erase(static_cast<size_t>(--cursor_), 1);
}

void LineEditor::right_word() {
  int len = static_cast<int>(line_.size());
  if (cursor_ >= len) return;
  // Moves over the run of the same class as the character under the cursor (identifier or other),
  // then over blanks: in "ab  c", starting from 0, the cursor ends at 4.
  bool ident = is_identifier_char(line_[static_cast<size_t>(cursor_)]);
  while (cursor_ < len && is_identifier_char(line_[static_cast<size_t>(cursor_)]) == ident) cursor_++;
  while (cursor_ < len && line_[static_cast<size_t>(cursor_)] == ' ') cursor_++;
}

void LineEditor::left_word() {
  while (cursor_ > 0 && line_[static_cast<size_t>(cursor_ - 1)] == ' ') cursor_--;
  if (cursor_ == 0) return;
  bool ident = is_identifier_char(line_[static_cast<size_t>(cursor_ - 1)]);
  while (cursor_ > 0 && is_identifier_char(line_[static_cast<size_t>(cursor_ - 1)]) == ident) cursor_--;
}

void LineEditor::match_bracket() {
  int len = static_cast<int>(line_.size());
  char c = cursor_ < len ? line_[static_cast<size_t>(cursor_)] : '\0';
  // An opener searches forward and a closer backward, and all three bracket kinds share one depth
  // count: in "f(a[1])" with the cursor on "(", the cursor ends on the final ")".
  int dir = is_opener(c) ? 1 : is_closer(c) ? -1 : 0;
  if (dir == 0) {
    bell();
    return;
  }
  int depth = 0;
  for (int i = cursor_; i >= 0 && i < len; i += dir) {
    char d = line_[static_cast<size_t>(i)];
    if (is_opener(d)) depth++;
    else if (is_closer(d)) depth--;
    if (depth == 0) {
      cursor_ = i;
      return;
    }
  }
  bell();
}

void LineEditor::find_char(char c, int direction, int n) {
  int len = static_cast<int>(line_.size()), found = 0;
  // Finds the n-th occurrence beyond the cursor; if there are fewer, the cursor stays where it is
  // and no bell rings.
  for (int i = cursor_ + direction; i >= 0 && i < len; i += direction) {
    if (line_[static_cast<size_t>(i)] == c && ++found == n) {
      cursor_ = i;
      return;
    }
  }
}

// ---- history --------------------------------------------------------------------

void LineEditor::store_before_history_move() {
  // A line that differs from its history slot is saved in the slot the next remembered line will
  // fill, where the line being typed began, so the edits can be reached again.
  if (line_ != history_[static_cast<size_t>(hpos_)]) history_[static_cast<size_t>(qindex_)] = line_;
}

void LineEditor::take_history_line(int slot) {
  hpos_ = slot;
  line_ = history_[static_cast<size_t>(slot)];
  old_line_ = line_;
  cursor_ = 0;
}

// The nearest slot in `direction` whose line has more than one character;
// after a whole round without one, the slot it started from.
void LineEditor::history_move(int direction) {
  // Lines of zero or one character are skipped as empty.
  store_before_history_move();
  int slot = hpos_;
  for (int step = 0; step < QLINES; step++) {
    slot = (slot + direction + QLINES) % QLINES;
    if (history_[static_cast<size_t>(slot)].size() > 1) break;
  }
  take_history_line(slot);
}

// The nearest earlier line that contains the current text.
void LineEditor::history_find() {
  // With nothing typed there is nothing to search for; after a round with no match, the starting
  // slot is taken again.
  if (line_.empty()) return;
  store_before_history_move();
  std::string text = line_;
  int slot = hpos_;
  for (int step = 0; step < QLINES; step++) {
    slot = (slot - 1 + QLINES) % QLINES;
    if (history_[static_cast<size_t>(slot)].find(text) != std::string::npos) break;
  }
  take_history_line(slot);
}

// ---- completion ------------------------------------------------------------------

void LineEditor::load_words() {
  // Loaded once: an empty or missing source leaves the list empty for good.
  if (words_loaded_) return;
  words_loaded_ = true;
  if (word_source_) words_ = parse_word_list(word_source_());
}

bool LineEditor::complete(std::string_view line, int cursor, std::string& insert) {
  load_words();
  candidates_.clear();
  int start = cursor;
  while (start > 0 && is_word_char(line[static_cast<size_t>(start - 1)])) start--;
  if (start == cursor) return false;
  std::string_view word = line.substr(static_cast<size_t>(start), static_cast<size_t>(cursor - start));
  // Candidates are the first unbroken run of words with the prefix, so the list must keep such
  // words together, as sorting does.
  auto first = std::find_if(words_.begin(), words_.end(), [&](const std::string& w) { return begins_with(w, word); });
  auto last = std::find_if(first, words_.end(), [&](const std::string& w) { return !begins_with(w, word); });
  if (first == last) return false;
  candidates_.assign(first, last);
  // The text inserted is the candidates' common prefix beyond the typed word: with sin and sinh
  // after "si", it is "n".
  size_t common = candidates_[0].size();
  for (const std::string& c : candidates_) {
    size_t k = 0;
    while (k < common && k < c.size() && c[k] == candidates_[0][k]) k++;
    common = k;
  }
  insert = candidates_[0].substr(word.size(), common - word.size());
  return true;
}

void LineEditor::completion() {
  std::string insert;
  if (!complete(line_, cursor_, insert)) {
    bell();
    return;
  }
  for (char c : insert)
    if (is_printable(static_cast<unsigned char>(c))) insert_char(c);
}

}  // namespace interp
