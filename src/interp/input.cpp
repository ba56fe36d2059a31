// Input units and line reading.
#include "input.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "interp/cmdedit.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/printer.h"
#include "kernel/process.h"
#include "kernel/session.h"
#include "kernel/text.h"

namespace interp {

using namespace kernel;

InputUnit read_units[MAX_FILES];
int r_unit0 = -1;
long echo = 1;
bool ReadingString = false;
bool ReadingComment = false;

namespace {

constexpr size_t kMaxCommandLength = 3000;
constexpr int kMaxTerminalReopens = 4;

int timesclosedstdin = 0;
std::string OfsName;     // the file behind offset units ("" when none)
FILE* OfsFile = nullptr;

// A descriptor of a unit reading a regular file, and its offset there.
struct UnitPosition {
  int fd;
  off_t offset;
};
std::vector<UnitPosition> noted_positions;  // as NoteUnitPositions found them

bool file_exists(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

// Opens `name` and reads it through `gzip -dc`, started from an argument
// vector with the file as its standard input, so that no part of the name
// ever reaches a shell. nullptr when the file cannot be opened or the
// decompressor cannot be started.
FILE* open_decompressed(const char* name, pid_t* child) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  SpawnOptions opt;
  opt.stdin_fd = fd;
  const char* argv[] = {"gzip", "-dc", nullptr};
  int out = -1;
  pid_t pid = spawn_reading(argv, opt, &out);
  close(fd);
  if (pid < 0) return nullptr;
  *child = pid;
  return fdopen(out, "r");
}

// Opens a file unit's stream, decompressing where the name asks for it or
// where only a compressed variant exists.
bool open_file_unit(InputUnit& u, const char* name) {
  if (CompressedName(name)) {
    u.type = UNIT_PIPE;
    u.stream = open_decompressed(name, &u.child);
    return u.stream != nullptr;
  }
  u.stream = std::fopen(name, "r");
  if (u.stream != nullptr) return true;
  for (const char* suffix : {".Z", ".gz"}) {
    std::string alt = std::string(name) + suffix;
    if (!file_exists(alt)) continue;
    u.type = UNIT_PIPE;
    u.stream = open_decompressed(alt.c_str(), &u.child);
    return u.stream != nullptr;
  }
  return false;
}

void close_stream(InputUnit& u) {
  if (u.stream == nullptr || u.type == UNIT_STRING || u.type == UNIT_OFFSET) return;
  if (u.child != 0) {
    std::fclose(u.stream);
    waitpid(u.child, nullptr, 0);
  } else if (u.type == UNIT_PIPE) {
    pclose(u.stream);
  } else if (u.stream != stdin) {
    std::fclose(u.stream);
  }
}

InputUnit& push_unit(int type) {
  if (r_unit0 >= MAX_FILES - 1) userror("too many files simultaneously open for reading");
  InputUnit& u = read_units[++r_unit0];
  u = InputUnit{};
  u.type = type;
  return u;
}

// Standard input has ended: the terminal takes its place as standard input
// (a few times at most), except in batch mode, where the process ends.
void reopen_terminal_or_exit() {
  if (optbatch || timesclosedstdin >= kMaxTerminalReopens) normalexit();
  timesclosedstdin++;
  const char* terminal = "/dev/tty";
  int fd = open(terminal, O_RDONLY);
  if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) {
    std::fprintf(stderr, "pelmar: got %d when trying to open \"%s\"\n", fd, terminal);
    normalexit();
  }
  if (fd != STDIN_FILENO) close(fd);
  // What the stream still holds of the old input (the rest of an input
  // refused as not text) must not be read as if typed at the terminal.
  __fpurge(stdin);
  clearerr(stdin);
  StandardInputReopened();
  InputUnit& u = push_unit(UNIT_FILE);
  u.stream = stdin;
}

bool offset_unit_open() {
  for (int k = 0; k <= r_unit0; k++)
    if (read_units[k].type == UNIT_OFFSET) return true;
  return false;
}

int first_nonblank(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return static_cast<unsigned char>(c);
  return -1;
}

bool shouldecho() {
  const InputUnit& u = current_unit();
  if (u.type != UNIT_FILE || optquiet) return false;
  long mode = echo;
  if (mode == 0) return false;
  if (mode == 1) {
    if (r_unit0 != 0) return false;
    mode = 2;
  }
  if (mode == 2) return !Reading_tty() || !Writing_tty();
  if (mode == 3) return r_unit0 != 0;
  if (mode == 4) return true;
  return r_unit0 < mode - 3;
}

// The echo and the escape write while a statement is read, where an error
// would cut the reading short: a unit's refusal is reported, not raised.
void echo_line(const std::string& line) {
  {
    HoldRefusals hold;
    FILE* out = out_unit();
    PutText(out, TEXTCHARS(prompt), static_cast<size_t>(TEXTLEN(prompt)));
    PutText(out, line.data(), line.size());
    if (line.empty() || line.back() != '\n') PutChar(out, '\n');
  }
  lline = 0;
  ReportPendingRefusal();
}

void shell_escape(const std::string& line) {
  {
    HoldRefusals hold;
    FILE* out = out_unit();
    FlushUnit(out);
    FlushUnit(stdout);
    if (optserver) {
      CheckPrinted(out, std::fputs("Cannot escape as a server\n", out));
    } else {
      size_t bang = line.find('!');
      std::string command = line.substr(bang + 1);
      int status = system(command.c_str());
      (void)status;  // the command reports its own failures; "!" ends the escape either way
      CheckPrinted(out, std::fputs("!\n", out));
      FlushUnit(out);
      lline = 0;
    }
  }
  ReportPendingRefusal();
}

// The prompt shown before a line of standard input: only on a terminal, and
// not when quiet.
std::string prompt_text() {
  if (!Writing_tty() || optquiet) return "";
  return std::string(TEXTCHARS(prompt), static_cast<size_t>(TEXTLEN(prompt)));
}

// Reads one physical line (newline included; a last line without one gets one).
bool read_raw_line(InputUnit& u, std::string& raw) {
  if (&u == &read_units[0] && u.stream == stdin) {
    if (!ReadLineFromCmdEdit(raw, prompt_text())) return false;
    if (raw.back() != '\n') raw.push_back('\n');
    return true;
  }
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n = getline(&buf, &cap, u.stream);
  if (n < 0) {
    std::free(buf);
    return false;
  }
  raw.assign(buf, static_cast<size_t>(n));
  std::free(buf);
  if (raw.back() != '\n') raw.push_back('\n');
  return true;
}

// Reads the next line the lexer is to see, acting on the special ones.
bool read_next_line(InputUnit& u) {
  if (u.type == UNIT_STRING) return false;
  std::string raw;
  for (;;) {
    // Reading a long file of nothing but errors evaluates nothing that
    // would notice the interrupt key.
    PollInterrupt();
    if (!read_raw_line(u, raw)) return false;
    bool special_allowed = !u.comment_continues && !ReadingString;
    if (special_allowed && first_nonblank(raw) == '?') raw = RewriteHelpLine(raw);
    if (raw.back() == '\n') u.yyline++;
    if (special_allowed && first_nonblank(raw) == '!') {
      shell_escape(raw);
      continue;
    }
    if (u.comment_continues || (raw[0] == '#' && !ReadingString)) {
      u.comment_continues = raw.size() >= 2 && raw[raw.size() - 2] == '\\';
      if (raw != "\n" && shouldecho()) echo_line(raw);
      continue;
    }
    if (shouldecho()) echo_line(raw);
    u.line = std::move(raw);
    u.pos = 0;
    return true;
  }
}

// Splits the words of a help request after the question mark: each "," "/"
// and "[" opens a new argument, "]" is dropped, "." is kept only at the start.
std::string help_arguments(const std::string& rest) {
  std::string out;
  bool at_start = true;
  for (char c : rest) {
    if (c == ',' || c == '/' || c == '[') {
      out += "','";
      at_start = true;
    } else if (c == ']') {
      continue;
    } else if (c == '.') {
      if (at_start) out += c;
    } else {
      out += c;
      at_start = false;
    }
  }
  return out;
}

}  // namespace

std::string RewriteHelpLine(const std::string& line) {
  std::string s;
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += c;
  if (s == "?;" || s == "?:") return "help(';');\n";
  if (!s.empty() && (s.back() == ';' || s.back() == ':')) s.pop_back();
  if (s == "?" || s == "??") return "help();\n";
  if (s == "?'") return "help(quote);\n";
  if (s == "?,") return "help(',');\n";
  std::string unquoted;
  for (char c : s)
    if (c != '\'') unquoted += c;
  if (unquoted == "?\"") return "help(ditto);\n";
  return "help('" + help_arguments(unquoted.substr(unquoted.find('?') + 1)) + "');\n";
}

void InitInputUnits() {
  r_unit0 = -1;
  InputUnit& u = push_unit(UNIT_FILE);
  u.stream = stdin;
}

int Ropen(const char* name, int pipe) {
  if (pipe != UNIT_OFFSET && std::strlen(name) > kMaxCommandLength)
    userror2(CreateString(name), "i/o command too long");
  // What the units hold goes out before the command starts; a refusal is
  // raised before anything is opened.
  if (pipe == UNIT_PIPE) FlushOutputUnits();
  InputUnit& u = push_unit(pipe);
  bool ok;
  if (pipe == UNIT_OFFSET) {
    u.stream = OfsFile;
    ok = true;
  } else if (pipe == UNIT_PIPE) {
    std::fflush(nullptr);
    u.stream = popen(name, "r");
    ok = u.stream != nullptr;
  } else {
    ok = open_file_unit(u, name);
  }
  if (!ok) {
    r_unit0--;
    return 0;
  }
  return 1;
}

void Rclose() {
  close_stream(current_unit());
  r_unit0--;
  if (r_unit0 < 0) reopen_terminal_or_exit();
}

void closeinput() { Rclose(); }

int RopenOfs(const char* name, long long ofs) {
  // No file is open after a name that failed, whatever OfsName holds.
  if (OfsFile == nullptr || OfsName != name) {
    if (OfsFile != nullptr) std::fclose(OfsFile);
    OfsFile = std::fopen(name, "r");
    if (OfsFile == nullptr) {
      OfsName.clear();
      return 0;
    }
    OfsName = name;
  }
  if (fseeko(OfsFile, static_cast<off_t>(ofs), SEEK_SET) != 0) return 0;
  return Ropen(name, UNIT_OFFSET);
}

void RcloseOfs() {
  r_unit0--;
  if (r_unit0 < 0) reopen_terminal_or_exit();
}

void PushStringUnit(const char* text, long len) {
  InputUnit& u = push_unit(UNIT_STRING);
  u.line.assign(text, static_cast<size_t>(len));
}

void PopStringUnit() { r_unit0--; }

void CloseUnitsAboveTerminal() {
  while (r_unit0 > 0) Rclose();
}

void NoteUnitPositions() {
  noted_positions.clear();
  for (int k = 0; k <= r_unit0; k++) {
    const InputUnit& u = read_units[k];
    if (u.type != UNIT_FILE || u.stream == nullptr) continue;
    int fd = fileno(u.stream);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) noted_positions.push_back({fd, at});
  }
}

void SeparateUnitsFromParent() {
  for (const UnitPosition& p : noted_positions) ReadOnAtOwnOffset(p.fd, p.offset);
  // An offset unit on the stack may still hold the shared stream, which is
  // then left open for it; the next offset read opens one of this child's own.
  if (OfsFile != nullptr && !offset_unit_open()) std::fclose(OfsFile);
  OfsFile = nullptr;
  OfsName.clear();
}

int Reading_tty() {
  if (r_unit0 < 0) return 1;
  FILE* s = current_unit().stream;
  return s != nullptr && isatty(fileno(s));
}

int Writing_tty() { return isatty(fileno(out_unit())); }

int newch2() {
  InputUnit& u = current_unit();
  while (u.pos >= static_cast<long>(u.line.size()))
    if (!read_next_line(u)) return EOF_CH;
  return static_cast<unsigned char>(u.line[static_cast<size_t>(u.pos++)]);
}

int peek_raw() {
  const InputUnit& u = current_unit();
  if (u.pos >= static_cast<long>(u.line.size())) return -1;
  return static_cast<unsigned char>(u.line[static_cast<size_t>(u.pos)]);
}

}  // namespace interp
