// The editing window: sideways scrolling and the minimal redraw.
#include "editwindow.h"

#include <algorithm>

#include "interp/lineedit.h"

namespace interp {

namespace {

// The part of a prompt after its last control character: what stands on
// the screen line where editing happens.
std::string shown_part(const std::string& prompt) {
  size_t start = 0;
  for (size_t i = 0; i < prompt.size(); i++) {
    unsigned char c = static_cast<unsigned char>(prompt[i]);
    if (c < 32 || c == 127) start = i + 1;
  }
  return prompt.substr(start);
}

}  // namespace

std::string EditWindow::begin(const std::string& prompt, long screen_width) {
  std::string out = "\r" + prompt;
  prompt_ = shown_part(prompt);
  long room = screen_width - static_cast<long>(prompt_.size()) - 1;
  if (room < screen_width / 2) {
    prompt_ = "> ";
    out += "\r\n" + prompt_;
    room = screen_width - 3;
  }
  width_ = static_cast<int>(std::clamp(room, 2L, static_cast<long>(MAXLEN)));
  offset_ = 0;
  column_ = 0;
  visible_.assign(static_cast<size_t>(width_), ' ');
  return out;
}

// Characters from..to of the line as finished screen lines: after every
// W - 1 characters a backslash and a new line; the last line ends in a
// backslash and blanks to the window's width.
std::string EditWindow::finished_lines(const std::string& line, int from, int to) const {
  int per_line = width_ - 1;
  std::string out = "\r" + prompt_;
  std::string part = line.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  for (size_t i = 0; i < part.size(); i++) {
    out += part[i];
    if ((i + 1) % static_cast<size_t>(per_line) == 0 && i + 1 < part.size()) out += "\\\n\r" + prompt_;
  }
  int last = static_cast<int>(part.size()) % per_line;
  if (last == 0) last = per_line;
  out += "\\" + std::string(static_cast<size_t>(per_line - last), ' ') + "\n";
  return out;
}

void EditWindow::fresh_window(std::string& out) {
  out += "\r" + prompt_;
  column_ = 0;
  visible_.assign(static_cast<size_t>(width_), ' ');
}

// Moves the screen cursor to a window column: forward by writing what is
// shown there, back by backspaces or, where that costs more, by a carriage
// return and the prompt.
void EditWindow::move_to(std::string& out, int column, const std::string& shown) {
  if (column > column_) {
    out.append(shown, static_cast<size_t>(column_), static_cast<size_t>(column - column_));
  } else if (column < column_) {
    int back = column_ - column;
    if (back <= 1 + static_cast<int>(prompt_.size()) + column) {
      out.append(static_cast<size_t>(back), '\b');
    } else {
      out += "\r" + prompt_;
      out.append(shown, 0, static_cast<size_t>(column));
    }
  }
  column_ = column;
}

void EditWindow::draw(std::string& out, const std::string& line, int cursor) {
  std::string shown(static_cast<size_t>(width_), ' ');
  for (int i = 0; i < width_ && offset_ + i < static_cast<int>(line.size()); i++)
    shown[static_cast<size_t>(i)] = line[static_cast<size_t>(offset_ + i)];
  int first = -1, last = -1;
  for (int i = 0; i < width_; i++) {
    if (shown[static_cast<size_t>(i)] == visible_[static_cast<size_t>(i)]) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first >= 0) {
    move_to(out, first, shown);
    out.append(shown, static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
    column_ = last + 1;
  }
  move_to(out, cursor - offset_, shown);
  visible_ = shown;
}

std::string EditWindow::update(const std::string& line, int cursor) {
  std::string out;
  int half = std::max(width_ / 2, 1);
  int offset = offset_;
  if (cursor < offset_) offset = cursor / half * half;
  else if (cursor >= offset_ + width_) offset = ((cursor - width_) / half + 1) * half;
  offset = std::clamp(offset, 0, std::max(MAXLEN + 1 - width_, 0));
  if (offset > offset_) {
    out += finished_lines(line, offset_, offset);
    fresh_window(out);
  } else if (offset < offset_) {
    out += "\r\n----\n";
    if (offset > 0) out += finished_lines(line, 0, offset);
    fresh_window(out);
  }
  offset_ = offset;
  draw(out, line, cursor);
  return out;
}

std::string EditWindow::redraw(const std::string& line, int cursor) {
  std::string out = "\r" + prompt_;
  column_ = 0;
  visible_.assign(static_cast<size_t>(width_), '\0');  // unlike any character: all is rewritten
  draw(out, line, cursor);
  return out;
}

std::string EditWindow::listing(const std::vector<std::string>& candidates, const std::string& line, int cursor) {
  std::string out = "\r\n";
  for (size_t i = 0; i < candidates.size(); i++) {
    if (i > 0) out += ' ';
    out += candidates[i];
  }
  out += "\r\n----\r\n";
  fresh_window(out);
  draw(out, line, cursor);
  return out;
}

}  // namespace interp
