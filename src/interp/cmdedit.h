// Reading the lines of standard input. When standard input and output are
// both terminals, each line is edited in place (the editing core is
// lineedit, the window editwindow): the terminal is in character-at-a-time
// mode without echo only while a line is being edited, and the settings
// found at the first such entry come back on every exit. Otherwise lines
// are read plainly, with detection of UTF-16 input.
#pragma once

#include <cstdio>
#include <string>

namespace interp {

// Reads the next line of standard input into `line`, its newline included
// (a last line without one has none); false at the end of input. The
// prompt is shown before each line read from a terminal.
bool ReadLineFromCmdEdit(std::string& line, const std::string& prompt);
// The next character of the current line, reading a new one as needed;
// EOF at the end of input.
int ReadCharFromUser(const std::string& prompt);
// Standard input was replaced (by the terminal, at its end): reading starts
// afresh there, in plain lines whatever the input before it was.
void StandardInputReopened();

// Restores the terminal settings found at the first raw entry (when there
// was one). ResetCmdEdit is the orderly exits' call; the second is safe in
// a signal handler, and changes nothing unless the process's group holds
// the terminal.
void ResetCmdEdit();
void RestoreTerminalFromSignal();
// From now on a stop while a line is edited puts those settings back
// before the process stops, and every continue while a line is edited
// (after a stop of any kind, or alone) makes the terminal raw again and
// redraws the line. Called at start when the suspend signal is at its
// default action; one found ignored stays ignored.
void AnswerStopsWhileEditing();

// ---- the plain path, for whatever is not an editing terminal ----------------------

enum class PlainRead { Line, End, NotText };

// Lines of a stream that is not edited: at most 1022 characters a read.
// The first bytes decide the encoding: FF FE is UTF-16 little-endian, FE FF
// big-endian (characters above 255 end the line), a UTF-8 byte-order mark
// is skipped, and any other byte that is neither printable nor one of the
// control characters 8 to 13 means the input is not text.
class PlainLineReader {
 public:
  // The next line, without its newline.
  PlainRead read(FILE* in, std::string& line);
  // The stream is now a terminal, whose keys are plain bytes: nothing is
  // left to detect, and a first key that no text starts with (an arrow
  // key, a byte above 127) is read like any other.
  void reopened_as_terminal();
  // The last line had no newline (cut at 1022 characters, or the last of
  // the input), except the text "quit".
  bool long_line() const { return long_line_; }

 private:
  enum Encoding { BYTES, UTF16_LE, UTF16_BE };
  PlainRead detect_encoding(FILE* in);
  int next_char(FILE* in);

  bool first_read_ = true;
  Encoding encoding_ = BYTES;
  bool long_line_ = false;
};

}  // namespace interp
