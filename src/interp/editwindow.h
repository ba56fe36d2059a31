// The line editor's window on the screen: the part of the line that one
// screen line shows beside the prompt, scrolled sideways in half-window
// steps, redrawn by writing only what changed. Each routine returns the
// bytes to write; the window remembers what the screen shows.
//
// The screen is driven with carriage return, newline, backspace and
// printable characters only, and the last screen column is never written,
// so that moving back never meets a terminal's deferred wrap.
#pragma once

#include <string>
#include <vector>

namespace interp {

class EditWindow {
 public:
  // Starts a line: writes the prompt; `screen_width` columns are available.
  // A prompt that leaves less than half the width stands on a line of its
  // own and "> " takes its place.
  std::string begin(const std::string& prompt, long screen_width);
  // Shows the line with the cursor at `cursor`.
  std::string update(const std::string& line, int cursor);
  // Rewrites the prompt and the whole window.
  std::string redraw(const std::string& line, int cursor);
  // Lists the candidates of a completion on lines of their own, then
  // redraws below them.
  std::string listing(const std::vector<std::string>& candidates, const std::string& line, int cursor);

  int width() const { return width_; }

 private:
  std::string finished_lines(const std::string& line, int from, int to) const;
  void fresh_window(std::string& out);
  void draw(std::string& out, const std::string& line, int cursor);
  void move_to(std::string& out, int column, const std::string& shown);

  std::string prompt_;   // the prompt as each screen line of the line shows it
  int width_ = 1;        // W: characters of the line the window shows
  int offset_ = 0;       // the line's first character in the window
  int column_ = 0;       // the screen cursor, as a window column
  std::string visible_;  // what the window shows, one character a column
};

}  // namespace interp
