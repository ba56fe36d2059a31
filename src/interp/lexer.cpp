// The lexer: decoded characters (escapes), tokens, numbers and strings, and
// the report of syntax errors.
#include "lexer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interp/input.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/printer.h"
#include "kernel/store.h"
#include "kernel/text.h"

namespace interp {

using namespace kernel;

ALGEB yylval;
long yylval_relop;
bool yyeof;

namespace {

// The longest symbol accepted; buf holds that many characters plus the terminator.
constexpr int kMaxSymbol = 499;

struct Keyword {
  const char* spelling;
  int token;
};
// Must stay sorted by strcmp, since keyword_token searches it with lower_bound; several spellings
// share one token, such as done, quit and stop.
constexpr Keyword kKeywords[] = {
    {"and", ANDSY},         {"by", BY},          {"description", DESCRSY}, {"do", DO},
    {"done", QUIT},         {"elif", ELIF},      {"else", ELSE},           {"end", END},
    {"external", EXTERNALSY}, {"fi", FI},        {"for", FORSY},           {"from", FROM},
    {"global", GLOBALSY},   {"if", IFSY},        {"in", INSY},             {"intersect", PRODUCTSY},
    {"local", LOCALSY},     {"minus", SUMSY},    {"module", MODULESY},     {"not", NOTSY},
    {"od", OD},             {"option", OPTIONSY}, {"options", OPTIONSY},   {"or", ORSY},
    {"proc", PROCSY},       {"quit", QUIT},      {"stop", QUIT},           {"then", THEN},
    {"to", TO},             {"union", SUMSY},    {"while", WHILE}};

// A decoded character: its code, whether it came from an escape, and the
// index in the unit's line of the last raw character it took.
struct Ch {
  int c;
  bool escaped;
  long index;
};

// Where the last token ended in its line (for the caret of a syntax error).
long token_end_index = 0;

inline bool is_octal(int c) { return c >= '0' && c <= '7'; }

// C-style letter escapes give their control codes; any other character, such as a quote or a
// backslash, stands for itself.
int escape_value(int d) {
  switch (d) {
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return d;
  }
}

// Reads one character of the current unit, decoding escapes outside comments.
Ch decode() {
  // Inside comments a backslash is kept literally. A backslash-newline is dropped and reading goes
  // on, so continuations may follow one another; a backslash at the end of input gives EOF_CH.
  int c = newch2();
  bool escaped = false;
  while (c == '\\' && !ReadingComment) {
    int d = newch2();
    if (d == '\n') {  // line continuation
      c = newch2();
      continue;
    }
    if (d == EOF_CH) {
      c = EOF_CH;
      break;
    }
    escaped = true;
    // Takes up to three octal digits, stopping before one that would pass 255: \101 is 65, while
    // \400 is 32 followed by the character '0'.
    if (is_octal(d)) {
      int value = d - '0';
      for (int taken = 1; taken < 3 && is_octal(peek_raw()) && value * 8 + (peek_raw() - '0') <= 255; taken++)
        value = value * 8 + (newch2() - '0');
      c = value;
    } else {
      c = escape_value(d);
    }
    break;
  }
  return Ch{c, escaped, current_unit().pos - 1};
}

// A stored look-ahead is used before decoding anew, and last_index records where the taken
// character ended, for the caret of a syntax error.
Ch take() {
  InputUnit& u = current_unit();
  Ch ch;
  if (u.la_ch != -2) {
    ch = Ch{u.la_ch, u.la_escaped, u.la_index};
    u.la_ch = -2;
  } else {
    ch = decode();
  }
  current_unit().last_index = ch.index;
  return ch;
}

Ch peek() {
  InputUnit& u = current_unit();
  if (u.la_ch == -2) {
    // The unit is fetched again after decoding, so the look-ahead is stored on whichever unit is
    // current once the character has been read.
    Ch ch = decode();
    InputUnit& v = current_unit();
    v.la_ch = ch.c;
    v.la_escaped = ch.escaped;
    v.la_index = ch.index;
    return ch;
  }
  return Ch{u.la_ch, u.la_escaped, u.la_index};
}

// Only unescaped characters act as operators or delimiters, so a backslash-quoted character is
// taken literally.
inline bool plain(const Ch& ch, int c) { return ch.c == c && !ch.escaped; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

void skip_comment() {
  // ReadingComment stops decode from treating backslashes as escapes until the comment's newline,
  // which is consumed.
  ReadingComment = true;
  for (;;) {
    Ch ch = take();
    if (ch.c == '\n' || ch.c == EOF_CH) break;
  }
  ReadingComment = false;
}

// The number of significant digits `sig` with the decimal point after the
// n-th digit. Short integers are accumulated exactly; everything else is
// converted by strtod, correctly rounded.
double digits_value(const std::string& sig, long n) {
  if (static_cast<long>(sig.size()) == n && n <= 14) {
    double v = 0;
    for (char c : sig) v = v * 10 + (c - '0');
    return v;
  }
  // Exponents outside -307..309 are refused before strtod sees them; an empty sig (all zeros) is
  // 0.
  if (n < -307 || n > 309) userror("numeric too large/small");
  if (sig.empty()) return 0.0;
  std::string text = "0." + sig + "e" + std::to_string(n);
  return std::strtod(text.c_str(), nullptr);
}

long read_exponent() {
  long sign = 1;
  Ch p = peek();
  if (plain(p, '+') || plain(p, '-')) {
    take();
    if (p.c == '-') sign = -1;
  }
  long e = 0;
  while (is_digit(peek().c)) {
    int d = take().c - '0';
    // Digits stop counting once e reaches 100000000, so a huge exponent cannot overflow and is
    // refused later by digits_value; an 'e' with no digits gives 0.
    if (e < 100000000) e = e * 10 + d;
  }
  return sign * e;
}

// Reads a number whose first character (a digit, or a "." before a digit) was taken.
int lex_number(Ch first) {
  std::string sig;
  long n = 0;
  bool seen_dot = false;
  bool significant = false;
  // sig holds the digits from the first nonzero one on. n counts the digits before the point, and
  // zeros right after the point that come before any significant digit lower it.
  auto digit = [&](int c) {
    if (!seen_dot) {
      if (significant || c != '0') {
        significant = true;
        sig += static_cast<char>(c);
        n++;
      }
    } else if (!significant && c == '0') {
      n--;
    } else {
      significant = true;
      sig += static_cast<char>(c);
    }
  };
  if (first.c == '.') seen_dot = true;
  else digit(first.c);
  for (;;) {
    Ch p = peek();
    if (is_digit(p.c)) {
      digit(take().c);
    } else if (plain(p, '.')) {
      take();
      // A second dot makes "1..5" a range: both dots are taken, the number ends at 1, and the next
      // token is ELLIPSIS.
      if (plain(peek(), '.')) {
        take();
        current_unit().pending_ellipsis = true;
        break;
      }
      if (seen_dot) userror("multiple dots in decimal number");
      seen_dot = true;
    } else if (p.c == 'e' || p.c == 'E') {
      // The exponent ends the number; it shifts n rather than the digits.
      take();
      n += read_exponent();
      break;
    } else {
      break;
    }
  }
  yylval = NewNumber(digits_value(sig, n));
  return NATURAL;
}

int keyword_token(const char* s) {
  auto it = std::lower_bound(std::begin(kKeywords), std::end(kKeywords), s,
                             [](const Keyword& k, const char* x) { return std::strcmp(k.spelling, x) < 0; });
  if (it != std::end(kKeywords) && std::strcmp(it->spelling, s) == 0) return it->token;
  return SYMBOL;
}

int lex_symbol(Ch first) {
  char buf[kMaxSymbol + 1];
  int len = 0;
  buf[len++] = static_cast<char>(first.c);
  while (is_letter(peek().c) || is_digit(peek().c)) {
    // Refused when a character beyond kMaxSymbol would be added.
    if (len == kMaxSymbol) userror("symbol too long, if it is a string, enclose it in quotes (')");
    buf[len++] = static_cast<char>(take().c);
  }
  buf[len] = '\0';
  yylval = naminstall(buf);
  // The interned name is yylval even for keywords; one-character symbols are never keywords.
  return len >= 2 ? keyword_token(buf) : SYMBOL;
}

int lex_string() {
  std::string text;
  ReadingString = true;
  for (;;) {
    Ch ch = take();
    // An unterminated string at the end of input is reported as EOFSY.
    if (ch.c == EOF_CH) {
      ReadingString = false;
      yyeof = true;
      return EOFSY;
    }
    // A doubled quote stands for one quote; an escaped quote does not end the string.
    if (plain(ch, '\'')) {
      if (!plain(peek(), '\'')) break;
      take();
    }
    text += static_cast<char>(ch.c);
  }
  ReadingString = false;
  // Empty and one-character texts use the shared OneChar entries; a lone NUL gets its own text,
  // since OneChar[0] is the empty text.
  if (text.empty()) yylval = OneChar[0];
  else if (text.size() == 1 && text[0] != '\0') yylval = OneChar[static_cast<unsigned char>(text[0])];
  else yylval = NewTextOf(text.data(), static_cast<long>(text.size()));
  return TEXTSY;
}

int lex_dittos() {
  int quotes = 1;
  // One to three double quotes choose among the ditto names; a fourth begins a new token.
  while (quotes < 3 && plain(peek(), '"')) {
    take();
    quotes++;
  }
  yylval = ininame[ININquote + quotes - 1];
  return SYMBOL;
}

int lex_dots() {
  // Two or more dots form ELLIPSIS, and every further dot is swallowed.
  if (!plain(peek(), '.')) return DOTSY;
  while (plain(peek(), '.')) take();
  return ELLIPSIS;
}

int lex_operator(const Ch& ch) {
  // An escaped character is returned as its own code, never as an operator.
  if (ch.escaped) return ch.c;
  switch (ch.c) {
    case '"': return lex_dittos();
    case '*':
      if (plain(peek(), '*')) {
        take();
        yylval = naminstall("^");
        return POWSY;
      }
      return PRODSY;
    case '.': return lex_dots();
    case '>':
      if (plain(peek(), '=')) {
        take();
        yylval_relop = -LESSEQ;
        return RELOP;
      }
      return GREATSY;
    case '-':
      if (plain(peek(), '>')) {
        take();
        return OPERSY;
      }
      return MINUSSY;
    case '<':
      if (plain(peek(), '=')) {
        take();
        yylval_relop = LESSEQ;
        return RELOP;
      }
      if (plain(peek(), '>')) {
        take();
        yylval_relop = INEQUAT;
        return RELOP;
      }
      return LESSTSY;
    case ':':
      if (plain(peek(), '=')) {
        take();
        return ASSIGNSY;
      }
      return COLONSY;
    case '(': return LPARSY;
    case ')': return RPARSY;
    case '+': return PLUSSY;
    case ',': return COMMASY;
    case '/': return DIVIDESY;
    case ';': return SEMICSY;
    case '=': return EQSY;
    case '[': return LBRACKSY;
    case ']': return RBRACKSY;
    case '^': return POWSY;
    case '{': return LBRACESY;
    case '|': return VERTBARSY;
    case '}': return RBRACESY;
    case '!': return EXCLSY;
    case '\'': return lex_string();
    default: return ch.c;
  }
}

int lex_token() {
  InputUnit& u = current_unit();
  // Set by lex_number at "1..5"; its two dots are already taken, and any extra dots are swallowed
  // as in lex_dots.
  if (u.pending_ellipsis) {
    u.pending_ellipsis = false;
    while (plain(peek(), '.')) take();
    return ELLIPSIS;
  }
  for (;;) {
    Ch ch = take();
    if (ch.c == EOF_CH) {
      yyeof = true;
      return EOFSY;
    }
    if (std::isspace(ch.c)) continue;
    if (plain(ch, '#')) {
      skip_comment();
      continue;
    }
    // A dot followed by a digit starts a number such as .5.
    if (is_digit(ch.c) || (plain(ch, '.') && is_digit(peek().c))) return lex_number(ch);
    if (is_letter(ch.c)) return lex_symbol(ch);
    return lex_operator(ch);
  }
}

bool printable(char c) { return c == '\t' || c == '\n' || std::isprint(static_cast<unsigned char>(c)); }

}  // namespace

int yylex() {
  yyeof = false;
  int token = lex_token();
  // Kept so that yyerror can place its caret after the last token.
  token_end_index = current_unit().last_index;
  return token;
}

void yyerror(const char* msg) {
  InputUnit& u = current_unit();
  ReadingString = ReadingComment = false;
  u.pending_ellipsis = false;
  // String units raise the message as a language error, with no line report.
  if (u.type == UNIT_STRING) userror(msg);
  // The report is written whole, so that a unit that refuses it can have it
  // repeated on standard error.
  std::string report;
  // Line numbers are shown only for files not read from a terminal.
  if (u.type == UNIT_FILE && !Reading_tty()) report = "on line " + std::to_string(u.yyline) + ", ";
  report += yyeof ? "unexpected end of file" : msg;
  report += ":\n";
  const std::string& line = u.line;
  bool unprintable = false;
  std::string shown;
  for (char c : line) {
    if (printable(c)) {
      shown += c;
    } else {
      shown += ' ';
      unprintable = true;
    }
  }
  // Unprintable characters are shown as blanks. The caret line copies tabs so the caret stays
  // under the same column, and its position is clamped into the line: for "x := ;" with the last
  // token ending at index 5, five blanks precede the caret.
  if (shown.empty() || shown.back() != '\n') shown += '\n';
  report += shown;
  long caret = std::clamp(token_end_index, 0L, std::max(0L, static_cast<long>(line.size()) - 1));
  for (long i = 0; i < caret; i++) report += line[static_cast<size_t>(i)] == '\t' ? '\t' : ' ';
  report += "^\n";
  if (unprintable) report += "Warning, unprintable characters in input\n";
  WriteReport(report.c_str());
  // The rest of the line is replaced by ";\n", so the parser next meets a semicolon that ends the
  // broken statement; the look-ahead is dropped with it.
  lline = 0;
  u.line = ";\n";
  u.pos = 0;
  u.la_ch = -2;
  yyeof = false;
}

// Skips every byte up to and including blank, control characters too; returns 0 at the end of s.
int firstnonblank(const char* s) {
  while (*s != '\0' && static_cast<unsigned char>(*s) <= ' ') s++;
  return static_cast<unsigned char>(*s);
}

}  // namespace interp
