// The run-time options of `set` (built-in 128): each option's accepted
// values, where it is stored and its message for a wrong value. The options
// take effect in the modules that read them.
#include "options.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "interp/builtin_cases.h"
#include "interp/conversions.h"
#include "interp/eval.h"
#include "interp/host.h"
#include "interp/input.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/frame.h"
#include "kernel/gcstate.h"
#include "kernel/hashtab.h"
#include "kernel/printer.h"
#include "kernel/profile.h"
#include "kernel/psplot.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"

namespace interp {

using namespace kernel;

namespace {

// The collection interval that `gc = true` (or a bare `set(gc)`) restores; set_gc converts it to a
// long before storing it in incrgc.
constexpr double kDefaultIncrgc = 251252;
// Indexed by plotdevice (0 to 3). set_plotdevice reports the old setting through this table, so a
// device chosen as "pslandscape" is later returned as "landscape".
const char* const AspectModes[] = {"landscape", "portrait", "landscapeA4", "portraitA4"};

// Options read and return the shared true and false names. is_true and is_false compare by
// identity with those names, not by spelling.
inline ALGEB truth(bool b) { return b ? ininame[ININtrue] : ininame[ININfalse]; }
inline bool is_true(ALGEB v) { return v == ininame[ININtrue]; }
inline bool is_false(ALGEB v) { return v == ininame[ININfalse]; }

// Any value other than the true or false name is refused before flag is touched, so a failed set
// leaves the option unchanged. The previous value is returned as true for any nonzero flag.
ALGEB set_flag(int& flag, ALGEB v, const char* msg) {
  if (!is_true(v) && !is_false(v)) userror(msg);
  ALGEB old = truth(flag != 0);
  flag = is_true(v);
  return old;
}

// `true` stands for true_value only when true_value is 0 or more; screenwidth passes -1, so it
// refuses `true`. For echo (true_value 4, minimum 0): true gives 4, 2 gives 2, and -1 or a
// non-integer raises msg.
ALGEB set_long(long& var, ALGEB v, const char* msg, long true_value, long minimum) {
  long value;
  if (is_true(v) && true_value >= 0) value = true_value;
  else if (IMMINT(v) && IMMVAL(v) >= minimum) value = IMMVAL(v);
  else userror(msg);
  // The old value is taken before var is overwritten, so the caller receives the previous setting.
  ALGEB old = MakeImm(var);
  var = value;
  return old;
}

// A width below MIN_SCRNWIDTH is refused, and the width kept, with a message
// that names the least.
ALGEB set_screenwidth(ALGEB v) {
  // Only widths from 1 to MIN_SCRNWIDTH-1 get this message. A width of 0 or below falls through to
  // set_long, whose minimum of 1 refuses it with the general message.
  if (IMMINT(v) && IMMVAL(v) >= 1 && IMMVAL(v) < MIN_SCRNWIDTH)
    userrorf("screenwidth must be at least %ld", MIN_SCRNWIDTH);
  return set_long(scrnwidth, v, "screenwidth should be a small positive integer", -1, 1);
}

// Words between new generations for a collection interval of v words: the
// integer part of 3v / (506 - 2 gcgen), plus 1. The divisor reaches 0 at the
// last generations, so it is kept at 1 or more, and 3v may pass the range of
// a long, so the quotient is taken wider and saturated.
long generation_interval(long v) {
  // With gcgen 100 the divisor is 306; for v = 1000, 3000 / 306 truncates to 9, and adding 1 gives
  // 10.
  long divisor = std::max(506 - 2 * gcgen, 1L);
  __int128 q = static_cast<__int128>(3) * v / divisor + 1;
  return static_cast<long>(std::clamp<__int128>(q, LONG_MIN, LONG_MAX));
}

// `true` restores the default interval; any immediate integer is taken as it stands, without a
// lower bound.
ALGEB set_gc(ALGEB v) {
  long value;
  if (is_true(v)) value = static_cast<long>(kDefaultIncrgc);
  else if (IMMINT(v)) value = IMMVAL(v);
  else userror("setting of gc must be an integer");
  // nextgc moves by the change in interval, so the pending collection comes earlier or later by
  // that amount. The previous interval is returned as a number.
  double old = incrgc;
  incrgc = static_cast<double>(value);
  incrgen = generation_interval(value);
  nextgcgen = cused - 1;
  nextgc += incrgc - old;
  return NewNumber(old);
}

// Lengths are compared first, then bytes, so neither side needs a terminating NUL.
bool chars_equal(ALGEB v, const char* word) {
  if (!is_kind(v, NAME) && !is_kind(v, TEXT)) return false;
  return charlen(v) == static_cast<long>(std::strlen(word)) && std::memcmp(toCharptr(v), word, std::strlen(word)) == 0;
}

ALGEB set_plotdevice(ALGEB v) {
  struct Layout {
    const char* name;
    long device;
  };
  // Several names select the same device, and the A4 names select devices 2 and 3.
  static const Layout layouts[] = {{"pslandscape", 0}, {"landscape", 0}, {"landscapeA4", 2},
                                   {"psportrait", 1},  {"portrait", 1},  {"portraitA4", 3}};
  for (const Layout& l : layouts) {
    if (!chars_equal(v, l.name)) continue;
    // The old name is made before plotdevice changes.
    ALGEB old = naminstall(AspectModes[plotdevice]);
    plotdevice = l.device;
    return old;
  }
  // Any value matching no layout, including `true`, is refused.
  userror2(v, "setting of plotdevice must be landscape or portrait...");
}

ALGEB set_plotoutput(ALGEB v) {
  // In server mode the output cannot be redirected; nothing is changed before this check.
  if (optserver) userror("cannot redirect plot output as a server");
  // The new name is built in a buffer of plotoutput's size, so the old name can be installed as
  // the return value before plotoutput is overwritten.
  char buf[sizeof plotoutput];
  if (is_true(v)) std::strcpy(buf, "temp.ps");
  else expandname(v, buf, sizeof buf);
  ALGEB old = naminstall(plotoutput);
  std::strcpy(plotoutput, buf);
  return old;
}

ALGEB set_printlevel(ALGEB v) {
  ALGEB* frame = Environment->stack;
  ALGEB old = Newint(I(frame[ENVprintlevel]));
  // `true` sets only the frame's printlevel to 1000000. IniValue(ININprintlevel) is left as it
  // was.
  if (is_true(v)) {
    frame[ENVprintlevel] = A(1000000);
    return old;
  }
  // Only numbers in [-2^63, 2^63) are accepted; a NaN fails the comparison. The value is stored
  // both as the initial value and in the current frame.
  if (!numeric(v) || !(DBL(v) >= -9223372036854775808.0 && DBL(v) < 9223372036854775808.0))
    userror("printlevel must be a word size integer");
  IniValue(ININprintlevel) = v;
  frame[ENVprintlevel] = A(static_cast<long>(DBL(v)));
  return old;
}

ALGEB set_prompt(ALGEB v) {
  if (!is_kind(v, NAME) && !is_kind(v, TEXT)) userror("setting of prompt must be a string");
  ALGEB old = prompt;
  // A name is copied into a new string, so prompt always holds a text.
  prompt = is_kind(v, TEXT) ? v : CreateString(NAMECHARS(v));
  return old;
}

ALGEB set_server(ALGEB v) {
  // The server option can only be switched on here; `false` is refused.
  if (!is_true(v)) userror("setting of server must be true");
  ALGEB old = truth(optserver != 0);
  optserver = 1;
  return old;
}

ALGEB set_bytes_alloc(bool bare) {
  // The option can only be queried. The result is total words times word size, in bytes.
  if (!bare) userror("option BytesAlloc cannot be set, only queried");
  return NewNumber(static_cast<double>(totalmem) * static_cast<double>(sizeof(WORD)));
}

// The options the domain modules registered, in the order registered.
struct DomainOption {
  const char* name;
  OptionFn set;
};
// Domain options are tried only after every built-in name misses. A domain option spelt like a
// built-in is therefore never reached, and of two with the same name the first registered wins.
std::vector<DomainOption> domain_options;

}  // namespace

void RegisterOption(const char* name, OptionFn set) { domain_options.push_back(DomainOption{name, set}); }

// A bare name or string means name = true and counts as bare: `set(echo)` sets echo to 4, while
// `set(echo = 2)` sets it to 2.
ALGEB SetOption(ALGEB t) {
  ALGEB name = t, v = ininame[ININtrue];
  bool bare = true;
  if (is_kind(t, EQUATION)) {
    name = S(t, 1);
    v = S(t, 2);
    bare = false;
  }
  if (!is_kind(name, NAME) && !is_kind(name, TEXT)) userror("invalid arguments for set");
  // The characters are copied by their length, so a name and a string with the same spelling
  // select the same option.
  std::string opt(toCharptr(name), static_cast<size_t>(charlen(name)));
  if (opt == "batch") return set_flag(optbatch, v, "setting of batch must be boolean");
  if (opt == "echo") return set_long(echo, v, "setting of echo must be nonnegative number", 4, 0);
  if (opt == "errorexit") return set_flag(opterrorexit, v, "setting of errorexit must be boolean");
  if (opt == "gc") return set_gc(v);
  if (opt == "plotdevice") return set_plotdevice(v);
  if (opt == "plotoutput") return set_plotoutput(v);
  // printgcstatus is not an int, so its value passes through an int copy for set_flag and is
  // written back afterwards.
  if (opt == "printgc") {
    int flag = static_cast<int>(printgcstatus);
    ALGEB old = set_flag(flag, v, "setting of printgc must be boolean");
    printgcstatus = flag;
    return old;
  }
  if (opt == "printlevel") return set_printlevel(v);
  if (opt == "profile") return set_flag(printprofile, v, "setting of profile must be boolean");
  if (opt == "prompt") return set_prompt(v);
  if (opt == "quiet") return set_flag(optquiet, v, "setting of quiet must be boolean");
  if (opt == "server") return set_server(v);
  if (opt == "screenwidth") return set_screenwidth(v);
  if (opt == "BytesAlloc") return set_bytes_alloc(bare);
  for (const DomainOption& d : domain_options)
    if (opt == d.name) return d.set(v, bare);
  // Reached only when no built-in or registered option has this name.
  userror("trying to set inexistent option");
}

namespace {
ALGEB bi_set(BuiltinArgs& b) { return SetOption(b.a(1)); }
}  // namespace

void BindOptionBuiltins(BindFn bind) { bind(128, bi_set, nullptr); }

}  // namespace interp
