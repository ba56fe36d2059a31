// Formatted print and scan.
//
// A format is read by a small state machine (literal text, flags, width,
// precision, the "l" modifier); each directive with the literal text before it
// is one piece. The literal text is copied with "%%" made "%", the directive
// alone goes to the C formatter with its converted value, and the piece is
// written with one prpart. Every buffer is local to one call: printf methods
// and "%a" values may print, and so run printf again, in the middle of a format.
#include "mprintf.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "errors.h"
#include "names.h"
#include "printer.h"
#include "scoped.h"
#include "store.h"
#include "text.h"

namespace kernel {

ALGEB (*PrintfMethodHook)(ALGEB, ALGEB) = nullptr;
ALGEB (*EvalsysfHook)(const char*, ALGEB) = nullptr;

namespace {

constexpr double TWO31 = 2147483648.0;
constexpr double TWO63 = 9223372036854775808.0;

[[noreturn]] void too_long() { userror("String too long for sprintf"); }

[[noreturn]] void wrong_type(const char* procname) {
  userrorf("wrong type of parameters in call to function %s", procname);
}

// The characters of a string or a name; false for any other value.
bool chars_of(ALGEB x, const char*& p, long& n) {
  if (x == nullptr || IMMINT(x)) return false;
  if (ID(x) == TEXT) {
    p = TEXTCHARS(x);
    n = TEXTLEN(x);
    return true;
  }
  if (ID(x) == NAME) {
    p = NAMECHARS(x);
    n = static_cast<long>(std::strlen(p));
    return true;
  }
  return false;
}

// The first n characters of a string or a name are followed by a NUL: a name,
// or a text held inline in its object, read whole. A view (a substring, a
// database text) is not terminated where it ends.
bool nul_terminated(ALGEB x, long n) {
  if (ID(x) == NAME) return n == static_cast<long>(std::strlen(NAMECHARS(x)));
  return TEXTCHARS(x) == reinterpret_cast<char*>(x + 3) && n == TEXTLEN(x);
}

// A new string of n characters, the shared ones for lengths 0 and 1.
ALGEB new_string(const char* p, long n) {
  if (n == 0) return OneChar[0];
  if (n == 1 && p[0] != '\0') return OneChar[static_cast<unsigned char>(p[0])];
  return NewTextOf(p, n);
}

bool one_of(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }
bool digit(char c) { return c >= '0' && c <= '9'; }
// v with the decimal digit c appended, held below INT_MAX.
long grow(long v, char c) { return v >= INT_MAX / 10 ? INT_MAX : v * 10 + (c - '0'); }

// An integral NUMBER; infinities and NaN are no integers.
bool integral_number(ALGEB v) {
  if (ID(v) != NUMBER) return false;
  double d = NUMVAL(v);
  return std::isfinite(d) && d == std::rint(d);
}

// One run of mprintf over a format.
class Formatter {
 public:
  explicit Formatter(ALGEB args) : args_(args) {}
  void run(const char* f, long flen);

 private:
  void convert(char c);
  void print_integer(ALGEB v);
  void print_large(ALGEB v);
  void print_double(ALGEB v);
  void print_string(ALGEB v, char c);
  void print_value(ALGEB v, bool escaped);
  void print_by_method(ALGEB v, const char* expects);
  void check_fields(bool numeric) const;
  template <typename T>
  void format(T v);
  void literal();
  void chars(const char* p, long n);
  void write_raw(const char* p, long n);
  void write();

  ALGEB args_;
  long next_ = 2;        // the argument the next directive takes
  // The current piece.
  const char* lit_ = nullptr;  // its literal text, "%%" still doubled
  long litlen_ = 0;
  long rawlen_ = 0;      // characters of the format it spans
  std::string spec_;     // its directive for the C formatter: blanks and an "l" before s or c dropped
  long width_ = 0, precision_ = 0;
  bool longmod_ = false;
  std::string out_;      // the piece's output, written by one prpart
};

void Formatter::run(const char* f, long flen) {
  long start = 0;  // where the current piece begins
  long dir = -1;   // where its directive begins; -1 in literal text
  int state = 0;   // 0 literal, 1 flags, 2 width, 5 after "l", 6 precision
  auto check_piece = [&](long i) {
    if (i - start >= MAXPRINTF) too_long();
  };
  for (long i = 0; i < flen; i++) {
    check_piece(i);
    char c = f[i];
    if (state == 0) {
      if (c != '%') continue;
      if (i + 1 < flen && f[i + 1] == '%') {
        check_piece(++i);
        continue;
      }
      dir = i;
      state = 1;
      spec_.assign(1, '%');
      width_ = precision_ = 0;
      longmod_ = false;
      continue;
    }
    if (state == 1 && one_of(c, "+- #")) {
      spec_ += c;
      continue;
    }
    if (state == 1 || state == 2) {
      if (c == '*') userror("printf cannot work with variable fields");
      if (digit(c)) {
        state = 2;
        width_ = grow(width_, c);
        spec_ += c;
        continue;
      }
      if (c == '.') {
        state = 6;
        spec_ += c;
        continue;
      }
      if (c == 'l') {
        state = 5;
        longmod_ = true;
        spec_ += c;
        continue;
      }
    } else if (state == 6 && digit(c)) {
      precision_ = grow(precision_, c);
      spec_ += c;
      continue;
    }
    // A blank where the conversion belongs is dropped: the C formatter would
    // take it for an unknown conversion.
    if (c == ' ') continue;
    lit_ = f + start;
    litlen_ = dir - start;
    rawlen_ = i + 1 - start;
    convert(c);
    start = i + 1;
    dir = -1;
    state = 0;
  }
  // The rest is literal text, then a directive left unfinished, as it stands.
  lit_ = f + start;
  litlen_ = (dir >= 0 ? dir : flen) - start;
  literal();
  if (dir >= 0) chars(spec_.data(), static_cast<long>(spec_.size()));
  write();
}

void Formatter::convert(char c) {
  if (next_ >= LENGTH(args_)) userror("not enough arguments for printf");
  ALGEB v = S(args_, next_++);
  spec_ += c;
  switch (c) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
      return print_integer(v);
    case 'e': case 'f': case 'g': case 'E': case 'G':
      return print_double(v);
    case 's': case 'c':
      return print_string(v, c);
    case 'a': case 'A':
      return print_value(v, c == 'A');
    default:
      userror("invalid formatting command in printf");
  }
}

// Without "l" only the low 32 bits are formatted, as a 32-bit integer.
void Formatter::print_integer(ALGEB v) {
  long value;
  if (IMMINT(v)) {
    value = IMMVAL(v);
  } else if (integral_number(v)) {
    double d = NUMVAL(v);
    if (std::fabs(d) > TWO63) return print_large(v);
    if (std::fabs(d) >= TWO31) userror("integer too large in context");
    value = static_cast<long>(d);
  } else {
    return print_by_method(v, "(s)printf expects an integer");
  }
  check_fields(true);
  literal();
  if (longmod_) format(value);
  else format(static_cast<int>(static_cast<uint32_t>(value)));
  write();
}

// Integers beyond 64 bits have their exact digits made by the library.
void Formatter::print_large(ALGEB v) {
  const char* fn = "printf_larged";
  if (EvalsysfHook == nullptr) userrorf("%s: missing system function", fn);
  ALGEB r = EvalsysfHook(fn, New3(EXPSEQ, new_string(spec_.data(), static_cast<long>(spec_.size())), v));
  if (r == nullptr || IMMINT(r) || ID(r) != TEXT) userror("printf_larged failed, should return a string");
  literal();
  chars(TEXTCHARS(r), TEXTLEN(r));
  write();
}

void Formatter::print_double(ALGEB v) {
  if (!numeric(v)) return print_by_method(v, "(s)printf expects a number");
  check_fields(true);
  literal();
  format(IMMINT(v) ? static_cast<double>(IMMVAL(v)) : NUMVAL(v));
  write();
}

void Formatter::print_string(ALGEB v, char c) {
  const char* p;
  long len;
  if (!chars_of(v, p, len)) return print_by_method(v, "(s)printf expects a string");
  // An "l" would make the C formatter read the argument as a wide string.
  if (longmod_) spec_.erase(spec_.size() - 2, 1);
  long n = len;
  if (c == 'c') n = len > 0 ? 1 : 0;
  else if (precision_ > 0 && precision_ < len) n = precision_;
  literal();
  // An empty string prints nothing at all, its width ignored.
  if (n == 0) return write();
  if (c == 's' && n + rawlen_ > MAXPRINTF) {
    write();
    return write_raw(p, n);
  }
  check_fields(false);
  if (c == 'c') format(static_cast<int>(static_cast<unsigned char>(p[0])));
  else if (nul_terminated(v, n)) format(p);
  else format(std::string(p, static_cast<size_t>(n)).c_str());
  write();
}

// Flags, width and precision do not apply to a value in the printer's notation.
void Formatter::print_value(ALGEB v, bool escaped) {
  literal();
  write();
  ScopedValue<int> quoting(EscapedStrings, escaped ? 1 : 0);
  lineprint(v, 0);
}

void Formatter::print_by_method(ALGEB v, const char* expects) {
  const char* text;
  long len;
  if (!PrintfPolymorphic(spec_.data(), static_cast<long>(spec_.size()), v, text, len)) userror(expects);
  literal();
  chars(text, len);
  write();
}

// A width, or for numbers a precision, beyond one piece's output is refused
// before the C formatter pads to it.
void Formatter::check_fields(bool numeric) const {
  if (width_ > MAXPRINTF || (numeric && precision_ > MAXPRINTF)) too_long();
}

template <typename T>
void Formatter::format(T v) {
  char small[128];
  int r = std::snprintf(small, sizeof small, spec_.c_str(), v);
  if (r < 0 || static_cast<long>(out_.size()) + r > MAXPRINTF) too_long();
  if (r < static_cast<int>(sizeof small)) {
    out_.append(small, static_cast<size_t>(r));
    return;
  }
  size_t k = out_.size();
  out_.resize(k + static_cast<size_t>(r));
  std::snprintf(out_.data() + k, static_cast<size_t>(r) + 1, spec_.c_str(), v);
}

// The piece's literal text with "%%" made "%" (no other "%" is literal).
void Formatter::literal() {
  for (long i = 0; i < litlen_; i++) {
    out_ += lit_[i];
    if (lit_[i] == '%') i++;
  }
}

void Formatter::chars(const char* p, long n) {
  if (static_cast<long>(out_.size()) + n > MAXPRINTF) too_long();
  out_.append(p, static_cast<size_t>(n));
}

// A string too long for one piece, written as it is, each line ending its own
// write so the column count restarts after it.
void Formatter::write_raw(const char* p, long n) {
  for (long k = 0; k < n;) {
    const void* nl = std::memchr(p + k, '\n', static_cast<size_t>(n - k));
    long end = nl != nullptr ? static_cast<const char*>(nl) - p + 1 : n;
    prpart(p + k, end - k);
    k = end;
  }
}

void Formatter::write() {
  prpart(out_.data(), static_cast<long>(out_.size()));
  out_.clear();
}

// The built-ins' checks: a format that is a string or a name.
void check_format(ALGEB args, const char* procname) {
  ASSERT(!IMMINT(args) && ID(args) == EXPSEQ);
  long n = LENGTH(args) - 1;
  if (n < 1) userrorf("%s was incorrectly called with %ld arguments", procname, n);
  const char* p;
  long len;
  if (!chars_of(S(args, 1), p, len)) wrong_type(procname);
}

// ---- scan -------------------------------------------------------------------------------

constexpr long MAXPATTERN = 499;
constexpr long MAXVIEWSCAN = 9999;       // characters of a text outside the store
constexpr long SCANWIDTH = SCANSLOT - 1;  // characters of one string result

enum class ScanKind : char { Integer, Unsigned, Count, Double, String, Char };

union ScanSlot {
  long integer;
  double number;
  char chars[SCANSLOT];
};

struct ScanFormat {
  std::string text;        // the format for the C scanner
  ScanKind kinds[MAXSCAN];
  std::string directives[MAXSCAN];  // as the pattern writes them, for messages
  int n = 0;               // results
};

void add_result(ScanFormat& f, ScanKind k, std::string directive = "") {
  if (f.n == MAXSCAN) userror("sscanf allows no more than 15 conversions");
  f.directives[f.n] = std::move(directive);
  f.kinds[f.n++] = k;
}

bool unsigned_conversion(char c) { return c == 'o' || c == 'u' || c == 'x' || c == 'X' || c == 'O' || c == 'U'; }

// Rewrites a pattern for the C scanner: integers read as longs, numbers as
// doubles, and every stored string bounded by its slot (a longer word is cut
// and its rest left to the next directive).
ScanFormat scan_format(const char* pat, long n) {
  ScanFormat f;
  auto at = [&](long i) { return i < n ? pat[i] : '\0'; };
  for (long i = 0; i < n; i++) {
    if (pat[i] != '%') {
      f.text += pat[i];
      continue;
    }
    long start = i;
    bool store = at(++i) != '*';
    if (!store) i++;
    long width = -1;
    for (; digit(at(i)); i++) width = grow(width < 0 ? 0 : width, at(i));
    if (at(i) == 'h' || at(i) == 'l') i++;
    char c = at(i);
    std::string head = store ? "%" : "%*";
    std::string given = width >= 0 ? std::to_string(width) : "";
    // Without a width a stored string could pass its slot; width 0 means none.
    std::string bounded = !store ? given : std::to_string(width > 0 && width < SCANWIDTH ? width : SCANWIDTH);
    switch (c) {
      case '%':
        f.text += "%%";
        break;
      case 'n':
        // A count takes no width, and a suppressed one has no effect at all.
        if (store) {
          f.text += "%ln";
          add_result(f, ScanKind::Count);
        }
        break;
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'D': case 'O': case 'U':
        // The upper-case D, O and U are the long forms of d, o and u.
        f.text += head + given + 'l' + (c == 'D' ? 'd' : c == 'O' ? 'o' : c == 'U' ? 'u' : c);
        if (store)
          add_result(f, unsigned_conversion(c) ? ScanKind::Unsigned : ScanKind::Integer,
                     std::string(pat + start, static_cast<size_t>(i - start + 1)));
        break;
      case 'p':
        f.text += head + given + 'p';
        if (store) add_result(f, ScanKind::Unsigned, std::string(pat + start, static_cast<size_t>(i - start + 1)));
        break;
      case 'e': case 'f': case 'g':
        f.text += head + given + "le";
        if (store) add_result(f, ScanKind::Double);
        break;
      case 's':
        f.text += head + bounded + 's';
        if (store) add_result(f, ScanKind::String);
        break;
      case 'c': {
        // Only the first character is kept; the width still says how many are
        // read. Width 0 reads one, as no width does.
        std::string count = width <= 0 ? "" : store && width > SCANWIDTH ? std::to_string(SCANWIDTH) : given;
        f.text += head + count + 'c';
        if (store) add_result(f, ScanKind::Char);
        break;
      }
      case '[': {
        f.text += head + bounded + '[';
        long j = i + 1;
        if (at(j) == '^') f.text += pat[j++];
        if (at(j) == ']') f.text += pat[j++];
        while (j < n && pat[j] != ']') f.text += pat[j++];
        if (j >= n) userror("unclosed [] format in sscanf");
        f.text += ']';
        i = j;
        if (store) add_result(f, ScanKind::String);
        break;
      }
      default:
        userror("invalid conversion format in sscanf");
    }
  }
  return f;
}

ALGEB scan_value(ScanKind k, const ScanSlot& s) {
  switch (k) {
    case ScanKind::Integer:
    case ScanKind::Unsigned:
    case ScanKind::Count:
      return Newint(s.integer);
    case ScanKind::Double:
      return NewNumber(s.number);
    case ScanKind::String:
      return new_string(s.chars, static_cast<long>(strnlen(s.chars, SCANWIDTH)));
    case ScanKind::Char:
      return new_string(s.chars, 1);
  }
  notimpl("msscanf:2");
}

// The C scanner caps a signed reading that does not fit a long at its
// bounds (with ERANGE) and wraps an unsigned one into the upper half of the
// unsigned range: both would be read back as a wrong number.
void check_integer_range(const ScanFormat& f, const ScanSlot* slot, int results, bool capped) {
  for (int k = 0; k < results; k++) {
    long v = slot[k].integer;
    bool bad = f.kinds[k] == ScanKind::Unsigned ? v < 0
             : f.kinds[k] == ScanKind::Integer && capped && (v == LONG_MAX || v == LONG_MIN);
    if (bad) userrorf("integer out of range for %s in sscanf", f.directives[k].c_str());
  }
}

bool in_store(const char* p) {
  return p >= reinterpret_cast<const char*>(lostorage) && p < reinterpret_cast<const char*>(historage);
}

}  // namespace

// ---- formatted print ---------------------------------------------------------------------

void mprintf(ALGEB args) {
  const char* f;
  long flen;
  if (IMMINT(args) || ID(args) != EXPSEQ || LENGTH(args) < 2 || !chars_of(S(args, 1), f, flen))
    wrong_type("printf");
  Formatter(args).run(f, flen);
}

bool PrintfPolymorphic(const char* directive, long dirlen, ALGEB value, const char*& text, long& len) {
  if (PrintfMethodHook == nullptr) return false;
  ALGEB r = PrintfMethodHook(new_string(directive, dirlen), value);
  return r != nullptr && chars_of(r, text, len);
}

ALGEB bi_printf(ALGEB args, const char* procname) {
  check_format(args, procname);
  ScopedValue<int> unbroken(BreakLongLines, 0);  // lines are never broken while printf runs
  mprintf(args);
  return null;
}

ALGEB bi_sprintf(ALGEB args, const char* procname) {
  check_format(args, procname);
  std::unique_ptr<char[]> buf(new char[PRINTBUFSIZE]);
  long n;
  {
    DivertPrint divert(buf.get(), PRINTBUFSIZE);
    mprintf(args);
    n = divert.length();
  }
  return new_string(buf.get(), n);
}

// ---- formatted scan --------------------------------------------------------------------------

ALGEB msscanf(ALGEB str, ALGEB pattern) {
  const char *s, *pat;
  long slen, patlen;
  if (!chars_of(str, s, slen) || !chars_of(pattern, pat, patlen)) wrong_type("sscanf");
  if (patlen > MAXPATTERN) userror("sscanf: pattern too long");
  // The scanner reads a C string: a text that is not held in the store (a
  // mapped database) is only ever taken in short pieces.
  if (slen > MAXVIEWSCAN && !in_store(s)) userror("string too long for sprintf");
  // Scanned from a copy: the subject itself is never written, not even for a
  // moment, so an error cannot leave it changed.
  std::string subject(s, static_cast<size_t>(slen));
  ScanFormat f = scan_format(pat, static_cast<long>(strnlen(pat, static_cast<size_t>(patlen))));
  ScanSlot slot[MAXSCAN];
  for (int k = 0; k < f.n; k++) slot[k].integer = -1;  // a count is never negative: unwritten
  errno = 0;
  int count = std::sscanf(subject.c_str(), f.text.c_str(), &slot[0], &slot[1], &slot[2], &slot[3], &slot[4],
                          &slot[5], &slot[6], &slot[7], &slot[8], &slot[9], &slot[10], &slot[11], &slot[12],
                          &slot[13], &slot[14]);
  if (count > f.n) notimpl("msscanf:1");
  // The counted results, and a count ("%n") written after them, which the
  // scanner does not count.
  int results = 0;
  if (count >= 0) {
    int counted = 0;
    for (int k = 0; k < f.n; k++) {
      bool written = f.kinds[k] == ScanKind::Count ? slot[k].integer != -1 : counted++ < count;
      if (written) results = k + 1;
    }
  }
  check_integer_range(f, slot, results, errno == ERANGE);
  ALGEB seq = Newl1(static_cast<unsigned long>(results) + 1, EXPSEQ);
  for (int k = 0; k < results; k++) S(seq, k + 1) = scan_value(f.kinds[k], slot[k]);
  return New2(LIST, seq);
}

ALGEB bi_sscanf(ALGEB args, const char* procname) {
  ASSERT(!IMMINT(args) && ID(args) == EXPSEQ);
  long n = LENGTH(args) - 1;
  if (n != 2) userrorf("%s was incorrectly called with %ld arguments", procname, n);
  const char* p;
  long len;
  if (!chars_of(S(args, 1), p, len) || !chars_of(S(args, 2), p, len)) wrong_type(procname);
  return msscanf(S(args, 1), S(args, 2));
}

}  // namespace kernel
