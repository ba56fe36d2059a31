// Operands, containment, measures, sorting, arrays and case conversion.
#include "exprutil.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "interp/conversions.h"
#include "interp/eval.h"
#include "interp/procs.h"
#include "interp/selectors.h"
#include "interp/sets.h"
#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"
#include "kernel/text.h"

namespace interp {

using namespace kernel;

namespace {

// Kinds that hold no references to search or measure.
inline bool atomic_kind(WORD kind) {
  return kind == NUMBER || kind == NAME || kind == LOCAL || kind == PARAM || kind == LISTNUM;
}

// Each walk keeps its own path of the objects it is inside, so a value that contains itself is met
// again on that path.
WalkPath<ALGEB> has_path;
WalkPath<ALGEB> size_path;

// f contains x when f or any part of it is Equal to x with sequal 0, so a product b*c is found
// inside a + b*c. Atomic kinds and kinds from GARBAGE on are not entered. An object met again
// while inside itself is not searched twice, and a HASH object is searched only in the values of
// its pairs.
int has_walk(ALGEB f, ALGEB x) {
  if (f == nullptr) return 0;
  if (Equal(f, x, 0)) return 1;
  if (IMMINT(f) || atomic_kind(ID(f)) || ID(f) >= GARBAGE) return 0;
  WalkPath<ALGEB>::Step step(has_path, f);
  if (step.repeated()) return 0;  // a back-reference: its parts are being searched already
  CheckStack();
  long len = LENGTH(f);
  if (ID(f) == HASH) {
    for (long i = 2; i < len; i += 2)
      if (f[i - 1] != 0 && has_walk(S(f, i), x)) return 1;
    return 0;
  }
  for (long i = 1; i < len; i++)
    if (has_walk(S(f, i), x)) return 1;
  return 0;
}

// The size is counted in words: an object's LENGTH plus the sizes of its parts. Immediates and
// null count 0, and atomic kinds and kinds from HASHTAB on count just their own length. A call
// does not count its head. A value that contains itself is an error, since its size has no end.
long size_walk(ALGEB f) {
  if (f == nullptr || IMMINT(f)) return 0;
  long len = LENGTH(f);
  if (atomic_kind(ID(f)) || ID(f) >= HASHTAB) return len;
  WalkPath<ALGEB>::Step step(size_path, f);
  if (step.repeated()) userror("value contains itself");
  CheckStack();
  long total = len;
  if (ID(f) == HASH) {  // pairs of a raw hash and a value
    for (long i = 2; i < len; i += 2) total += size_walk(S(f, i));
    return total;
  }
  for (long i = ID(f) == FUNCTION ? 2 : 1; i < len; i++) total += size_walk(S(f, i));
  return total;
}

// Decimal digits of the integral magnitude m (a number beyond the immediates).
long digits(double m) {
  // 12345 takes the loop from 12345 through 1234.5, 123.45 and 12.345 to 1.2345, giving 5.
  long n = 1;
  for (; m >= 10; m /= 10) n++;
  return n;
}

// ---- sorting --------------------------------------------------------------------

// The linked merge sort: link[k] is the element after element k in its run, 0
// ending a run. Sorted input costs n - 1 comparisons; elements for which the
// comparison holds both ways keep their order.
template <class Cmp>
class MergeSorter {
 public:
  // Positions run from 1 so that 0 can end a chain; link holds n + 1 entries and link[0] is not
  // used.
  MergeSorter(Cmp& cmp, std::vector<long>& link) : cmp_(cmp), link_(link) {}

  // Sorts the l elements chained from p; returns the first, sets tail to the
  // last, whose link is 0.
  long sort(long p, long l, long& tail) {
    if (l == 1) {
      link_[p] = 0;
      tail = p;
      return p;
    }
    if (l == 2) {
      long q = link_[p];
      // cmp_(p, q) means p may come first. When it fails, the pair is relinked as q then p.
      if (cmp_(p, q)) {
        link_[q] = 0;
        tail = q;
        return p;
      }
      link_[q] = p;
      link_[p] = 0;
      tail = p;
      return q;
    }
    long half = l / 2;
    // The head of the second half is found before the first half is sorted, since sorting that
    // half ends its run with a 0 link and cuts the chain.
    long second = p;
    for (long k = 0; k < half; k++) second = link_[second];
    long tail1, tail2;
    long h1 = sort(p, half, tail1);
    long h2 = sort(second, l - half, tail2);
    // When the first run's last element may precede the second run's head, the runs are joined
    // without merging, at the cost of one comparison. In sorted input every merge is like this,
    // which gives the n - 1 comparisons.
    if (cmp_(tail1, h2)) {
      link_[tail1] = h2;
      tail = tail2;
      return h1;
    }
    long head = 0, last = 0;
    // take appends the element from to the output chain and moves that run on to its next element.
    auto take = [&](long& from) {
      if (last == 0) head = from;
      else link_[last] = from;
      last = from;
      from = link_[from];
    };
    while (h1 != 0 && h2 != 0) take(cmp_(h1, h2) ? h1 : h2);
    // One run is used up; the other is linked on whole, and its tail is the tail of the result.
    link_[last] = h1 != 0 ? h1 : h2;
    tail = h1 != 0 ? tail1 : tail2;
    return head;
  }

 private:
  Cmp& cmp_;
  std::vector<long>& link_;
};

// The elements e[1..n] in the order of cmp(i, j) on their positions.
template <class Cmp>
ALGEB merge_sorted(ALGEB seq, long n, Cmp cmp) {
  // n must be at least 1, and PelmarSort calls this only for n of 2 or more. The chain starts as
  // 1, 2, ..., n in input order, and the sorted chain is read into a new sequence.
  std::vector<long> link(static_cast<size_t>(n) + 1);
  for (long k = 1; k <= n; k++) link[k] = k < n ? k + 1 : 0;
  MergeSorter<Cmp> sorter(cmp, link);
  long tail;
  long p = sorter.sort(1, n, tail);
  ALGEB out = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long k = 1; k <= n; k++, p = link[p]) S(out, k) = S(seq, p);
  return out;
}

// A stable sort over keys extracted once: the same list as the merge sort
// with a less-or-equal comparison on those keys.
template <class Key, class Extract>
ALGEB key_sorted(ALGEB seq, long n, Extract key) {
  // Each key is taken once per element, and the pairs are stable-sorted by key with <, so elements
  // with equal keys keep their input order; numbers 3, 1, 2 come out as 1, 2, 3.
  std::vector<std::pair<Key, ALGEB>> items(static_cast<size_t>(n));
  for (long k = 1; k <= n; k++) items[k - 1] = {key(S(seq, k)), S(seq, k)};
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ALGEB out = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long k = 1; k <= n; k++) S(out, k) = items[k - 1].second;
  return out;
}

// A user's ordering o(a, b): the call is built, evaluated and given back at
// once, so a long sort does not fill the store with call objects.
bool ordered_by(ALGEB o, ALGEB a, ALGEB b) {
  // The four words of the call o(a, b) are released once its value is known. The value must be
  // exactly the true or false name.
  ALGEB call = New4(FUNCTION, o, a, b);
  ALGEB r = eval(call);
  release(call, 4);
  if (r == ininame[ININtrue]) return true;
  if (r != ininame[ININfalse]) userror("sort: 2nd argument must be a boolean valued function");
  return false;
}

long parameter_count(ALGEB proc) {
  // A parameter slot that is no sequence counts as no parameters.
  ALGEB params = S(proc, PROCparams);
  return is_kind(params, EXPSEQ) ? LENGTH(params) - 1 : 0;
}

ALGEB sorted_packed(ALGEB v) {
  // The copy leaves the argument's own vector unsorted; the doubles are sorted ascending with <.
  ALGEB r = copyalg(v);
  std::stable_sort(LISTNUMdata(r), LISTNUMdata(r) + LISTNUMLEN(r));
  return r;
}

ALGEB convert_case(ALGEB f, int (*convert)(int)) {
  // Each byte goes to convert as unsigned char, since the C character functions take only values
  // of unsigned char or EOF, and a byte above 127 would otherwise arrive negative. The result is
  // always a new TEXT of length(f) characters, even for a name.
  const char* chars = toCharptr(f);
  long n = length(f);
  ALGEB r = NewText(n);
  char* out = TEXTCHARS(r);
  for (long k = 0; k < n; k++) out[k] = static_cast<char>(convert(static_cast<unsigned char>(chars[k])));
  return r;
}

}  // namespace

// ---- operands ------------------------------------------------------------------

long numterms(ALGEB f) {
  // The operand count: a call or table reference counts the slots after its head, so f(a, b) gives
  // 2. A list or set counts the elements of its sequence and a procedure always counts 5. Objects
  // with nothing inside count 0, and any other kind below GARBAGE counts its slots.
  if (IMMINT(f)) return 1;
  switch (ID(f)) {
    case NUMBER: case NAME: case TEXT: return 1;
    case FUNCTION: case TABLEREF: return LENGTH(f) - 2;
    case LIST: case SET: return LENGTH(S(f, 1)) - 1;
    case PROC: return 5;
    case LISTNUM: return LISTNUMLEN(f);
    case DNAFILE: case DAYMATRIX: case MATCH: case COMPRESSED: return 0;
    default:
      if (ID(f) < GARBAGE) return LENGTH(f) - 1;
      userror("default in numterms");
  }
}

ALGEB op1(long i, ALGEB f) {
  // Numbers are their own operand at every position, and position 0 is slot 1, the head of a call
  // or the table of a reference. A name gives its value, or itself when unassigned. Positions of a
  // call or table reference are shifted by one past the head, and a list or set reads its
  // sequence. Other kinds read slot i directly, a missing slot giving null and a one-element
  // sequence being unwrapped.
  if (numeric(f)) return f;
  if (i == 0) return S(f, 1);
  switch (ID(f)) {
    case NAME: return NAMEVALUE(f) != nullptr ? NAMEVALUE(f) : f;
    case TABLEREF: case FUNCTION: return S(f, i + 1);
    case LIST: case SET: return S(S(f, 1), i);
    case LISTNUM: return NewNumber(LISTNUMdata(f)[i - 1]);
    case TEXT: return f;
    case LOCAL: case PARAM:  // positions, but for the enclosing PROC of a 3-word LOCAL
      return ID(f) == LOCAL && i == 2 ? S(f, 2) : Newint(f[i]);
    default: break;
  }
  if (addition(f) || multiplication(f)) return S(f, i);
  if (ID(f) >= GARBAGE) userror("default in op1");
  ALGEB w = S(f, i);
  if (w == nullptr) return null;  // an absent slot, such as a procedure's missing options
  if (IDLENGTH(w, EXPSEQ, 2)) return S(w, 1);
  return w;
}

ALGEB op(long lo, long hi, ALGEB f) {
  // An empty range such as 3..2 gives null before any check. Position 0 is allowed only for calls
  // and table references, and hi may not pass numterms. The full range of a call copies its
  // arguments, and that of a list or set is its own sequence. op(2..3, f(a, b, c)) builds the new
  // sequence b, c.
  if (hi < lo) return null;
  bool headed = is_kind(f, FUNCTION) || is_kind(f, TABLEREF);
  long n = numterms(f);
  if ((lo == 0 && !headed) || lo < 0 || hi > n) userror("improper op or subscript selector");
  if (lo == hi) return op1(lo, f);
  if (lo == 1 && hi == n) {
    if (is_kind(f, FUNCTION)) return ExpseqFromFun(f);
    if (is_kind(f, LIST) || is_kind(f, SET)) return S(f, 1);
  }
  ALGEB r = Newl1(static_cast<unsigned long>(hi - lo + 2), EXPSEQ);
  for (long k = lo; k <= hi; k++) S(r, k - lo + 1) = op1(k, f);
  return r;
}

ALGEB ExpseqFromFun(ALGEB f) {
  long n = LENGTH(f) - 2;
  ALGEB r = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  // Argument slots are copied word for word past the header and head, so f(a, b) gives the
  // sequence a, b.
  std::memcpy(r + 1, f + 2, static_cast<size_t>(n) * sizeof(WORD));
  return r;
}

bool addition(ALGEB f) { return is_kind(f, SUM) && LENGTH(f) > 2; }
bool multiplication(ALGEB f) { return is_kind(f, PROD) && LENGTH(f) > 2; }
// Anything that is not a sum or product with at least two slots is its own single term or factor,
// whatever i is.
ALGEB mterm(long i, ALGEB f) { return addition(f) ? S(f, i) : f; }
ALGEB fact(long i, ALGEB f) { return multiplication(f) ? S(f, i) : f; }

// ---- searches ------------------------------------------------------------------

long member(ALGEB s, ALGEB x) {
  // Elements are matched by identity, not Equal. For a call the result is the slot index, counting
  // the head, so b in f(a, b) is found at 3. A sequence gives its 1-based position, anything else
  // gives 1 only when it is x itself, and 0 means not found.
  if (s == nullptr || IMMINT(s)) return s == x ? 1 : 0;
  if (ID(s) == FUNCTION) {
    for (long k = 2; k < LENGTH(s); k++)
      if (S(s, k) == x) return k;
    return 0;
  }
  if (ID(s) == EXPSEQ) {
    for (long k = 1; k < LENGTH(s); k++)
      if (S(s, k) == x) return k;
    return 0;
  }
  return s == x ? 1 : 0;
}

int has(ALGEB f, ALGEB x) { return has_walk(f, x); }

int hasid(ALGEB f, WORD kind) {
  // Whether f or any object inside it has the given kind. Table slots may be empty and HASH pairs
  // with a zero hash word are unused, so both are skipped, and kinds from GARBAGE on are not
  // entered.
  if (f == nullptr) return 0;
  if (ID(f) == kind) return 1;
  if (IMMINT(f) || atomic_kind(ID(f))) return 0;
  switch (ID(f)) {
    case HASHTAB:
      for (long i = 1; i < LENGTH(f); i++)
        if (S(f, i) != nullptr && hasid(S(f, i), kind)) return 1;
      return 0;
    case HASH:
      for (long i = 2; i < LENGTH(f); i += 2)
        if (f[i - 1] != 0 && hasid(S(f, i), kind)) return 1;
      return 0;
    default:
      if (ID(f) >= GARBAGE) return 0;  // texts, databases, matrices, matches: nothing inside
      CheckStack();
      for (long i = 1; i < LENGTH(f); i++)
        if (hasid(S(f, i), kind)) return 1;
      return 0;
  }
}

// ---- measures ------------------------------------------------------------------

long length(ALGEB f) {
  // An immediate counts the digits of its magnitude without the sign, so -120 has length 3; the
  // magnitude is formed in unsigned arithmetic, so the most negative value does not overflow. A
  // NUMBER must be a finite whole number, 1e20 giving 21. A MATCH is fixed at 7, and other kinds
  // fall back to numterms.
  if (IMMINT(f)) {
    long v = IMMVAL(f);
    unsigned long m = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    long n = 1;
    for (; m >= 10; m /= 10) n++;
    return n;
  }
  switch (ID(f)) {
    case TEXT: return TEXTLEN(f);
    case NAME: return static_cast<long>(std::strlen(NAMECHARS(f)));
    case MATCH: return 7;
    case NUMBER: {
      double v = NUMVAL(f);
      if (!std::isfinite(v) || v != std::rint(v)) userror("can only compute length of integers");
      return digits(std::fabs(v));
    }
    default: return numterms(f);
  }
}

long size(ALGEB f) { return size_walk(f); }

// ---- construction --------------------------------------------------------------

ALGEB PelmarSort(ALGEB g) {
  // g holds the list and, optionally, an ordering. An ordering procedure with one parameter sends
  // the call, with a copy of g, to the system function sort_1arg. A packed vector without an
  // ordering is sorted as numbers and stays packed. Any other ordering is called through the merge
  // sort. Without one, all numbers sort by value, all names and texts by their bytes, and other
  // mixes by SetComp.
  long nargs = LENGTH(g) - 1;
  ALGEB list = nargs >= 1 ? S(g, 1) : nullptr;
  ALGEB o = nargs >= 2 ? S(g, 2) : nullptr;
  if (o != nullptr) {
    ALGEB p = proc_of(o);
    if (p != nullptr && parameter_count(p) == 1) return evalsysf("sort_1arg", copyalg(g));
  }
  if (list == nullptr || IMMINT(list)) userror("invalid arguments to sort");
  bool packed = ID(list) == LISTNUM;
  if (packed && o == nullptr) return sorted_packed(list);
  // An ordering turns a packed vector into a list in place; every reference
  // to it then sees a list. An empty one simply sorts as the empty list.
  if (packed && LISTNUMLEN(list) > 0) {
    LISTNUMtoLIST(list);
    packed = false;
  }
  if ((!packed && ID(list) != LIST) || nargs > 2) userror("invalid arguments to sort");
  ALGEB seq = packed ? null : S(list, 1);
  long n = LENGTH(seq) - 1;
  // Fewer than two elements are already in order, and a new LIST over the same sequence is
  // returned.
  if (n < 2) return New2(LIST, seq);
  if (o != nullptr) {
    if (proc_of(o) == nullptr) userror("sort: 2nd argument must be a boolean valued function");
    return New2(LIST, merge_sorted(seq, n, [&](long a, long b) { return ordered_by(o, S(seq, a), S(seq, b)); }));
  }
  bool numbers = true, texts = true;
  // The scan stops once neither kind can still hold.
  for (long k = 1; k <= n && (numbers || texts); k++) {
    ALGEB e = S(seq, k);
    numbers = numbers && numeric(e);
    texts = texts && (is_kind(e, NAME) || is_kind(e, TEXT));
  }
  if (numbers) return New2(LIST, key_sorted<double>(seq, n, [](ALGEB e) { return DBL(e); }));
  if (texts)
    return New2(LIST, key_sorted<std::string_view>(seq, n, [](ALGEB e) {
                  return std::string_view(toCharptr(e), static_cast<size_t>(charlen(e)));
                }));
  return New2(LIST, merge_sorted(seq, n, [&](long a, long b) { return SetComp(S(seq, b), S(seq, a)) > 0; }));
}

ALGEB CreateArray(ALGEB t, long i) {
  // t holds ranges from position i on, each 1..n with n an immediate from 0 up to below 2^31, and
  // possibly a final initial value. The last range, or one followed by a numeric initial value,
  // gives a packed vector of n doubles, filled with that value when given. Before any other range,
  // a list of n entries is built. CreateArray(1..2, 1..3, 0) gives a list of two packed vectors of
  // three zeros.
  CheckStack();
  long nargs = LENGTH(t) - 1;
  ALGEB r = i <= nargs ? S(t, i) : nullptr;
  if (!is_kind(r, RANGE) || !Eq(S(r, 1), 1) || !IMMINT(S(r, 2)) || IMMVAL(S(r, 2)) < 0 ||
      IMMVAL(S(r, 2)) >= (1L << 31))
    userror("invalid range argument for CreateArray");
  long n = IMMVAL(S(r, 2));
  // A range 1..0 gives the empty list, even where a packed vector would be built.
  if (n == 0) return EmptyList;
  if (i == nargs || (i + 1 == nargs && numeric(S(t, nargs)))) {
    ALGEB v = Newl1(static_cast<unsigned long>(n + 1), LISTNUM);
    if (i < nargs) std::fill(LISTNUMdata(v), LISTNUMdata(v) + n, DBL(S(t, nargs)));
    return v;
  }
  ALGEB seq = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  // A non-numeric initial value after the last range fills every entry with the same object;
  // otherwise each entry is its own new array for the next range.
  ALGEB initial = i + 1 == nargs && !is_kind(S(t, nargs), RANGE) ? S(t, nargs) : nullptr;
  for (long k = 1; k <= n; k++) S(seq, k) = initial != nullptr ? initial : CreateArray(t, i + 1);
  return New2(LIST, seq);
}

ALGEB uppercase(ALGEB f) { return convert_case(f, [](int c) { return std::toupper(c); }); }
ALGEB lowercase(ALGEB f) { return convert_case(f, [](int c) { return std::tolower(c); }); }

}  // namespace interp
