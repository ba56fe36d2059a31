// Built-ins of the language itself: assignment tests, evaluation control,
// loading library files, sums and products of lists, the error built-in,
// input units and shell commands, conversions between characters and codes,
// searches in lists, the process environment, and copying.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/builtin_cases.h"
#include "interp/conversions.h"
#include "interp/eval.h"
#include "interp/exprutil.h"
#include "interp/input.h"
#include "interp/parser.h"
#include "interp/procdef.h"
#include "interp/procs.h"
#include "interp/selectors.h"
#include "interp/statements.h"
#include "interp/types.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/printer.h"
#include "kernel/scoped.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "kernel/workstore.h"
#include "math/matrix.h"

namespace interp {

using namespace kernel;
using namespace math;

namespace {

inline ALGEB truth(bool b) { return b ? ininame[ININtrue] : ininame[ININfalse]; }

void need(const BuiltinArgs& b, bool ok) {
  if (!ok) wrong_type(b);
}

// Immediate integers give their value; other numbers are read as doubles and rounded by lrint, so
// 2.5 gives 2 under the default rounding mode.
long rounded(ALGEB x) { return IMMINT(x) ? IMMVAL(x) : std::lrint(DBL(x)); }

// Parses and runs every statement of the current (just opened) unit.
void run_unit_statements(long unit, ALGEB* last) {
  // The print flag and the frame's current-statement slot are put back by Restore's destructor. It
  // runs whether the loop returns or is left by an exception, and it also closes the unit if that
  // unit is still on top.
  long saved_prtflag = prtflag;
  ALGEB saved_stat = Environment->stack[ENVcurrstat];
  struct Restore {
    long unit;
    long flag;
    ALGEB stat;
    ALGEB* frame;
    ~Restore() {
      if (r_unit0 == unit) Rclose();  // an error left the file open
      prtflag = flag;
      frame[ENVcurrstat] = stat;
    }
  } restore{unit, saved_prtflag, saved_stat, Environment->stack};
  for (;;) {
    yyparse();
    // A CONTROL statement of length 2 marks the unit's end (read_one_statement reports the same
    // case as "EOF"); closing the unit here means Restore finds it already gone.
    if (IDLENGTH(parsestat, CONTROL, 2)) {
      Rclose();
      return;
    }
    ALGEB v = evalstat_strict(parsestat, 2);
    if (last != nullptr) *last = v;
  }
}

// ---- numbers 1 to 16 ----------------------------------------------------------

ALGEB bi_assigned(BuiltinArgs& b) {
  if (b.n != 1) wrong_count(b);
  ALGEB x = b.a(1);
  // The table part is evaluated on a copy of the reference, so the entry is looked up in the
  // table's value without altering the argument.
  if (is_kind(x, TABLEREF)) {
    ALGEB table = eval(S(x, 1));
    if (table != S(x, 1)) {
      x = copyalg(x);
      S(x, 1) = table;
    }
  }
  ALGEB target = evalname(x);
  if (is_kind(target, NAME)) {
    // A name counts as assigned when it holds a value other than itself; a ditto name compares its
    // slot with itself.
    if (is_ditto(target)) return truth(ditto_slot(target) != target);
    ALGEB v = NAMEVALUE(target);
    return truth(v != nullptr && v != target);
  }
  if (is_kind(target, TABLEREF)) return truth(eval(x) != target);
  wrong_type(b);
}

ALGEB bi_eval(BuiltinArgs& b) {
  if (b.n != 1) wrong_count(b);
  ALGEB first = eval(b.a(1));
  // The argument is evaluated twice; when the second pass leaves a name unchanged but name_value
  // gives a procedure, the procedure is returned instead of the name.
  ALGEB v = eval(first);
  if (v == first && is_kind(v, NAME)) {
    ALGEB p = name_value(v);
    if (is_kind(p, PROC)) return p;
  }
  return v;
}

ALGEB bi_iff(BuiltinArgs& b) {
  if (b.n != 3) wrong_count(b);
  return evalbool(b.a(1)) ? eval(b.a(2)) : eval(b.a(3));
}

ALGEB bi_noeval(BuiltinArgs& b) {
  if (b.n != 1) wrong_count(b);
  ALGEB x = b.a(1);
  if (!is_kind(x, FUNCTION)) return evparloc(x);
  ALGEB head = eval(S(x, 1));
  if (is_kind(head, NAME)) {
    ALGEB p = name_value(head);
    // Calls of built-ins numbered 49 or lower go to evparloc whole instead of being rebuilt.
    if (is_kind(p, PROC) && HasOption(p, ininame[ININbuiltin]) && builtin_number(p) <= 49) return evparloc(x);
  }
  // Otherwise each argument is evaluated, sequences are spliced in, and a call is built but not
  // made: f(x, s) with s giving 1, 2 becomes f(x's value, 1, 2), a FUNCTION of length 5.
  std::vector<ALGEB> args;
  for (long k = 2; k < LENGTH(x); k++) {
    ALGEB v = eval(S(x, k));
    if (is_kind(v, EXPSEQ)) {
      for (long m = 1; m < LENGTH(v); m++) args.push_back(S(v, m));
    } else {
      args.push_back(v);
    }
  }
  ALGEB r = Newl1(args.size() + 2, FUNCTION);
  S(r, 1) = head;
  for (size_t k = 0; k < args.size(); k++) S(r, static_cast<long>(k) + 2) = args[k];
  return r;
}

ALGEB bi_evalb(BuiltinArgs& b) {
  if (b.n != 1) wrong_count(b);
  return truth(evalbool(b.a(1)));
}

ALGEB bi_ReadLibrary(BuiltinArgs& b) {
  if (b.n != 1 && b.n != 2) wrong_count(b);
  ALGEB x = b.a(1);
  // Names, locals and parameters go through evparloc instead of eval, so a name argument supplies
  // its own text as the file name.
  x = is_kind(x, NAME) || is_kind(x, LOCAL) || is_kind(x, PARAM) ? evparloc(x) : eval(x);
  need(b, is_kind(x, NAME) || is_kind(x, TEXT));
  ALGEB y = nullptr;
  if (b.n == 2) {
    y = evparloc(b.a(2));
    need(b, is_kind(y, NAME));
  }
  ALGEB dir = NAMEVALUE(ininame[ININlibname]);
  if (dir == nullptr) dir = ininame[ININlibname];
  if (!is_kind(dir, NAME) && !is_kind(dir, TEXT)) userror("libname must be assigned a directory name");
  std::string file(toCharptr(x), static_cast<size_t>(charlen(x)));
  // A slash, "." or ".." could reach outside the library directory, so a server refuses them.
  if (optserver && (file.find('/') != std::string::npos || file == "." || file == ".."))
    userror("cannot ReadLibrary outside the library as a server");
  // An absolute path is kept only in the two-argument form; otherwise libname /lib and file sort
  // give /lib/sort, and an unassigned libname supplies its own text as the directory.
  std::string path = (b.n == 2 && !file.empty() && file[0] == '/')
                         ? file
                         : std::string(toCharptr(dir), static_cast<size_t>(charlen(dir))) + "/" + file;
  if (!Ropen(path.c_str(), UNIT_FILE)) {
    std::perror(("ReadLibrary('" + path + "')").c_str());
    userror("unable to read file to load");
  }
  if (frame_printlevel() > 5) kernel::StdoutPrintf("ReadLibrary: %s\n", file.c_str());
  ALGEB last = null;
  run_unit_statements(r_unit0, &last);
  // Returns the value of the second argument, or of the file's name when that was a name (the name
  // itself while unassigned); a text file name gives the last statement's value.
  ALGEB named = b.n == 2 ? y : (is_kind(x, NAME) ? x : nullptr);
  if (named == nullptr) return last;
  ALGEB v = name_value(named);
  return v != nullptr ? v : named;
}

ALGEB bi_assert(BuiltinArgs& b) {
  if (b.n != 1) wrong_count(b);
  if (evalbool(b.a(1))) return null;
  userror2(evparloc(b.a(1)), "assertion failed");
}

// ---- numbers 50 to 99 ------------------------------------------------------------

ALGEB bi_error(BuiltinArgs& b) {
  // A held work store is returned and output to a string is dropped before the jump. lasterror
  // keeps the lone argument, or otherwise a copy of the whole argument sequence. This built-in
  // never returns.
  if (WSHeld()) WSReturn();
  PrintToString = nullptr;
  PrintToi = 0;
  IniValue(ININlasterror) = b.n == 1 ? b.a(1) : copyalg(b.t);
  ErrorLevel = 0;
  funret = reinterpret_cast<ALGEB>(Environment->stack);
  jumpto(Error);
}

ALGEB bi_type(BuiltinArgs& b) {
  if (b.n == 1) {
    ALGEB t = type1(b.a(1));
    if (t == nullptr) wrong_type(b);
    return t;
  }
  if (b.n != 2) wrong_count(b);
  return truth(type(b.a(1), b.a(2)));
}

// ---- numbers 100 and above -----------------------------------------------------

ALGEB bi_OpenPipe(BuiltinArgs& b) {
  std::string cmd = chars_of(b, b.a(1));
  if (!Ropen(cmd.c_str(), UNIT_PIPE)) {
    std::perror("OpenPipe");
    userror("unable to open pipe");
  }
  return null;
}

ALGEB bi_exp(BuiltinArgs& b) {
  // Lists go to the matrix routines with the built-in's name; numbers at or above the bound below
  // are refused as a type error.
  if (is_kind(b.a(1), LIST)) return maexp(b.a(1), name_text(b.name));
  double x = DBL(b.a(1));
  if (x >= 709.1962086421661) wrong_type(b);
  return NewNumber(std::exp(x));
}

ALGEB bi_ln(BuiltinArgs& b) {
  if (is_kind(b.a(1), LIST)) return mlog(b.a(1), name_text(b.name));
  double x = DBL(b.a(1));
  // Written as !(x > 0) so that NaN is refused along with zero and negatives.
  if (!(x > 0)) wrong_type(b);
  return NewNumber(std::log(x));
}

ALGEB bi_StringOffset(BuiltinArgs& b) {
  ALGEB x = b.a(1);
  need(b, is_kind(x, TEXT) || is_kind(x, NAME));
  const char* p = toCharptr(x);
  ALGEB owner = FindTextHead(p);
  if (owner == nullptr) userror("cannot determine containing string");
  return Newint(static_cast<long>(TEXTCHARS(owner) - p));
}

ALGEB bi_SearchArray(BuiltinArgs& b) {
  ALGEB x = b.a(1), a = b.a(2);
  if (is_kind(a, LISTNUM)) {
    // Positions are 1-based with 0 for not found. Numeric arrays compare by exact double equality;
    // lists and sets use Equal in mode 0, where Identical uses mode 1.
    if (!numeric(x)) return MakeImm(0);
    for (long k = 0; k < LISTNUMLEN(a); k++)
      if (LISTNUMdata(a)[k] == DBL(x)) return MakeImm(k + 1);
    return MakeImm(0);
  }
  need(b, is_kind(a, LIST) || is_kind(a, SET));
  ALGEB seq = S(a, 1);
  for (long k = 1; k < LENGTH(seq); k++)
    if (Equal(S(seq, k), x, 0)) return MakeImm(k);
  return MakeImm(0);
}

ALGEB bi_Identical(BuiltinArgs& b) { return truth(Equal(b.a(1), b.a(2), 1)); }

ALGEB bi_CallSystem(BuiltinArgs& b) {
  std::string cmd = chars_of(b, b.a(1));
  // Flushing both outputs first keeps already printed text ahead of the command's output. The
  // result is system's raw wait status, so in the usual encoding an exit code of 1 gives 256.
  FlushUnit(out_unit());
  FlushUnit(stdout);
  return MakeImm(system(cmd.c_str()));
}

ALGEB bi_parse(BuiltinArgs& b) {
  ALGEB x = b.a(1);
  need(b, is_kind(x, TEXT) || is_kind(x, NAME));
  // A parsed procedure is simplified, and one whose parameter slot is ModuleNull is a module
  // definition, run at once under the name module.
  ALGEB s = PelmarParse(toCharptr(x), charlen(x));
  if (s == nullptr) userror("failed to parse anything");
  if (!is_kind(s, PROC)) return s;
  s = simplfnc(s, nullptr, nullptr);
  if (S(s, PROCparams) == ModuleNull) return evalfunc(s, null, naminstall("module"));
  return s;
}

ALGEB bi_gc(BuiltinArgs&) {
  CollectAtStatementEnd();
  return null;
}

ALGEB bi_hash(BuiltinArgs& b) { return Newint(hashalg(b.a(1))); }

ALGEB bi_HashString(BuiltinArgs& b) {
  ALGEB x = b.a(1);
  need(b, is_kind(x, TEXT) || is_kind(x, NAME));
  const char* s = toCharptr(x);
  uint32_t h = 0;
  // Bytes are sign-extended through signed char, so those above 127 add negative amounts. The sum
  // wraps modulo 2^32 and is read as a signed 32-bit value: "ab" gives 97*131+98 = 12805.
  for (long k = 0; k < charlen(x); k++) h = h * 131 + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(s[k])));
  return MakeImm(static_cast<int32_t>(h));
}

ALGEB bi_IntToAscii(BuiltinArgs& b) {
  int c = toInteger(b.a(1));
  // 0 is refused, since OneChar[0] is the empty text.
  if (c < 1 || c > 255) wrong_type(b);
  return OneChar[c];
}

ALGEB bi_AsciiToInt(BuiltinArgs& b) {
  ALGEB x = b.a(1);
  need(b, (is_kind(x, TEXT) || is_kind(x, NAME)) && charlen(x) == 1);
  return MakeImm(static_cast<unsigned char>(toCharptr(x)[0]));
}

ALGEB bi_SearchOrderedArray(BuiltinArgs& b) {
  ALGEB x = b.a(1), a = b.a(2);
  long n;
  // Kinds other than lists and numeric arrays are sized by numterms and indexed by selector, using
  // a one-entry index sequence built on the stack.
  if (is_kind(a, LIST)) n = LENGTH(S(a, 1)) - 1;
  else if (is_kind(a, LISTNUM)) n = LISTNUMLEN(a);
  else n = numterms(a);
  auto element = [&](long mid) -> ALGEB {
    if (is_kind(a, LIST)) return S(S(a, 1), mid);
    if (is_kind(a, LISTNUM)) return NewNumber(LISTNUMdata(a)[mid - 1]);
    WORD buf[3] = {EXPSEQ | 2, I(MakeImm(mid)), 0};
    return selector(a, buf, 1, nullptr);
  };
  // Finds the last position whose element is <= x, with 0 and n + 1 as virtual bounds; the
  // elements must ascend. For [1, 3, 5] and x = 4, mid 2 sets lo 2, mid 3 sets hi 3, and the
  // result is 2; an x below every element gives 0.
  long lo = 0, hi = n + 1;
  while (hi - lo > 1) {
    long mid = (lo + hi) / 2;
    if (CompareAny(LESSEQ, element(mid), x)) lo = mid;
    else hi = mid;
  }
  return MakeImm(lo);
}

ALGEB bi_getpid(BuiltinArgs&) { return MakeImm(getpid()); }

ALGEB bi_sleep(BuiltinArgs& b) {
  ALGEB x = b.a(1);
  need(b, numeric(x));
  double secs = DBL(x);
  // Values above UINT_MAX cannot be passed to sleep and are refused; after rounding, zero or
  // negative durations return at once.
  if (secs > static_cast<double>(UINT_MAX)) wrong_type(b);
  long n = rounded(x);
  if (n > 0) sleep(static_cast<unsigned>(n));
  return null;
}

std::string expanded_name(const BuiltinArgs& b, ALGEB x) {
  need(b, is_kind(x, TEXT) || is_kind(x, NAME));
  char buf[256];
  expandname(x, buf, sizeof buf);
  return buf;
}

ALGEB bi_ReadProgram(BuiltinArgs& b) {
  std::string name = expanded_name(b, b.a(1));
  // The name is only expanded, not placed in the library directory, and every statement's value is
  // discarded.
  if (!Ropen(name.c_str(), UNIT_FILE)) userrorf("unable to ReadProgram(%s)", name.c_str());
  run_unit_statements(r_unit0, nullptr);
  return null;
}

ALGEB bi_OpenReading(BuiltinArgs& b) {
  std::string name = expanded_name(b, b.a(1));
  if (!Ropen(name.c_str(), UNIT_FILE)) userrorf("unable to OpenReading(%s)", name.c_str());
  return null;
}

// Parses one statement of the current unit and runs it; "EOF" at its end.
ALGEB read_one_statement(bool offset_unit) {
  // prtflag is restored on every exit. At the unit's end the unit is popped and "EOF" is returned.
  // An offset unit is also popped after its one statement, while an ordinary unit stays open.
  ScopedValue<long> restore(prtflag);
  yyparse();
  if (IDLENGTH(parsestat, CONTROL, 2)) {
    if (offset_unit) RcloseOfs();
    else Rclose();
    return CreateString("EOF");
  }
  ALGEB v = evalstat_strict(parsestat, 2);
  if (offset_unit) RcloseOfs();
  return v;
}

ALGEB bi_ReadOffsetLine(BuiltinArgs& b) {
  std::string name = chars_of(b, b.a(1));
  // A file that cannot be opened at the offset also reads as "EOF".
  if (!RopenOfs(name.c_str(), toInteger(b.a(2)))) return CreateString("EOF");
  long unit = r_unit0;
  try {
    return read_one_statement(true);
  } catch (...) {
    // An error escaping before the pop leaves the offset unit on top; it is popped here without
    // closing the shared stream, and the error is passed on.
    if (r_unit0 == unit) RcloseOfs();
    throw;
  }
}

ALGEB bi_getenv(BuiltinArgs& b) {
  if (b.n != 1) wrong_count(b);
  const char* v = std::getenv(chars_of(b, b.a(1)).c_str());
  // An unset variable gives the empty string, the same as one set to empty.
  return CreateString(v != nullptr ? v : "");
}

ALGEB bi_InputPosition(BuiltinArgs&) {
  FILE* s = current_unit().stream;
  return NewNumber(s != nullptr ? static_cast<double>(ftello(s)) : 0.0);
}

ALGEB bi_symbol(BuiltinArgs& b) {
  ALGEB x = b.a(1);
  if (is_kind(x, NAME)) return x;
  need(b, is_kind(x, TEXT));
  // Equal texts intern to the same name; texts of MAX_NAME_LENGTH or more characters are refused.
  if (charlen(x) > MAX_NAME_LENGTH - 1) userror("string too long, cannot convert to a symbol");
  return naminstall(chars_of(b, x).c_str());
}

ALGEB bi_warning(BuiltinArgs& b) {
  std::fprintf(stderr, "WARNING: %s\n", chars_of(b, b.a(1)).c_str());
  return null;
}

ALGEB bi_setenv(BuiltinArgs& b) {
  setenv(chars_of(b, b.a(1)).c_str(), chars_of(b, b.a(2)).c_str(), 1);
  return null;
}

ALGEB bi_CreateString(BuiltinArgs& b) {
  if (b.n < 1) wrong_count(b);
  int n = toInteger(b.a(1));
  if (n < 0) wrong_type(b);
  char fill = ' ';
  if (b.n == 2) {
    ALGEB c = b.a(2);
    need(b, (is_kind(c, TEXT) || is_kind(c, NAME)) && charlen(c) == 1);
    fill = toCharptr(c)[0];
  }
  // Length 0 gives the shared empty text; otherwise the result is n copies of the fill, a blank
  // unless one is given: CreateString(3, 'x') is "xxx".
  if (n == 0) return OneChar[0];
  ALGEB t = NewText(n);
  std::memset(TEXTCHARS(t), fill, static_cast<size_t>(n));
  return t;
}

ALGEB bi_ReadLine(BuiltinArgs& b) {
  // The prompt is replaced for this call (a name is converted to text) and restored on exit; one
  // statement, not necessarily one line, is read.
  ScopedValue<ALGEB> restore(prompt);
  if (b.n == 1) {
    ALGEB p = b.a(1);
    need(b, is_kind(p, TEXT) || is_kind(p, NAME));
    prompt = is_kind(p, TEXT) ? p : CreateString(NAMECHARS(p));
  }
  return read_one_statement(false);
}

ALGEB bi_copy(BuiltinArgs& b) {
  if (b.n < 1) wrong_count(b);
  long depth = LONG_MAX;
  if (b.n == 2) {
    need(b, integer(b.a(2)));
    depth = intvalue(b.a(2));
  }
  return copy(b.a(1), depth);
}

}  // namespace

// Built-in numbers are fixed, and noeval tests for numbers of 49 or lower; a non-null third
// argument is the message refusing the built-in to a server.
void BindLanguageBuiltins(BindFn bind) {
  bind(1, bi_assigned, nullptr);
  bind(3, bi_eval, nullptr);
  bind(4, bi_iff, nullptr);
  bind(6, bi_noeval, nullptr);
  bind(7, bi_evalb, nullptr);
  bind(9, bi_ReadLibrary, nullptr);
  bind(15, bi_assert, nullptr);
  bind(51, bi_error, nullptr);
  bind(83, bi_type, nullptr);
  bind(106, bi_OpenPipe, "cannot do OpenPipe as a server");
  bind(110, bi_exp, nullptr);
  bind(111, bi_ln, nullptr);
  bind(113, bi_StringOffset, nullptr);
  bind(124, bi_SearchArray, nullptr);
  bind(125, bi_Identical, nullptr);
  bind(126, bi_CallSystem, "cannot do CallSystem as a server");
  bind(129, bi_parse, nullptr);
  bind(130, bi_gc, nullptr);
  bind(149, bi_hash, nullptr);
  bind(150, bi_HashString, nullptr);
  bind(155, bi_IntToAscii, nullptr);
  bind(157, bi_AsciiToInt, nullptr);
  bind(187, bi_SearchOrderedArray, nullptr);
  bind(188, bi_getpid, nullptr);
  bind(189, bi_sleep, nullptr);
  bind(194, bi_ReadProgram, "Cannot ReadProgram as a server");
  bind(195, bi_OpenReading, "Cannot OpenReading as a server");
  bind(196, bi_ReadOffsetLine, "cannot ReadOffsetLine as a server");
  bind(198, bi_getenv, nullptr);
  bind(207, bi_InputPosition, nullptr);
  bind(232, bi_symbol, nullptr);
  bind(233, bi_warning, nullptr);
  bind(234, bi_setenv, nullptr);
  bind(301, bi_CreateString, nullptr);
  bind(303, bi_ReadLine, nullptr);
  bind(317, bi_copy, nullptr);
}

}  // namespace interp
