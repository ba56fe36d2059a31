// Input units: the stack of sources program text is read from (standard input
// or the terminal, the init file, library and program files, pipes from shell
// commands and decompressors, a shared file read at an offset, and strings
// handed to the parser), and how their lines are read: help lines, shell
// escapes, comment lines and echo.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace interp {

constexpr int MAX_FILES = 10;

enum UnitType { UNIT_FILE = 0, UNIT_PIPE = 1, UNIT_STRING = 2, UNIT_OFFSET = 1234 };

// One source of program text. The lexer's look-ahead character belongs to the
// unit it was read from, so pushing and popping units never loses it.
struct InputUnit {
  std::string line;      // the current line, newline included
  long pos = 0;          // index of the next raw character of `line`
  int type = UNIT_FILE;
  FILE* stream = nullptr;
  pid_t child = 0;       // the decompressor feeding `stream`, if any
  long yyline = 0;       // lines read so far (lines ending in a newline)
  bool comment_continues = false;  // the next line continues a comment line
  bool pending_ellipsis = false;   // a number ended at "..", which is the next token
  // The lexer's decoded look-ahead character (-2: none) and where it came from.
  int la_ch = -2;
  bool la_escaped = false;
  long la_index = -1;
  long last_index = -1;  // index in `line` of the last character the lexer took
};

extern InputUnit read_units[MAX_FILES];
extern int r_unit0;  // the current unit, -1 only while none is open
extern long echo;    // the echo mode (run-time option)

inline InputUnit& current_unit() { return read_units[r_unit0]; }

// Makes standard input unit 0 (start-up).
void InitInputUnits();
// Pushes a unit reading file `name` (pipe 0), the output of the shell command
// `name` (pipe 1) or the offset file (UNIT_OFFSET); 0 when nothing could be opened.
int Ropen(const char* name, int pipe);
// Pops the current unit, closing its stream.
void Rclose();
// Rclose, as called when input must stop mid-line.
void closeinput();
// Positions the shared offset file at byte ofs and pushes it as a unit.
int RopenOfs(const char* name, long long ofs);
// Pops an offset unit without closing the shared stream.
void RcloseOfs();
// Pushes a string unit holding text (the parser's input for PelmarParse).
void PushStringUnit(const char* text, long len);
// Pops the string unit on top (after PelmarParse).
void PopStringUnit();
// Closes every unit above unit 0.
void CloseUnitsAboveTerminal();

// A forked child shares its parent's open files, and with them the places
// reached in them. NoteUnitPositions, run before the first fork, records
// where each unit reading a regular file stands; SeparateUnitsFromParent, run
// in each child before it reads, gives those units files of their own at the
// recorded places (their buffered lines stay) and lets the next offset read
// open the offset file afresh, so that children reading on through the
// program do not move each other's place. A pipe cannot be read twice: its
// unit stays shared.
void NoteUnitPositions();
void SeparateUnitsFromParent();

// Whether the current unit reads a terminal (1 when no unit is open).
int Reading_tty();
// Whether the output unit is a terminal.
int Writing_tty();

// The next raw character of the current unit, reading lines as needed;
// EOF_CH at the end of the unit's input.
constexpr int EOF_CH = -1;
int newch2();
// The next raw character of the current line without taking it, or -1 at
// the line's end (never reads a new line).
int peek_raw();

// Rewrites a help line ("?sort") into a call of help; returns the new line.
std::string RewriteHelpLine(const std::string& line);

// Set while the lexer is inside a quoted string or a "#" comment.
extern bool ReadingString;
extern bool ReadingComment;

}  // namespace interp
