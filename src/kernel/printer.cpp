// The value printer, the output primitive and the stack of output units.
//
// The printer runs for every value shown, so it writes pieces straight to the
// output (or the diversion buffer) and builds no strings on the heap: numbers
// and short pieces are formatted into `gstr` or a small local buffer.
#include "printer.h"
#include "walkpath.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "errors.h"
#include "files.h"
#include "frame.h"
#include "hashtab.h"
#include "names.h"
#include "printhooks.h"
#include "records.h"
#include "scoped.h"
#include "session.h"
#include "stackguard.h"
#include "store.h"

namespace kernel {

FILE* w_unit1[MAXOUTUNITS + 1];
long w_unit0 = 0;
long lline = 0;
long scrnwidth = 80;
int BreakLongLines = 1;
int EscapedStrings = 0;
ALGEB procprint = nullptr;
char gstr[GSTRSIZE];
long PrintToCap = PRINTBUFSIZE;

bool (*PrintMethodHook)(ALGEB) = nullptr;
ALGEB (*LexicalLocalHook)(ALGEB) = nullptr;
ALGEB (*DecompressHook)(ALGEB) = nullptr;
long (*EntryNumberHook)(ALGEB, unsigned long) = nullptr;
ALGEB (*SearchTagHook)(const char*, const char*, long) = nullptr;

namespace {

constexpr const char* UNPRINTABLE = "----unable to print----";
constexpr long MAXESCAPED = PRINTBUFSIZE - 1;  // characters of one escaped text
constexpr long LONGTEXT = 199;                 // longer texts print abbreviated

// Precedence level of each kind number; the header's kind field has 6 bits.
constexpr signed char kLevel[64] = {
    0, 0, 0, 0,
    11,  // 4 NUMBER
    12,  // 5 NAME
    11,  // 6 TABLEREF
    6,   // 7 CATENATE
    10,  // 8 POWER
    9,   // 9 PROD
    0,
    8,   // 11 SUM
    11,  // 12 FUNCTION
    1,   // 13 COLON
    5, 5, 5, 5,  // 14-17 relations
    3,   // 18 AND
    4,   // 19 NOT
    2,   // 20 OR
    0,   // 21 EXPSEQ
    12, 12, 12, 12,  // 22 LIST, 23 LOCAL, 24 PARAM, 25 PROC
    7,   // 26 RANGE
    12, 12,  // 27 LISTNUM, 28 SET
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 29-40 statements and internal kinds
    11,  // 41 TEXT
    0,
    11, 11, 11, 11,  // 43 DNAFILE, 44 DAYMATRIX, 45 MATCH, 46 COMPRESSED
};

int typelevel(ALGEB s) { return IMMINT(s) ? 11 : kLevel[CASE_ID(s)]; }

// Operators that are parenthesised even as an operand of their own level.
bool nonassociative(WORD kind) {
  return kind == CATENATE || kind == COLON || kind == RANGE || (kind >= EQUATION && kind <= LESSTHAN);
}

// Slot i of s, or 0 when s is shorter: structures assembled from user data
// need not have the length the parser gives their kind.
ALGEB slot(ALGEB s, long i) { return i < LENGTH(s) ? S(s, i) : nullptr; }
// NULL in an optional slot: absent (0) or the empty sequence.
bool absent(ALGEB x) { return x == nullptr || ISNULL(x); }

void prtext(const char* s) { prpart(s, static_cast<long>(std::strlen(s))); }

// ---- numbers ------------------------------------------------------------------

bool lenient_number_format = false;  // set by LenientNumberFormat

// The characters of NumberFormat when it holds a name or a string.
bool number_format(const char*& f, long& n) {
  ALGEB name = ininame[ININNumberFormat];
  ALGEB v = NAMEVALUE(name);
  if (v == nullptr || IMMINT(v) || v == name) return false;
  if (ID(v) == NAME) {
    f = NAMECHARS(v);
    n = static_cast<long>(std::strlen(f));
    return true;
  }
  if (ID(v) == TEXT) {
    f = TEXTCHARS(v);
    n = TEXTLEN(v);
    return true;
  }
  return false;
}

// Reads a width or precision of at most three digits.
bool read_field(const char*& p) {
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    p++;
    digits++;
  }
  return digits <= 3;
}

// A user's format is applied to one double: it must hold exactly one e, E, f,
// F, g or G conversion (flags, a width and a precision of at most three digits,
// an optional "l"; no "*") and otherwise only literal text and "%%". Anything
// else would read arguments that are not there.
bool valid_number_format(const char* f) {
  int conversions = 0;
  for (const char* p = f; *p != '\0'; p++) {
    if (*p != '%') continue;
    if (*++p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) p++;
    if (!read_field(p)) return false;
    if (*p == '.' && !read_field(++p)) return false;
    if (*p == 'l') p++;
    if (*p == '\0' || std::strchr("eEfFgG", *p) == nullptr) return false;
    conversions++;
  }
  return conversions == 1;
}

[[noreturn]] void number_too_long() { userror("buffer not large enough for printing number"); }

// d through the user's format into gstr: the length, or -1 when the format
// is refused (GSTRSIZE or more when the text does not fit).
int format_with_user(double d, const char* f, long n) {
  char fmt[GSTRSIZE];
  if (n >= GSTRSIZE) return GSTRSIZE;  // its literal text alone would not fit
  std::memcpy(fmt, f, static_cast<size_t>(n));
  fmt[n] = '\0';
  if (!valid_number_format(fmt)) return -1;
  return std::snprintf(gstr, GSTRSIZE, fmt, d);
}

// An immediate integer. Without NumberFormat it prints in exact decimal, which
// is the text of "%1.0f" wherever a double holds the value exactly.
void print_immediate(ALGEB s) {
  const char* f;
  long n;
  if (number_format(f, n)) {
    prtext(sprintnum(static_cast<double>(IMMVAL(s))));
    return;
  }
  auto r = std::to_chars(gstr, gstr + GSTRSIZE, IMMVAL(s));
  prpart(gstr, r.ptr - gstr);
}

// ---- texts --------------------------------------------------------------------

// The escaped form of byte c at out; returns the number of characters.
int escape_char(unsigned char c, char* out) {
  static const char controls[] = "abtnvfr";  // bytes 7 to 13
  if (c == '\'' || c == '\\') {
    out[0] = out[1] = static_cast<char>(c);
    return 2;
  }
  if (c >= 32 && c < 127) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  out[0] = '\\';
  if (c >= 7 && c <= 13) {
    out[1] = controls[c - 7];
    return 2;
  }
  out[1] = static_cast<char>('0' + (c >> 6));
  out[2] = static_cast<char>('0' + ((c >> 3) & 7));
  out[3] = static_cast<char>('0' + (c & 7));
  return 4;
}

// n characters: raw, or quoted and escaped in one piece under EscapedStrings.
void prstring_chars(const char* p, long n) {
  if (!EscapedStrings) {
    prpart(p, n);
    return;
  }
  static char esc[MAXESCAPED + 4];  // one escaped character past the limit fits
  long k = 0;
  esc[k++] = '\'';
  for (long i = 0; i < n; i++) {
    k += escape_char(static_cast<unsigned char>(p[i]), esc + k);
    if (k > MAXESCAPED - 1) userror("string too long to print");
  }
  esc[k++] = '\'';
  prpart(esc, k);
}

// A long text as its first 50 characters, its length and its last 11.
void print_abbreviated(ALGEB t) {
  char buf[50 + 4 + 20 + 4 + 11];
  const char* p = TEXTCHARS(t);
  long n = TEXTLEN(t);
  std::memcpy(buf, p, 50);
  long k = 50;
  std::memcpy(buf + k, " ..(", 4);
  k += 4;
  k = std::to_chars(buf + k, buf + sizeof buf, n).ptr - buf;
  std::memcpy(buf + k, ").. ", 4);
  k += 4;
  std::memcpy(buf + k, p + n - 11, 11);
  prpart(buf, k + 11);
}

// The characters of a name or a string as they are; anything else as a value.
void print_chars_of(ALGEB x) {
  if (is_kind(x, NAME)) prtext(NAMECHARS(x));
  else if (is_kind(x, TEXT)) prpart(TEXTCHARS(x), TEXTLEN(x));
  else lineprint(x, 0);
}

// ---- references into the loaded database (printed under EscapedStrings) -------

unsigned long entry_offset(const DatabaseRec* r, long k) {
  return r->EntryOffset == nullptr ? r->EntryOffset64[k] : r->EntryOffset[k];
}

// "DB[string,p..q]": positions 1-based in the database text.
void print_db_range(unsigned long off, long n) {
  prtext("DB[string,");
  printint(static_cast<long>(off) + 1);
  prtext("..");
  printint(static_cast<long>(off) + n);
  prtext("]");
}

// The identifier of an entry: its AC tag, else its ID tag, cut before the
// first ";" or "<". Sets tag to the tag used; false when there is none.
bool entry_identifier(const char* entry, long len, const char*& tag, const char*& id, long& idlen) {
  tag = "AC";
  ALGEB t = SearchTagHook(tag, entry, len);
  if (TEXTLEN(t) == 0) {
    tag = "ID";
    t = SearchTagHook(tag, entry, len);
  }
  id = TEXTCHARS(t);
  idlen = 0;
  while (idlen < TEXTLEN(t) && id[idlen] != ';' && id[idlen] != '<') idlen++;
  return idlen > 0;
}

void print_tagged_ref(const char* form, const char* tag, const char* id, long idlen) {
  prtext(form);
  prtext(tag);
  prtext("(");
  prstring_chars(id, idlen);
  prtext("))");
}

// A text inside the database text [lo, hi) of its entry.
void print_entry_text(ALGEB t, unsigned long off, const char* base, unsigned long lo, unsigned long hi) {
  const char* p = TEXTCHARS(t);
  long n = TEXTLEN(t);
  const char* entry = base + lo;
  long entrylen = static_cast<long>(hi - lo);
  const char *tag, *id;
  long idlen;
  if (off + static_cast<unsigned long>(n) > hi || !entry_identifier(entry, entrylen, tag, id, idlen)) {
    print_db_range(off, n);
    return;
  }
  ALGEB seq = SearchTagHook("SEQ", entry, entrylen);
  const char* sp = TEXTCHARS(seq);
  long sn = TEXTLEN(seq);
  // A one-character sequence comes back as a shared string outside the entry.
  bool seq_in_entry = sn > 0 && sp >= entry && sp + sn <= entry + entrylen;
  if (seq_in_entry && p >= sp && p + n <= sp + sn) {
    print_tagged_ref("Sequence(", tag, id, idlen);
    if (p != sp || n != sn) {
      prtext("[");
      printint(p - sp + 1);
      prtext("..");
      printint(p - sp + n);
      prtext("]");
    }
  } else if (off == lo && n == entrylen) {
    print_tagged_ref("Entry(", tag, id, idlen);
  } else {
    prstring(t);
  }
}

// A text under EscapedStrings: a reference into the database held by DB when
// it lies in its text, else the quoted string.
void print_escaped_text(ALGEB t) {
  ALGEB db = IniValue(ININDB);
  const char* p = TEXTCHARS(t);
  long n = TEXTLEN(t);
  if (!is_kind(db, DNAFILE)) return prstring(t);
  const DatabaseRec* r = DB_of(db);
  if (p < r->string || p > r->string + r->TotChars) return prstring(t);
  unsigned long off = static_cast<unsigned long>(p - r->string);
  if (off + static_cast<unsigned long>(n) > r->TotChars) notimpl("lineprint - bad string");
  if (off == 0 && static_cast<unsigned long>(n) == r->TotChars) return prtext("DB[string]");
  if (EntryNumberHook == nullptr || SearchTagHook == nullptr) return prstring(t);
  long i = EntryNumberHook(db, off);
  // Text before the first entry (a header) belongs to no entry.
  if (i < 1 || static_cast<unsigned long>(i) > r->TotEntries) return print_db_range(off, n);
  unsigned long lo = entry_offset(r, i - 1), hi = entry_offset(r, i);
  ASSERT(lo <= off && off <= hi);
  print_entry_text(t, off, r->string, lo, hi);
}

void print_text(ALGEB t) {
  if (EscapedStrings) print_escaped_text(t);
  else if (TEXTLEN(t) > LONGTEXT) print_abbreviated(t);
  else prstring(t);
}

// ---- domain records -------------------------------------------------------------

void print_database(ALGEB s) {
  if (PrintMethodHook != nullptr && PrintMethodHook(s)) return;
  const DatabaseRec* r = DB_of(s);
  print_chars_of(r->type);
  prtext(" file(");
  prpart(r->FileName, static_cast<long>(strnlen(r->FileName, sizeof r->FileName)));
  prtext("(");
  printint(static_cast<long>(r->TotChars));
  prtext("), ");
  if (r->PatSwap == 123) prtext("no index, ");
  printint(static_cast<long>(r->TotEntries));
  prtext(" entries, ");
  printint(static_cast<long>(r->TotAA));
  bool peptide = is_kind(r->type, TEXT) && TEXTLEN(r->type) > 0 && TEXTCHARS(r->type)[0] == 'P';
  prtext(peptide ? " aminoacids)" : " bases)");
}

void printf_piece(const char* fmt, double a, double b = 0) {
  std::snprintf(gstr, GSTRSIZE, fmt, a, b);
  prtext(gstr);
}

double min_similarity(DayMatrixRec* m) {
  long cells = static_cast<long>(m->dim) * m->dim;
  double* simi = m->Simi();
  double least = cells > 0 ? simi[0] : 0;
  for (long k = 1; k < cells; k++) least = std::fmin(least, simi[k]);
  return least;
}

// Another matrix found by name stands for this one when their PAM distances
// agree to a relative 1e-5.
bool same_matrix(ALGEB other, const DayMatrixRec* m) {
  return is_kind(other, DAYMATRIX) && std::fabs(DM_of(other)->PamNumber - m->PamNumber) < 1e-5 * m->PamNumber;
}

// The shortest reference that finds the matrix again: DM, DMS[i], or its PAM.
void print_matrix_reference(DayMatrixRec* m) {
  if (same_matrix(NAMEVALUE(naminstall("DM")), m)) return prtext("DM");
  ALGEB dms = NAMEVALUE(naminstall("DMS"));
  if (is_kind(dms, LIST)) {
    ALGEB elems = S(dms, 1);
    for (long i = 1; i < LENGTH(elems) && is_kind(S(elems, i), DAYMATRIX); i++) {
      if (!same_matrix(S(elems, i), m)) continue;
      prtext("DMS[");
      printint(i);
      return prtext("]");
    }
  }
  printf_piece("DayMatrix(%.7g)", m->PamNumber);
}

void print_daymatrix(ALGEB s) {
  DayMatrixRec* m = DM_of(s);
  if (EscapedStrings) return print_matrix_reference(m);
  prtext("DayMatrix(");
  print_chars_of(m->type);
  printf_piece(", pam=%g,", m->PamNumber);
  printf_piece(" Sim: max=%4.3f,", m->MaxSim);
  printf_piece(" min=%4.3f,", min_similarity(m));
  if (m->Mapping != nullptr) {
    prtext(" Mapping=");
    lineprint(m->Mapping, 0);
    prtext(",");
  }
  if (m->dim != 21) {
    std::snprintf(gstr, GSTRSIZE, " dim=%d,", m->dim);
    prtext(gstr);
  }
  if (!absent(m->DelCost)) {
    prtext(" del=");
    lineprint(m->DelCost, 0);
    prtext(")");
  } else {
    printf_piece(" del=%4.3f%+4.3f*(k-1))", m->FixedDel, m->IncDel);
  }
}

// The fewest fields that rebuild the match; a NaN counts as non-zero.
void print_match(ALGEB s) {
  const MatchRec* m = Match_of(s);
  double sim = m->Sim, pam = m->PamNumber, var = m->PamVariance;
  long o1 = m->Offset1, o2 = m->Offset2;
  int l1 = m->Length1, l2 = m->Length2;
  if (!(var == 0))
    std::snprintf(gstr, GSTRSIZE, "Match(%3.1f,%ld,%ld,%d,%d,%g,%g)", sim, o1, o2, l1, l2, pam, var);
  else if (!(sim == 0))
    std::snprintf(gstr, GSTRSIZE, "Match(%3.1f,%ld,%ld,%d,%d,%g)", sim, o1, o2, l1, l2, pam);
  else if (!(pam == 0))
    std::snprintf(gstr, GSTRSIZE, "Match(0,%ld,%ld,%d,%d,%g)", o1, o2, l1, l2, pam);
  else if (l1 != 0 || l2 != 0)
    std::snprintf(gstr, GSTRSIZE, "Match(0,%ld,%ld,%d,%d)", o1, o2, l1, l2);
  else
    std::snprintf(gstr, GSTRSIZE, "Match(%ld,%ld)", o1, o2);
  prtext(gstr);
}

// ---- procedures, locals and parameters -------------------------------------------

// Zeroes the language's printlevel and the current frame's for a method call.
class PrintlevelZero {
 public:
  PrintlevelZero()
      : var_(IniValue(ININprintlevel)), frame_(Environment->stack), level_(frame_[ENVprintlevel]) {
    IniValue(ININprintlevel) = MakeImm(0);
    frame_[ENVprintlevel] = A(0);
  }
  ~PrintlevelZero() {
    IniValue(ININprintlevel) = var_;
    frame_[ENVprintlevel] = level_;
  }
  PrintlevelZero(const PrintlevelZero&) = delete;
  PrintlevelZero& operator=(const PrintlevelZero&) = delete;

 private:
  ALGEB var_;
  ALGEB* frame_;
  ALGEB level_;
};

bool procprint_is_proc() { return is_kind(procprint, PROC); }

// A procedure as the parser left it keeps [declared locals, globals] in its
// locals slot until it is first evaluated.
bool unprocessed(ALGEB proc) {
  ALGEB loc = S(proc, PROClocals);
  return is_kind(loc, EXPSEQ) && LENGTH(loc) == 3 && is_kind(S(loc, 1), EXPSEQ);
}

// Slot i of an EXPSEQ when it exists, else 0.
ALGEB seq_slot(ALGEB seq, long i) {
  return is_kind(seq, EXPSEQ) && i >= 1 && i < LENGTH(seq) ? S(seq, i) : nullptr;
}

void print_indexed(const char* prefix, long i) {
  prtext(prefix);
  printint(i);
  prtext("]");
}

// The owner's own locals hold the name a lexical reference designates.
ALGEB lexical_name(ALGEB s) {
  ALGEB owner = S(s, 2);
  return is_kind(owner, PROC) ? seq_slot(S(owner, PROClocals), -s[1]) : nullptr;
}

void print_local(ALGEB s) {
  if (LENGTH(s) == 3) {
    ALGEB v = LexicalLocalHook != nullptr ? LexicalLocalHook(s) : lexical_name(s);
    if (v != nullptr) return lineprint(v, 12);
    return print_indexed("loc[", -s[1]);
  }
  ALGEB name = procprint_is_proc() ? seq_slot(S(procprint, PROClocals), s[1]) : nullptr;
  if (name != nullptr) return lineprint(name, 0);
  print_indexed("loc[", s[1]);
}

void print_param(ALGEB s) {
  long i = s[1];
  if (i == -1) return prtext("args");
  if (i == 0) return prtext("nargs");
  if (i == -2) return prtext("procname");
  ALGEB p = procprint_is_proc() ? seq_slot(S(procprint, PROCparams), i) : nullptr;
  if (p == nullptr) return print_indexed("args[", i);
  lineprint(is_kind(p, COLON) ? S(p, 1) : p, 0);
}

bool has_arrow_option(ALGEB options) {
  if (!is_kind(options, EXPSEQ)) return false;
  for (long i = 1; i < LENGTH(options); i++)
    if (S(options, i) == ininame[ININarrow]) return true;
  return false;
}

// The optional parameters as written: the first entry of each triple of a
// completed procedure, every entry of one not yet completed.
void print_optional_params(ALGEB proc) {
  ALGEB opt = S(proc, PROCoptparams);
  if (!is_kind(opt, EXPSEQ)) return lineprint(opt, 0);
  long step = unprocessed(proc) ? 1 : 3;
  for (long j = 1; j < LENGTH(opt); j += step) {
    if (j > 1) prtext(", ");
    lineprint(S(opt, j), 0);
  }
}

// "-> type; ", "local ...; ", "option(s) ...; ", "description ...; ".
void print_proc_declarations(ALGEB proc) {
  ALGEB rettype = S(proc, PROCrettype);
  if (!absent(rettype)) {
    prtext("-> ");
    lineprint(rettype, 0);
    prtext("; ");
  }
  ALGEB locals = S(proc, PROClocals);
  if (unprocessed(proc)) locals = S(locals, 1);
  if (!absent(locals)) {
    prtext("local ");
    prlist(locals, ", ");
    prtext("; ");
  }
  ALGEB options = S(proc, PROCoptions);
  if (!absent(options)) {
    prtext(is_kind(options, EXPSEQ) && LENGTH(options) > 2 ? "options " : "option ");
    lineprint(options, 0);
    prtext("; ");
  }
  ALGEB descr = S(proc, PROCdescription);
  if (!absent(descr)) {
    prtext("description ");
    lineprint(descr, 0);
    prtext("; ");
  }
}

void print_proc(ALGEB s) {
  ScopedValue<ALGEB> printing(procprint, s);
  ALGEB params = S(s, PROCparams);
  if (has_arrow_option(S(s, PROCoptions))) {
    if (is_kind(params, EXPSEQ) && LENGTH(params) == 2) lineprint(S(params, 1), 0);
    else prinpar(params);
    prtext(" -> ");
    return lineprint(S(s, PROCbody), 0);
  }
  prtext("proc (");
  prlist(params, ", ");
  if (LENGTH(s) > PROCoptparams) {
    prtext(" ; ");
    print_optional_params(s);
  }
  prtext(") ");
  print_proc_declarations(s);
  lineprint(S(s, PROCbody), 0);
  prtext(" end");
}

// ---- statements ------------------------------------------------------------------

void print_clause(const char* keyword, ALGEB x) {
  prtext(keyword);
  lineprint(x, 0);
}

void print_for(ALGEB s) {
  if (!absent(slot(s, 1))) print_clause("for ", slot(s, 1));
  ALGEB cond, body;
  if (LENGTH(s) == 7) {
    if (!Eq(S(s, 2), 1)) print_clause(" from ", S(s, 2));
    if (!Eq(S(s, 3), 1)) print_clause(" by ", S(s, 3));
    if (!absent(S(s, 4))) print_clause(" to ", S(s, 4));
    cond = S(s, 5);
    body = S(s, 6);
  } else {
    print_clause(" in ", slot(s, 2));
    cond = slot(s, 3);
    body = slot(s, 4);
  }
  if (cond != ininame[ININtrue]) print_clause(" while ", cond);
  print_clause(" do ", body);
  prtext(" od");
}

void print_if(ALGEB s) {
  long slots = LENGTH(s) - 1;
  print_clause("if ", slot(s, 1));
  print_clause(" then ", slot(s, 2));
  for (long i = 3; i + 1 <= slots; i += 2) {
    print_clause(" elif ", S(s, i));
    print_clause(" then ", S(s, i + 1));
  }
  if (slots >= 3 && slots % 2 == 1) print_clause(" else ", S(s, slots));
  prtext(" fi");
}

// The (hash, value) entries of every bucket, in table order.
void print_hashtab(ALGEB s) {
  prtext("[");
  bool first = true;
  for (long i = 1; i < LENGTH(s); i++) {
    ALGEB bucket = S(s, i);
    if (bucket == nullptr || IMMINT(bucket)) continue;
    for (long j = 1; j + 1 < LENGTH(bucket) && bucket[j] != 0; j += 2) {
      if (!first) prtext(",");
      first = false;
      std::snprintf(gstr, GSTRSIZE, "(%ld)=", bucket[j]);
      prtext(gstr);
      lineprint(S(bucket, j + 1), 0);
    }
  }
  prtext("]");
}

// ---- expressions -------------------------------------------------------------------

void print_binary(ALGEB s, const char* op, int level) {
  lineprint(slot(s, 1), level);
  prtext(op);
  lineprint(slot(s, 2), level);
}

void print_not(ALGEB s) {
  prtext("not ");
  lineprint(S(s, 1), 4);
}

void print_power(ALGEB s, int parlev) {
  lineprint(S(s, 1), 10);
  prtext("^");
  ALGEB e = slot(s, 2);
  if (prtneg(e, parlev)) prinpar(e);
  else lineprint(e, 10);
}

// A quotient is held as a factor base^(-1).
void print_prod(ALGEB s) {
  lineprint(S(s, 1), 9);
  for (long i = 2; i < LENGTH(s); i++) {
    ALGEB f = S(s, i);
    if (is_kind(f, POWER) && Eq(slot(f, 2), -1)) {
      prtext("/");
      lineprint(S(f, 1), 10);
    } else {
      prtext("*");
      lineprint(f, 9);
    }
  }
}

// A negative term supplies its own minus sign.
void print_sum(ALGEB s, int parlev) {
  lineprint(S(s, 1), 8);
  for (long i = 2; i < LENGTH(s); i++) {
    ALGEB t = S(s, i);
    if (prtneg(t, parlev)) {
      lineprint(t, 0);
    } else {
      prtext("+");
      lineprint(t, 8);
    }
  }
}

// Slots from..length-1 at level 0, separated by punc.
void print_slots(ALGEB s, long from, const char* punc) {
  for (long i = from; i < LENGTH(s); i++) {
    if (i > from) prtext(punc);
    lineprint(S(s, i), 0);
  }
}

void print_function(ALGEB s) {
  if (procprint == nullptr && PrintMethodHook != nullptr) {
    PrintlevelZero quiet;
    if (PrintMethodHook(s)) return;
  }
  if (LENGTH(s) == 3 && S(s, 1) == ininame[ININabs]) {
    prtext("|");
    lineprint(S(s, 2), 0);
    return prtext("|");
  }
  lineprint(S(s, 1), 12);
  prtext("(");
  print_slots(s, 2, ",");
  prtext(")");
}

void print_tableref(ALGEB s) {
  lineprint(S(s, 1), 11);
  prtext("[");
  print_slots(s, 2, ",");
  prtext("]");
}

void print_listnum(ALGEB s) {
  prtext("[");
  const double* d = LISTNUMdata(s);
  for (long i = 0; i < LISTNUMLEN(s); i++) {
    if (i > 0) prtext(", ");
    prtext(sprintnum(d[i]));
  }
  prtext("]");
}

void print_bracketed(const char* open, ALGEB elems, const char* punc, const char* close) {
  prtext(open);
  prlist(elems, punc);
  prtext(close);
}

// The form of s for its kind; parentheses have been decided already.
void print_form(ALGEB s, int parlev) {
  switch (ID(s)) {
    case NUMBER: return IMMINT(s) ? print_immediate(s) : prtext(sprintnum(NUMVAL(s)));
    case NAME: return procprint != nullptr ? prquotes(NAMECHARS(s)) : prtext(NAMECHARS(s));
    case TABLEREF: return print_tableref(s);
    case CATENATE: return print_binary(s, ".", 6);
    case POWER: return print_power(s, parlev);
    case PROD: return print_prod(s);
    case SUM: return print_sum(s, parlev);
    case FUNCTION: return print_function(s);
    case COLON: return print_binary(s, ":", 1);
    case EQUATION: return print_binary(s, " = ", 5);
    case INEQUAT: return print_binary(s, " <> ", 5);
    case LESSEQ: return print_binary(s, " <= ", 5);
    case LESSTHAN: return print_binary(s, " < ", 5);
    case AND: return print_binary(s, " and ", 3);
    case OR: return print_binary(s, " or ", 2);
    case NOT: return print_not(s);
    case RANGE: return print_binary(s, "..", 7);
    case EXPSEQ: return prlist(s, ", ");
    case LIST: return print_bracketed("[", S(s, 1), ", ", "]");
    case SET: return print_bracketed("{", S(s, 1), ",", "}");
    case LISTNUM: return print_listnum(s);
    case LOCAL: return print_local(s);
    case PARAM: return print_param(s);
    case PROC: return print_proc(s);
    case ASSIGN: return prlist(s, " := ");
    case FOR: return print_for(s);
    case IF: return print_if(s);
    case STATSEQ: return prlist(s, "; ");
    case HASHTAB: return print_hashtab(s);
    case TEXT: return print_text(s);
    case DNAFILE: return print_database(s);
    case DAYMATRIX: return print_daymatrix(s);
    case MATCH: return print_match(s);
    default: return prtext(UNPRINTABLE);
  }
}

}  // namespace

// ---- the output primitive ------------------------------------------------------------

namespace {

void divert(const char* s, long n) {
  if (PrintToi + n > PrintToCap - 1) {
    PrintToString = nullptr;
    PrintToi = 0;
    userror("String too long for sprintf");
  }
  std::memcpy(PrintToString + PrintToi, s, static_cast<size_t>(n));
  PrintToi += n;
  PrintToString[PrintToi] = '\0';
}

// A piece longer than the screen, cut by a backslash and a newline whenever
// the column reaches the last position.
void write_cut(FILE* f, const char* s, long n) {
  if (lline >= scrnwidth - 1) {
    PutChar(f, '\n');
    lline = 0;
  }
  for (long i = 0; i < n; i++) {
    if (i < n - 1 && lline >= scrnwidth - 1) {
      PutText(f, "\\\n", 2);
      lline = 0;
    }
    PutChar(f, s[i]);
    lline = s[i] == '\n' ? 0 : lline + 1;
  }
}

}  // namespace

void prpart(const char* s, long n) {
  if (n <= 0) return;
  if (PrintToString != nullptr) return divert(s, n);
  FILE* f = out_unit();
  if (!BreakLongLines || lline + n <= scrnwidth) {
    PutText(f, s, static_cast<size_t>(n));
    lline += n;
  } else if (lline + n == scrnwidth + 1 && s[n - 1] == ' ') {
    // The trailing blank would pass the margin: drop it, the next piece breaks.
    PutText(f, s, static_cast<size_t>(n - 1));
    lline += n - 1;
  } else if (n <= scrnwidth) {
    PutChar(f, '\n');
    PutText(f, s, static_cast<size_t>(n));
    lline = n;
  } else {
    write_cut(f, s, n);
  }
  if (s[n - 1] == '\n') lline = 0;
}

void prpart(const char* s) { prtext(s); }

void mendline() {
  FILE* f = out_unit();
  lline = 0;
  PutChar(f, '\n');
  FlushUnit(f);
}

// ---- the printer ------------------------------------------------------------------------

namespace {

FullPath print_path;

// Whether s holds references to other values that printing follows.
bool has_parts(ALGEB s) {
  switch (ID(s)) {
    case NUMBER: case NAME: case TEXT: case LISTNUM: case DNAFILE: case DAYMATRIX: case MATCH: case PARAM:
      return false;
    default: return true;
  }
}

}  // namespace

void lineprint(ALGEB s, int parlev) {
  if (s == nullptr) return;
  CheckStack();
  // Printing a value of millions of elements must yield to the interrupt key.
  PollInterrupt();
  if (!IMMINT(s)) {
    WORD kind = ID(s);
    if (kind == STOP && LENGTH(s) == 1) return prtext("quit");
    if (LENGTH(s) == 1 && kind != NUMBER && kind != LISTNUM) return;
    // A one-element sequence and a compressed value are transparent.
    if (kind == EXPSEQ && LENGTH(s) == 2) return lineprint(S(s, 1), parlev);
    if (kind == COMPRESSED) {
      if (DecompressHook == nullptr) return prtext(UNPRINTABLE);
      return lineprint(DecompressHook(s), parlev);
    }
  }
  int level = typelevel(s);
  if (parlev > level || (parlev == level && nonassociative(ID(s)))) return prinpar(s);
  if (IMMINT(s) || !has_parts(s)) return print_form(s, parlev);
  // A value that contains itself (after an indexed assignment) shows the
  // repetition as "...".
  FullPath::Step step(print_path, s);
  if (step.repeated()) return prtext("...");
  print_form(s, parlev);
}

void prinpar(ALGEB s) {
  prtext("(");
  lineprint(s, 0);
  prtext(")");
}

void prlist(ALGEB s, const char* punc) {
  if (s == nullptr || IMMINT(s)) return;
  print_slots(s, 1, punc);
}

void printint(long i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  prpart(buf, r.ptr - buf);
}

const char* sprintnum(double d) {
  const char* f;
  long n;
  if (number_format(f, n)) {
    int len = format_with_user(d, f, n);
    if (len >= 0 && len < GSTRSIZE) return gstr;
    if (!lenient_number_format) {
      if (len < 0) userror("invalid NumberFormat");
      number_too_long();
    }
  }
  const char* fmt;
  if (d == std::rint(d)) fmt = d >= -1e22 && d <= 1e22 ? "%1.0f" : "%.17g";
  else if (d < -0.1 || d > 0.1) fmt = "%5.4f";
  else if (d < -0.0001 || d > 0.0001) fmt = "%9.8f";
  else fmt = "%6.5g";
  int len = std::snprintf(gstr, GSTRSIZE, fmt, d);
  if (len < 0 || len >= GSTRSIZE) number_too_long();
  return gstr;
}

int NeedsQuotes(const char* name) {
  static const char* const reserved[] = {"minus", "union", "intersect"};
  if (name[0] == '\0') return 1;
  if (std::strcmp(name, "\"") == 0 || std::strcmp(name, "\"\"") == 0 || std::strcmp(name, "\"\"\"") == 0)
    return 0;
  for (const char* r : reserved)
    if (std::strcmp(name, r) == 0) return 1;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return 1;
  for (const char* p = name + 1; *p != '\0'; p++)
    if (!letter(*p) && !(*p >= '0' && *p <= '9')) return 1;
  return 0;
}

void prquotes(const char* name) {
  if (!NeedsQuotes(name)) return prtext(name);
  // Names hold at most MAX_NAME_LENGTH - 1 characters; a longer text goes
  // out in pieces rather than overflow the buffer.
  char buf[2 * MAX_NAME_LENGTH + 2];
  long k = 0;
  buf[k++] = '\'';
  for (const char* p = name; *p != '\0'; p++) {
    if (k >= static_cast<long>(sizeof buf) - 3) {
      prpart(buf, k);
      k = 0;
    }
    buf[k++] = *p;
    if (*p == '\'') buf[k++] = '\'';
  }
  buf[k++] = '\'';
  prpart(buf, k);
}

void prstring(ALGEB t) { prstring_chars(TEXTCHARS(t), TEXTLEN(t)); }

void printstr(const char* s, long l) {
  constexpr long PIECE = 990;
  char buf[PIECE + 8];
  FILE* f = out_unit();
  long k = 0;
  buf[k++] = '"';
  for (long i = 0; i < l; i++) {
    k += escape_char(static_cast<unsigned char>(s[i]), buf + k);
    if (k >= PIECE) {
      PutText(f, buf, static_cast<size_t>(k));
      k = 0;
    }
  }
  buf[k++] = '"';
  PutText(f, buf, static_cast<size_t>(k));
}

bool prtneg(ALGEB s, int parlev) {
  if (s == nullptr) return false;
  if (is_kind(s, PROD)) {
    if (LENGTH(s) < 2 || !numeric(S(s, 1))) return false;
    return DBL(S(s, 1)) < 0 && 9 >= parlev;
  }
  return numeric(s) && DBL(s) < 0 && 11 >= parlev;
}

ALGEB printvalues(ALGEB t) {
  lline = 0;
  BreakLongLines = 1;
  if (is_kind(t, EXPSEQ)) prlist(t, " ");
  else lineprint(t, 0);
  mendline();
  return null;
}

// ---- output units ---------------------------------------------------------------------------

ALGEB openoutput(ALGEB name, bool append) {
  if (optserver) userror("cannot do OpenAppending/OpenWriting as a server");
  // A report repeated on standard error (a unit refused it) makes standard
  // error the unit for a moment: a method printing in it must not stack it.
  if (w_unit == stderr) userror("cannot change the output unit while a report goes to standard error");
  char file[256];
  expandname(name, file, sizeof file);
  if (std::strcmp(file, "previous") == 0) {
    if (w_unit0 == 0) {
      FlushUnit(out_unit());
      userror("there is no previous output file open");
    }
    // The unit is popped before it is closed, so that a refusal of its last
    // flush or of its close still brings the user back.
    FILE* f = out_unit();
    w_unit = w_unit1[--w_unit0];
    CloseUnit(f);
    return null;
  }
  // A refusal of the current unit, or too many units, is raised before the
  // file is opened, so nothing is truncated or leaked.
  FlushUnit(out_unit());
  if (w_unit0 >= MAXOUTUNITS) userror("too many open output files, use OpenWriting(previous)");
  FILE* unit = stdout;
  if (std::strcmp(file, "terminal") != 0) {
    unit = std::fopen(file, append ? "a" : "w");
    if (unit == nullptr) userrorf("Pelmar cannot open file %s to write to ", file);
    NameOutputUnit(unit, file);
  }
  w_unit1[w_unit0++] = out_unit();
  w_unit = unit;
  return null;
}

void CloseOutputUnits() {
  ReportPendingRefusal();
  while (w_unit0 > 0) {
    FILE* f = out_unit();
    w_unit = w_unit1[--w_unit0];
    {
      HoldRefusals hold;
      CloseUnit(f);
    }
    ReportPendingRefusal();
  }
}

void FlushOutputUnits() {
  FlushUnit(out_unit());
  for (long k = w_unit0 - 1; k >= 0; k--) FlushUnit(w_unit1[k]);
}

// ---- diversion ---------------------------------------------------------------------------------

LenientNumberFormat::LenientNumberFormat() : saved_(lenient_number_format) { lenient_number_format = true; }
LenientNumberFormat::~LenientNumberFormat() { lenient_number_format = saved_; }

DivertPrint::DivertPrint(char* buf, long cap)
    : saved_buf_(PrintToString), saved_i_(PrintToi), saved_cap_(PrintToCap) {
  ASSERT(cap >= 1);
  buf[0] = '\0';
  PrintToString = buf;
  PrintToi = 0;
  PrintToCap = cap;
}

DivertPrint::~DivertPrint() {
  PrintToString = saved_buf_;
  PrintToi = saved_i_;
  PrintToCap = saved_cap_;
}

}  // namespace kernel
