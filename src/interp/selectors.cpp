// Indexing and indexed assignment, the language's hash tables, and the
// fields of a Match.
#include "selectors.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "interp/append.h"
#include "interp/conversions.h"
#include "interp/eval.h"
#include "interp/polymorph.h"
#include "interp/procs.h"
#include "interp/sets.h"
#include "interp/types.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/records.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "kernel/text.h"

namespace interp {

using namespace kernel;

// Handlers for DAYMATRIX and DNAFILE selection. While a handler is null, selecting on that type
// raises an error.
RecordSelFn DayMatrixSelHook = nullptr;
RecordSelFn DatabaseSelHook = nullptr;

namespace {

// A table gets this many buckets on its first insertion.
constexpr long kTableBuckets = 13;
// A bucket reaching this many entries makes the table rehash into more buckets.
constexpr long kBucketLimit = 40;
// Growth stops once the bucket list is longer than this.
constexpr long kMaxBucketWords = 131070;
constexpr long kIndexBuffer = 25;  // words of the callers' index buffers

inline bool is_range(ALGEB x) { return !IMMINT(x) && ID(x) == RANGE; }
inline bool is_proc(ALGEB v) { return v != nullptr && !IMMINT(v) && ID(v) == PROC; }

// A position j counted from the end when negative, for n elements.
inline long position(long j, long n) { return j < 0 ? j + n + 1 : j; }

// The bounds lo..hi of a range over n elements (immediates only); false when
// the range is empty (hi < lo), which needs no bound check.
bool range_bounds(ALGEB range, long n, long& a, long& b) {
  // Negative bounds count from the end. With n=5, the range -2..-1 gives a=4 and b=5.
  ALGEB lo = S(range, 1), hi = S(range, 2);
  if (!IMMINT(lo) || !IMMINT(hi)) userror2(range, "range selectors must be integers");
  a = position(IMMVAL(lo), n);
  b = position(IMMVAL(hi), n);
  // An empty range such as 3..2 returns before the bounds check, so its bounds may lie outside
  // 1..n.
  if (b < a) return false;
  if (a < 1 || b > n) userror("range selector out of bounds");
  return true;
}

// The elements lo..hi of an element array e[1..n]: a new LIST for a list,
// else a sequence, or its only element when it holds one.
ALGEB copy_range(ALGEB* e, long n, ALGEB range, bool as_list) {
  long a, b;
  if (!range_bounds(range, n, a, b)) return as_list ? EmptyList : null;
  ALGEB seq = Newl1(static_cast<unsigned long>(b - a + 2), EXPSEQ);
  for (long k = a; k <= b; k++) S(seq, k - a + 1) = e[k];
  if (as_list) return New2(LIST, seq);
  // A one-element range of a sequence yields the element itself, so s[2..2] equals s[2].
  if (b == a) return S(seq, 1);
  return seq;
}

ALGEB select_packed_range(ALGEB s, ALGEB range) {
  long a, b;
  // An empty range gives EmptyList, not an empty LISTNUM.
  if (!range_bounds(range, LISTNUMLEN(s), a, b)) return EmptyList;
  ALGEB r = Newl1(static_cast<unsigned long>(b - a + 2), LISTNUM);
  std::memcpy(LISTNUMdata(r), LISTNUMdata(s) + a - 1, static_cast<size_t>(b - a + 1) * sizeof(double));
  return r;
}

// ---- strings ----------------------------------------------------------------

long string_bound(ALGEB b) {
  // Takes an immediate, or a NUMBER holding an integral value within 2^63. Anything else is an
  // error.
  if (IMMINT(b)) return IMMVAL(b);
  if (ID(b) == NUMBER && NUMVAL(b) == std::rint(NUMVAL(b)) && std::fabs(NUMVAL(b)) <= 9.223372036854776e18) {
    double v = NUMVAL(b);
    // 2^63 itself has no long: it is past every string's end anyway.
    return v >= 9.2e18 ? LONG_MAX : v <= -9.2e18 ? -LONG_MAX : static_cast<long>(v);
  }
  userror("range selectors must be suitable integers");
}

// Characters of a mapped file or of the loaded database: read-only, or read
// by the database index, so never written through a string.
bool in_database_text(const char* at) {
  // A character is rejected if it lies inside any mapped text or inside the loaded database's
  // character block.
  for (ALGEB m : Mapped)
    if (m != nullptr && at >= TEXTCHARS(m) && at < TEXTCHARS(m) + TEXTLEN(m)) return true;
  ALGEB db = IniValue(ININDB);
  if (db == nullptr || IMMINT(db) || ID(db) != DNAFILE) return false;
  const DatabaseRec* rec = DB_of(db);
  return at >= rec->string && at < rec->string + rec->TotChars;
}

ALGEB select_text(ALGEB s, ALGEB x, bool last, ALGEB val) {
  long len = TEXTLEN(s);
  char* chars = TEXTCHARS(s);
  if (is_range(x)) {
    if (val != nullptr) userror("cannot assign to a range");
    long a = position(string_bound(S(x, 1)), len), b = position(string_bound(S(x, 2)), len);
    // An empty range yields OneChar[0] rather than a view.
    if (b < a) return OneChar[0];
    if (a < 1 || b > len) userror("range selector out of bounds");
    // The result is built by NewView over the string's own characters at a..b.
    return NewView(chars + a - 1, b - a + 1);
  }
  // A single-character selection must be the last index.
  if (!last || !integer(x)) userror("cannot apply selector on object");
  double k = DBL(x);
  if (std::fabs(k) > 9.2e18) userror("cannot apply selector on object");
  long j = position(static_cast<long>(k), len);
  if (j < 1 || j > len) userror("cannot apply selector on object");
  char* at = chars + j - 1;
  if (FindTextHead(at) == nullptr) userror("cannot apply selector on object");
  if (val == nullptr) return OneChar[static_cast<unsigned char>(*at)];
  if (IMMINT(val) || (ID(val) != TEXT && ID(val) != NAME) || charlen(val) != 1) userror("can only assign a character");
  // Characters in the 256-character OneChars block are refused.
  if (at >= OneChars && at < OneChars + 256) userror("cannot assign to single characters");
  if (in_database_text(at)) userror("cannot assign to database");
  *at = toCharptr(val)[0];
  TextWrites++;
  return val;
}

// ---- structures ---------------------------------------------------------------

// The value of a structure's head name (ditto, local or parameter resolved,
// a library placeholder loaded).
ALGEB head_value(ALGEB head) {
  // A local or parameter is first resolved by evparloc. Anything that is not then a name has no
  // value.
  if (IMMINT(head)) return nullptr;
  if (ID(head) == LOCAL || ID(head) == PARAM) head = evparloc(head);
  if (IMMINT(head) || ID(head) != NAME) return nullptr;
  ALGEB v = name_value(head);
  // An autoload placeholder is evaluated to load its code, and then the name is read again.
  if (is_autoload(v)) {
    eval(v);
    v = name_value(head);
  }
  return v;
}

// The class's selection method on (s, x), or (s, x, val) for an assignment;
// 0 when the class has none.
ALGEB call_select_method(ALGEB s, ALGEB x, ALGEB val, bool assigning) {
  // Returns null when PolymorphicFunction finds no select for s. Otherwise it calls the method
  // with (s, x), or (s, x, val) when assigning.
  ALGEB m = PolymorphicFunction(s, "select");
  if (m == nullptr) return nullptr;
  ALGEB args = assigning ? New4(EXPSEQ, s, x, val) : New3(EXPSEQ, s, x);
  return evalfunc(name_value(m), args, m);
}

inline ALGEB param_name(ALGEB p) { return !IMMINT(p) && ID(p) == COLON ? S(p, 1) : p; }

// The field number named by x among the procedure's parameters, or 0.
long field_number(ALGEB proc, ALGEB x, bool reading) {
  // Returns the 1-based parameter position. Names match by identity, but when reading a name with
  // the same spelling also matches. A text or a differently made name can therefore read a field
  // but not assign it.
  ALGEB params = S(proc, PROCparams);
  if (params == nullptr || IMMINT(params) || ID(params) != EXPSEQ) return 0;
  ALGEB name = ID(x) == TEXT ? toNAME(x) : x;
  for (long k = 1; k < LENGTH(params); k++) {
    ALGEB pn = param_name(S(params, k));
    if (pn == name) return k;
    if (reading && !IMMINT(pn) && ID(pn) == NAME && std::strcmp(NAMECHARS(pn), NAMECHARS(name)) == 0) return k;
  }
  return 0;
}

ALGEB field_type(ALGEB proc, long k) {
  // Gives the type after the colon of a typed parameter, or null for an untyped one.
  ALGEB p = S(S(proc, PROCparams), k);
  return !IMMINT(p) && ID(p) == COLON ? S(p, 2) : nullptr;
}

void normalize_on_assign(ALGEB s, ALGEB proc) {
  // Reruns the constructor on the current fields. It copies the result's words over s in place, so
  // existing references to s see the normalized fields. The result must be a FUNCTION of the same
  // length.
  if (!HasOption(proc, ininame[ININNormalizeOnAssign])) return;
  long n = LENGTH(s) - 2;
  ALGEB args = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long k = 1; k <= n; k++) S(args, k) = S(s, k + 1);
  ALGEB r = evalfunc(proc, args, S(s, 1));
  if (IMMINT(r) || ID(r) != FUNCTION || LENGTH(r) != LENGTH(s))
    userror("normalization after assignment to selection returns an incompatible structure");
  std::memcpy(s + 1, r + 1, static_cast<size_t>(LENGTH(s) - 1) * sizeof(WORD));
}

[[noreturn]] void no_such_field(ALGEB s, ALGEB x, ALGEB proc) {
  // The message says protected when x equals a parameter name by Equal but was not accepted as a
  // field.
  bool protected_name = false;
  if (is_proc(proc) && !IMMINT(x) && ID(x) == NAME) {
    ALGEB params = S(proc, PROCparams);
    for (long k = 1; !IMMINT(params) && ID(params) == EXPSEQ && k < LENGTH(params); k++)
      if (Equal(x, param_name(S(params, k)), 0)) protected_name = true;
  }
  std::string msg = protected_name ? "is protected and cannot be used as a selector for a "
                                   : "is not a valid field selector for a ";
  msg += NAMECHARS(S(s, 1));
  msg += " structure";
  userror2(x, msg.c_str());
}

// One step into a structure; `done` is set when an assignment was completed.
ALGEB select_structure(ALGEB s, ALGEB t, long i, ALGEB val, bool& done) {
  // Only the last index of t assigns; earlier indices descend.
  ALGEB x = S(t, i);
  bool last = i == LENGTH(t) - 1;
  bool assigning = val != nullptr && last;
  ALGEB head = S(s, 1);
  bool is_table = head == ininame[ININtable];
  if (IMMINT(x) || is_range(x)) {
    ALGEB hv = head_value(head);
    // With NoIndexing, integer and range indices go to TableSel for a table. For other structures
    // they go to the class select method, and it is an error when that method is missing.
    if (is_proc(hv) && HasOption(hv, ininame[ININNoIndexing])) {
      ALGEB r = is_table ? TableSel(s, x, assigning ? val : nullptr) : call_select_method(s, x, val, assigning);
      if (!is_table && r == nullptr) userror("indexing/selecting from a structure which has option NoIndexing");
      done = assigning;
      return r;
    }
    // Positions count the fields after the head. For T(a,b,c), n is 3, and x=-1 gives j=3, which
    // is S(s,4), that is c.
    long n = LENGTH(s) - 2;
    if (is_range(x)) {
      if (val != nullptr) userror("cannot assign to a range");
      return copy_range(reinterpret_cast<ALGEB*>(s + 1), n, x, false);
    }
    long j = position(IMMVAL(x), n);
    if (j < 1 || j > n) userror("array selector out of bounds");
    if (assigning) {
      S(s, j + 1) = val;
      done = true;
      return val;
    }
    return S(s, j + 1);
  }
  if (IMMINT(head) || ID(head) != NAME) userror2(x, "is not a valid field selector for a structure");
  // On a table every non-integer key, names included, goes to TableSel.
  if (is_table) {
    done = assigning;
    return TableSel(s, x, assigning ? val : nullptr);
  }
  ALGEB hv = head_value(head);
  if ((ID(x) == NAME || ID(x) == TEXT) && is_proc(hv)) {
    if (long k = field_number(hv, x, val == nullptr)) {
      if (LENGTH(s) - 2 < k) userror("selector out of bounds");
      if (val == nullptr) return S(s, k + 1);
      // An assignment deeper than this field recurses through selector with the remaining indices.
      // The field object is changed where it stands.
      if (!last) {
        CheckStack();
        selector(S(s, k + 1), t, i + 1, val);
      } else {
        // A typed field checks the value's type before storing it.
        ALGEB ft = field_type(hv, k);
        if (ft != nullptr && !type(val, ft)) userror("assigning an entry with incorrect type");
        S(s, k + 1) = val;
      }
      // Normalization runs after both a deep and a direct assignment to a named field.
      normalize_on_assign(s, hv);
      done = true;
      return val;
    }
  }
  // A key that is not a field falls back to the select method. If there is none, no_such_field
  // raises the error.
  ALGEB r = call_select_method(s, x, val, assigning);
  if (r == nullptr) no_such_field(s, x, hv);
  done = assigning;
  return r;
}

// ---- tables -----------------------------------------------------------------

ALGEB entry_key(ALGEB entry) {
  // A table entry is a LIST around the two-element sequence (key, holder).
  if (IMMINT(entry) || ID(entry) != LIST || LENGTH(S(entry, 1)) != 3) userror2(entry, "invalid entry in table");
  return S(S(entry, 1), 1);
}

ALGEB checked_bucket(ALGEB bucket) {
  if (bucket == nullptr || IMMINT(bucket) || ID(bucket) != SET) userror2(bucket, "invalid entry in table");
  return bucket;
}

// The hash's magnitude is taken in unsigned arithmetic, so LONG_MIN cannot overflow. For example,
// a hash of -17 with 13 buckets gives 17 % 13 = 4, which is bucket 5.
long bucket_of(ALGEB key, long nbuckets) {
  long h = hashalg(key);
  unsigned long uh = h < 0 ? 0UL - static_cast<unsigned long>(h) : static_cast<unsigned long>(h);
  return static_cast<long>(uh % static_cast<unsigned long>(nbuckets)) + 1;
}

// Bisection over the sorted entries of a bucket; returns the entry found (or
// 0) and leaves in lo the insertion point.
ALGEB find_entry(ALGEB bucket, ALGEB key, long& lo) {
  // Bisection over 1..count keeps entries up to lo below the key and those from hi on above it.
  // With three entries, lo=0 and hi=4 start the search. A missing key's new place is lo+1.
  ALGEB seq = S(checked_bucket(bucket), 1);
  lo = 0;
  long hi = LENGTH(seq);
  while (hi - lo > 1) {
    long mid = (lo + hi) / 2;
    long c = SetComp(key, entry_key(S(seq, mid)));
    if (c == 0) return S(seq, mid);
    if (c > 0) lo = mid;
    else hi = mid;
  }
  return nullptr;
}

// n fresh empty buckets.
ALGEB new_buckets(long n) {
  // Each bucket is a SET around an empty sequence.
  ALGEB buckets = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long k = 1; k <= n; k++) S(buckets, k) = New2(SET, New1(EXPSEQ));
  return buckets;
}

// Rehashes every entry into 2n + 3 buckets, each sized to its count.
void grow_table(ALGEB s) {
  // Uses two passes. The first records each entry's new bucket in order and counts each bucket, so
  // each new sequence is allocated at exact size. The second copies the entries in the same order.
  // With 13 buckets this gives 29.
  ALGEB old = S(S(s, 2), 1);
  long n = LENGTH(old) - 1;
  long m = 2 * n + 3;
  std::vector<long> target;
  std::vector<long> count(static_cast<size_t>(m) + 1, 0);
  for (long b = 1; b <= n; b++) {
    ALGEB seq = S(checked_bucket(S(old, b)), 1);
    for (long k = 1; k < LENGTH(seq); k++) {
      target.push_back(bucket_of(entry_key(S(seq, k)), m));
      count[static_cast<size_t>(target.back())]++;
    }
  }
  ALGEB fresh = Newl1(static_cast<unsigned long>(m + 1), EXPSEQ);
  for (long b = 1; b <= m; b++)
    S(fresh, b) = New2(SET, Newl1(static_cast<unsigned long>(count[static_cast<size_t>(b)] + 1), EXPSEQ));
  std::vector<long> filled(static_cast<size_t>(m) + 1, 0);
  size_t next = 0;
  for (long b = 1; b <= n; b++) {
    ALGEB seq = S(S(old, b), 1);
    for (long k = 1; k < LENGTH(seq); k++) {
      long into = target[next++];
      S(S(S(fresh, into), 1), ++filled[static_cast<size_t>(into)]) = S(seq, k);
    }
  }
  // SetNormal restores the sorted order that find_entry's bisection needs.
  for (long b = 1; b <= m; b++) SetNormal(S(fresh, b));
  S(S(s, 2), 1) = fresh;
}

// ---- the walk -------------------------------------------------------------------

// Walks the indices from t[i]; every SET that an assignment passes through is
// recorded in sets, innermost last.
ALGEB walk(ALGEB s, ALGEB t, long i, ALGEB val, std::vector<ALGEB>& sets) {
  while (i < LENGTH(t)) {
    // An index that is itself a sequence is flattened into t, which replaces t. An empty sequence
    // index can leave i past the end.
    if (!IMMINT(S(t, i)) && ID(S(t, i)) == EXPSEQ) t = FlattenExpseq(t, kIndexBuffer);
    if (i >= LENGTH(t)) break;
    ALGEB x = S(t, i);
    bool last = i == LENGTH(t) - 1;
    bool assigning = val != nullptr && last;
    if (IMMINT(s)) userror("cannot apply selector on object");
    switch (ID(s)) {
      case EXPSEQ: case LIST: case SET: {
        ALGEB seq = ID(s) == EXPSEQ ? s : S(s, 1);
        long n = LENGTH(seq) - 1;
        if (is_range(x)) {
          if (val != nullptr) userror("cannot assign to a range");
          s = copy_range(reinterpret_cast<ALGEB*>(seq), n, x, ID(s) == LIST);
          break;
        }
        if (!IMMINT(x))
          userror(ID(s) == EXPSEQ ? "selector must be a range or an integer" : "array selector must be a range or an integer");
        long j = position(IMMVAL(x), n);
        if (j < 1 || j > n) userror(ID(s) == EXPSEQ ? "selector out of bounds" : "array selector out of bounds");
        // Each SET passed during an assignment is recorded, since changing an element can break
        // its order.
        if (val != nullptr && ID(s) == SET) sets.push_back(s);
        if (assigning) {
          S(seq, j) = val;
          return val;
        }
        s = S(seq, j);
        break;
      }
      case LISTNUM: {
        if (is_range(x)) {
          if (val != nullptr) userror("cannot assign to a range");
          s = select_packed_range(s, x);
          break;
        }
        if (!IMMINT(x)) userror("array selector must be a range or an integer");
        if (!last) userror("cannot apply selector on object");
        long j = position(IMMVAL(x), LISTNUMLEN(s));
        if (j < 1 || j > LISTNUMLEN(s)) userror("array selector out of bounds");
        // Reading boxes the stored double as a new number.
        if (!assigning) return NewNumber(LISTNUMdata(s)[j - 1]);
        // A numeric value is stored in the packed array. Any other value first turns the whole
        // LISTNUM into a LIST in place.
        if (numeric(val)) {
          LISTNUMdata(s)[j - 1] = DBL(val);
          return val;
        }
        LISTNUMtoLIST(s);
        S(S(s, 1), j) = val;
        return val;
      }
      // Operator nodes index their operands directly from 1. Negative positions are not accepted.
      case CATENATE: case POWER: case PROD: case SUM: case COLON: case EQUATION: case INEQUAT: case LESSEQ:
      case LESSTHAN: case AND: case NOT: case OR: case RANGE: {
        if (!IMMINT(x)) userror("selector must be an integer");
        long j = IMMVAL(x);
        if (j < 1 || j >= LENGTH(s)) userror("selector out of bounds");
        if (assigning) {
          S(s, j) = val;
          return val;
        }
        s = S(s, j);
        break;
      }
      case FUNCTION: {
        bool done = false;
        ALGEB r = select_structure(s, t, i, val, done);
        if (done) return r;
        s = r;
        break;
      }
      case TEXT:
        s = select_text(s, x, last, val);
        // A range result of a string may be indexed further. A last index ends the walk.
        if (last) return s;
        break;
      case NAME:
        if (val != nullptr) userror("cannot modify names (only strings, lists, structures)");
        // A last integer index gives one character of the name. Otherwise the name becomes a
        // string and the same index is tried again; continue skips the increment.
        if (last && IMMINT(x)) {
          long j = IMMVAL(x);
          if (j < 1 || j > static_cast<long>(std::strlen(NAMECHARS(s)))) userror("cannot apply selector on object");
          return OneChar[static_cast<unsigned char>(NAMECHARS(s)[j - 1])];
        }
        s = CreateString(NAMECHARS(s));
        continue;
      // Match and the hooks take over the rest of t and end the walk.
      case MATCH:
        return MatchSel(s, t, i, val);
      case DAYMATRIX:
        if (DayMatrixSelHook == nullptr) userror("cannot apply selector on object");
        return DayMatrixSelHook(s, t, i, val);
      case DNAFILE:
        if (val != nullptr) userror("cannot assign to database");
        if (DatabaseSelHook == nullptr) userror("invalid selector for database");
        return DatabaseSelHook(s, t, i, val);
      default:
        userror("cannot apply selector on object");
    }
    i++;
  }
  // An assignment whose indices were all empty sequences (T[NULL] := v).
  if (val != nullptr) userror("cannot apply selector on object");
  return s;
}

}  // namespace

ALGEB TableSel(ALGEB s, ALGEB key, ALGEB val) {
  // A table is table(buckets, default, third element): LENGTH 4 with a LIST of buckets second.
  // Anything else is rejected.
  if (IMMINT(s) || ID(s) != FUNCTION || LENGTH(s) != 4 || S(s, 1) != ininame[ININtable] || S(s, 2) == nullptr ||
      IMMINT(S(s, 2)) || ID(S(s, 2)) != LIST)
    userror("The table object has not been properly defined");
  ALGEB buckets = S(S(s, 2), 1);
  long n = LENGTH(buckets) - 1;
  long lo = 0;
  ALGEB entry = nullptr;
  long b = 0;
  if (n > 0) {
    b = bucket_of(key, n);
    entry = find_entry(S(buckets, b), key, lo);
  }
  if (entry != nullptr) {
    ALGEB holder = S(S(entry, 1), 2);
    if (IMMINT(holder) || ID(holder) != LIST) userror2(holder, "invalid entry in table");
    if (val == nullptr) {
      ALGEB seq = S(holder, 1);
      // A holder's sequence of one element reads back as that element.
      return LENGTH(seq) == 2 ? S(seq, 1) : seq;
    }
    // Assignment replaces the holder's sequence in place. A non-sequence value is wrapped, so a
    // read unwraps it again.
    S(holder, 1) = !IMMINT(val) && ID(val) == EXPSEQ ? val : New2(EXPSEQ, val);
    return val;
  }
  if (val == nullptr) {
    ALGEB def = S(s, 3);
    // A missing key is passed to a default procedure if there is one, named tableDefaultProc.
    // Otherwise the default value itself is returned.
    if (ALGEB p = proc_of(def)) return evalfunc(p, New2(EXPSEQ, key), naminstall("tableDefaultProc"));
    return def;
  }
  ALGEB holder = New2(LIST, !IMMINT(val) && ID(val) == EXPSEQ ? val : New2(EXPSEQ, val));
  ALGEB fresh = New2(LIST, New3(EXPSEQ, key, holder));
  if (n == 0) {
    // The first insertion gives the table a bucket list of its own: the one it
    // was made with may be shared (the empty list constant, a literal).
    buckets = new_buckets(kTableBuckets);
    S(s, 2) = New2(LIST, buckets);
    n = kTableBuckets;
    b = bucket_of(key, n);
    lo = 0;
  }
  ALGEB bucket = S(buckets, b);
  ALGEB seq = S(bucket, 1);
  // The bucket gets a new sequence one longer than before, with the new entry at lo+1 to keep the
  // keys sorted.
  long count = LENGTH(seq) - 1;
  ALGEB grown = Newl1(static_cast<unsigned long>(count + 2), EXPSEQ);
  for (long k = 1; k <= lo; k++) S(grown, k) = S(seq, k);
  S(grown, lo + 1) = fresh;
  for (long k = lo + 1; k <= count; k++) S(grown, k + 1) = S(seq, k);
  S(bucket, 1) = grown;
  // For example, the 40th entry in one bucket rehashes 13 buckets into 29.
  if (count + 1 >= kBucketLimit && LENGTH(buckets) <= kMaxBucketWords) grow_table(s);
  return val;
}

ALGEB MatchSel(ALGEB d, ALGEB t, long i, ALGEB val) {
  // A Match field must be the last index. It is named, or numbered 1 to 7 in the order of fields.
  if (i != LENGTH(t) - 1) userror("invalid selector for Match");
  static const char* const fields[] = {"Sim", "Offset1", "Offset2", "Length1", "Length2", "PamNumber", "PamVariance"};
  ALGEB x = S(t, i);
  int f = 0;
  if (!IMMINT(x) && (ID(x) == NAME || ID(x) == TEXT)) {
    for (int k = 0; k < 7; k++)
      if (charlen(x) == static_cast<long>(std::strlen(fields[k])) &&
          std::memcmp(toCharptr(x), fields[k], std::strlen(fields[k])) == 0)
        f = k + 1;
  } else if (integer(x) && DBL(x) >= 1 && DBL(x) <= 7) {
    f = static_cast<int>(DBL(x));
  }
  if (f == 0) userror("invalid selector for Match");
  MatchRec* m = Match_of(d);
  if (val == nullptr) {
    switch (f) {
      case 1: return NewNumber(m->Sim);
      case 2: return Newint(m->Offset1);
      case 3: return Newint(m->Offset2);
      case 4: return Newint(m->Length1);
      case 5: return Newint(m->Length2);
      case 6: return NewNumber(m->PamNumber);
      default: return NewNumber(m->PamVariance);
    }
  }
  if (!numeric(val)) userror("must assign a numeric in a Match");
  double v = DBL(val);
  // Sim is stored as a double, and PamNumber and PamVariance are narrowed to float. Offsets and
  // lengths need an immediate integer, and lengths are truncated to 32 bits.
  switch (f) {
    case 1: m->Sim = v; break;
    case 6: m->PamNumber = static_cast<float>(v); break;
    case 7: m->PamVariance = static_cast<float>(v); break;
    default: {
      if (!IMMINT(val)) userror("must assign an integer in a Match");
      long iv = IMMVAL(val);
      if (f == 2) m->Offset1 = iv;
      else if (f == 3) m->Offset2 = iv;
      else if (f == 4) m->Length1 = static_cast<int32_t>(iv);
      else m->Length2 = static_cast<int32_t>(iv);
    }
  }
  return val;
}

// Converts in place. It builds a sequence of boxed numbers, frees the words past the second, and
// rewrites the header as a LIST of length 2, keeping the collector bits. Every reference to s then
// sees the LIST.
ALGEB LISTNUMtoLIST(ALGEB s) {
  long n = LISTNUMLEN(s);
  ASSERT(n >= 1);
  ALGEB seq = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long k = 0; k < n; k++) S(seq, k + 1) = NewNumber(LISTNUMdata(s)[k]);
  DropSpareRoom(s);
  if (LENGTH(s) > 2) release(s + 2, LENGTH(s) - 2);
  s[0] = (s[0] & MASKGC) | LIST | 2;
  S(s, 1) = seq;
  return s;
}

ALGEB selector(ALGEB s, ALGEB t, long i, ALGEB val) {
  std::vector<ALGEB> sets;
  ALGEB r = walk(s, t, i, val, sets);
  // Sets are renormalized innermost first, so an outer set is normalized only after the inner sets
  // it holds.
  for (auto k = sets.rbegin(); k != sets.rend(); ++k) SetNormal(*k);
  return r;
}

}  // namespace interp
