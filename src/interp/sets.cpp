// The set order, set normalisation, and union, intersection, difference and
// the subset test.
#include "sets.h"

#include <utility>
#include <vector>

#include "interp/append.h"
#include "interp/eval.h"
#include "interp/exprutil.h"
#include "interp/polymorph.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

// Kinds whose slots are all references and whose equality is slot by slot:
// two of them are ordered by walking their slots, which decides equality on
// the way. LOCAL and PARAM hold plain integers, a LISTNUM doubles.
inline bool walks_slots(WORD kind) {
  // Relies on the numbering of kinds: every kind from TABLEREF to SET walks its slots, except the
  // three whose slots are not references.
  return kind >= TABLEREF && kind <= SET && kind != LOCAL && kind != PARAM && kind != LISTNUM;
}

using ObjectPair = std::pair<const void*, const void*>;
// The pairs of objects under comparison at the moment, so that reaching the same pair again from
// inside itself is seen as a cycle.
WalkPath<ObjectPair, ObjectPairHash> compare_path;

// Two objects of the same slot-walking kind, word by word from word 1, then
// the shorter first. A structure whose fields differ may still be equal by
// its class's equality method, as Equal would find.
long compare_slots(ALGEB a, ALGEB b) {
  // The Step holds the pair on the path for this call's scope; repeated() means the pair is
  // already being compared further up.
  WalkPath<ObjectPair, ObjectPairHash>::Step step(compare_path, {a, b});
  if (step.repeated()) userror("value contains itself");
  CheckStack();
  long la = LENGTH(a), lb = LENGTH(b);
  long n = la < lb ? la : lb;
  long c = 0;
  // Slots start at 1 because word 0 is the header, and the loop stops at the first unequal slot.
  // If every shared slot is equal, la - lb puts the shorter object first.
  for (long i = 1; i < n && c == 0; i++) c = SetComp(S(a, i), S(b, i));
  if (c == 0) c = la - lb;
  // For a FUNCTION, a nonzero order gives way to 0 when the class's equality method answers true,
  // so that 0 stays exactly the case Equal finds.
  if (c != 0 && ID(a) == FUNCTION && BinaryPolymorphic(tyname[ININequal], a, b) == ininame[ININtrue]) return 0;
  return c;
}

// A LISTNUM against a LISTNUM, or a LIST against a LISTNUM.
long compare_packed(ALGEB a, ALGEB b) {
  if (ID(a) == LISTNUM && ID(b) == LISTNUM) {
    long na = LISTNUMLEN(a), nb = LISTNUMLEN(b);
    for (long i = 0; i < na && i < nb; i++) {
      double x = LISTNUMdata(a)[i], y = LISTNUMdata(b)[i];
      if (x < y) return -1;
      if (x > y) return 1;
    }
    return na - nb;
  }
  // A non-number in the list puts the list after.
  bool a_is_list = ID(a) == LIST;
  ALGEB list = a_is_list ? a : b, packed = a_is_list ? b : a;
  ALGEB seq = S(list, 1);
  long nl = LENGTH(seq) - 1, np = LISTNUMLEN(packed);
  for (long i = 1; i <= nl && i <= np; i++) {
    ALGEB e = S(seq, i);
    // The sign is flipped according to which side holds the list. A list with a non-number always
    // sorts after the packed vector.
    if (!numeric(e)) return a_is_list ? 1 : -1;
    double x = DBL(e), y = LISTNUMdata(packed)[i - 1];
    if (x != y) {
      long c = x < y ? -1 : 1;
      return a_is_list ? c : -c;
    }
  }
  // With an equal prefix the shorter side comes first, whichever argument it is.
  return a_is_list ? nl - np : np - nl;
}

// LOCAL and PARAM words are positions, compared as integers.
long compare_raw_words(ALGEB a, ALGEB b) {
  long la = LENGTH(a), lb = LENGTH(b);
  for (long i = 1; i < la && i < lb; i++)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return la - lb;
}

ALGEB seq_of(const std::vector<ALGEB>& elements) {
  ALGEB seq = Newl1(elements.size() + 1, EXPSEQ);
  for (size_t k = 0; k < elements.size(); k++) S(seq, static_cast<long>(k) + 1) = elements[k];
  return seq;
}

// The intersection of two sets, either of which may be the universal set.
ALGEB intersect2(ALGEB a, ALGEB b) {
  // The universal set is the identity of intersection, so the other argument is returned as it is.
  if (IsUniversalSet(a)) return b;
  if (IsUniversalSet(b)) return a;
  ALGEB sa = S(a, 1), sb = S(b, 1);
  long na = LENGTH(sa) - 1, nb = LENGTH(sb) - 1;
  std::vector<ALGEB> common;
  // A merge over two ascending sequences that steps past the smaller side. For example, {1,3,5}
  // and {3,4,5} keep 3 and 5. The result is already ordered and free of duplicates, so SetNormal
  // is not needed.
  for (long ia = 1, ib = 1; ia <= na && ib <= nb;) {
    long c = SetComp(S(sa, ia), S(sb, ib));
    if (c < 0) {
      ia++;
    } else if (c > 0) {
      ib++;
    } else {
      common.push_back(S(sa, ia));
      ia++;
      ib++;
    }
  }
  return common.empty() ? EmptySet : New2(SET, seq_of(common));
}

}  // namespace

bool IsUniversalSet(ALGEB x) { return IDLENGTH(x, FUNCTION, 2) && S(x, 1) == ininame[ININintersect]; }

long SetComp(ALGEB a, ALGEB b) {
  // Identical pointers are equal, and a null sorts before anything else.
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  // The classes come in this order: numbers by value, then strings, then vectors, then other kinds
  // by CASE_ID, and last raw words.
  bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    double x = DBL(a), y = DBL(b);
    return x == y ? 0 : x > y ? 1 : -1;
  }
  if (!na && !nb && ID(a) == ID(b) && walks_slots(ID(a))) return compare_slots(a, b);
  // Equal is tested before the class rules so that 0 is returned exactly when the two are Equal.
  if (Equal(a, b, 0)) return 0;
  if (na) return -1;
  if (nb) return 1;
  bool ta = is_string(a), tb = is_string(b);
  if (ta && tb) return CompareAny(LESSTHAN, a, b) ? -1 : 1;
  if (ta) return -1;
  if (tb) return 1;
  bool la = is_vector(a), lb = is_vector(b);
  if (la && lb) return compare_packed(a, b);
  if (la) return -1;
  if (lb) return 1;
  if (ID(a) != ID(b)) return CASE_ID(a) < CASE_ID(b) ? -1 : 1;
  if (ID(a) > SET) userror("sets with other structures not implemented yet");
  return compare_raw_words(a, b);
}

ALGEB SetNormal(ALGEB t) {
  ALGEB seq = S(t, 1);
  long n = LENGTH(seq) - 1;
  if (n < 2) return t;
  ALGEB* e = reinterpret_cast<ALGEB*>(seq);  // elements at e[1..n]
  // Shell sort in ascending order. The gap shrinks by g -> (5g-1)/11 and becomes 1 once below 5.
  // For n = 20 the gaps are 9, 4, then 1. Each element x slides to the right past the entries
  // smaller than it.
  for (long g = n;;) {
    g = g < 5 ? 1 : (5 * g - 1) / 11;
    for (long i = n - g; i >= 1; i--) {
      ALGEB x = e[i];
      long j = i;
      for (; j + g <= n && SetComp(x, e[j + g]) > 0; j += g) e[j] = e[j + g];
      e[j] = x;
    }
    if (g == 1) break;
  }
  long kept = 1;
  // Sorting puts equal elements next to each other, so one pass keeps the first of each run. kept
  // is the index of the last distinct element.
  for (long i = 2; i <= n; i++)
    if (SetComp(e[kept], e[i]) != 0) e[++kept] = e[i];
  // The sequence shrinks in place: its spare room is dropped, the surplus slots are released, and
  // the length is stored with the header word counted.
  if (kept < n) {
    DropSpareRoom(seq);
    release(seq + kept + 1, n - kept);
    StoreLEN(seq, kept + 1);
  }
  return t;
}

ALGEB SetUnion(ALGEB t) {
  long n = LENGTH(t) - 1;
  if (n == 0) return EmptySet;
  if (n == 1) return S(t, 1);
  long total = 0;
  for (long k = 1; k <= n; k++) {
    ALGEB x = S(t, k);
    // A universal argument absorbs the whole union.
    if (IsUniversalSet(x)) return x;
    // Any non-set argument switches to calling the polymorphic union pairwise from the left. A
    // null result is an error.
    if (!is_kind(x, SET)) {
      ALGEB union_name = naminstall("union");
      ALGEB r = S(t, 1);
      for (long j = 2; j <= n; j++) {
        r = BinaryPolymorphic(union_name, r, S(t, j));
        if (r == nullptr) userror("invalid arguments in union");
      }
      return r;
    }
    total += LENGTH(S(x, 1)) - 1;
  }
  if (total == 0) return EmptySet;
  ALGEB seq = Newl1(static_cast<unsigned long>(total + 1), EXPSEQ);
  long at = 1;
  for (long k = 1; k <= n; k++) {
    ALGEB elements = S(S(t, k), 1);
    for (long j = 1; j < LENGTH(elements); j++) S(seq, at++) = S(elements, j);
  }
  // The elements are concatenated with their duplicates, then normalised. For example, {1,2} and
  // {2,3} give 1,2,2,3, which becomes {1,2,3}.
  return SetNormal(New2(SET, seq));
}

ALGEB SetIntersect(ALGEB t) {
  long n = LENGTH(t) - 1;
  // With no arguments the result is the universal set intersect().
  if (n == 0) return New2(FUNCTION, ininame[ININintersect]);
  if (n == 1) return S(t, 1);
  bool all_sets = true;
  for (long k = 1; k <= n; k++) all_sets = all_sets && (is_kind(S(t, k), SET) || IsUniversalSet(S(t, k)));
  ALGEB r = S(t, 1);
  if (all_sets) {
    for (long k = 2; k <= n; k++) r = intersect2(r, S(t, k));
    return r;
  }
  for (long k = 2; k <= n; k++) {
    r = BinaryPolymorphic(ininame[ININintersect], r, S(t, k));
    if (r == nullptr) userror("invalid arguments in intersect");
  }
  return r;
}

ALGEB SetMinus(ALGEB t) {
  if (LENGTH(t) != 3) userror("minus uses two arguments");
  ALGEB a = S(t, 1), b = S(t, 2);
  // If either set is empty, a is returned: a minus {} is a, and {} minus b is {}.
  if ((is_kind(a, SET) && ISNULL(S(a, 1))) || (is_kind(b, SET) && ISNULL(S(b, 1)))) return a;
  if (IsUniversalSet(b)) return EmptySet;
  if (IsUniversalSet(a)) userror("cannot represent set difference");
  ALGEB sa = S(a, 1), sb = S(b, 1);
  long na = LENGTH(sa) - 1, nb = LENGTH(sb) - 1;
  std::vector<ALGEB> kept;
  for (long ia = 1, ib = 1; ia <= na;) {
    // Once b is used up, c = -1 keeps the rest of a. For example, {1,2,4} minus {2,3}: 1 is kept,
    // 2 is dropped, 3 is skipped, and 4 is kept.
    long c = ib > nb ? -1 : SetComp(S(sa, ia), S(sb, ib));
    if (c < 0) {
      kept.push_back(S(sa, ia++));
    } else if (c == 0) {
      ia++;
      ib++;
    } else {
      ib++;
    }
  }
  return kept.empty() ? EmptySet : New2(SET, seq_of(kept));
}

ALGEB SetSubset(ALGEB t) {
  if (LENGTH(t) != 3) userror("invalid number of arguments");
  ALGEB a = S(t, 1), b = S(t, 2);
  ALGEB yes = ininame[ININtrue], no = ininame[ININfalse];
  if (IsUniversalSet(b)) return yes;
  if (IsUniversalSet(a)) return no;
  ALGEB sa = S(a, 1), sb = S(b, 1);
  long na = LENGTH(sa) - 1, nb = LENGTH(sb) - 1;
  if (na == 0) return yes;
  if (nb == 0) return no;
  long ia = 1;
  // Each element of a must be matched before b passes it: c < 0 means it can no longer appear. For
  // example, {2,4} against {1,2,3,4} matches 2 and 4, so ia = 3 > 2 and the answer is true.
  for (long ib = 1; ia <= na && ib <= nb; ib++) {
    long c = SetComp(S(sa, ia), S(sb, ib));
    if (c < 0) return no;
    if (c == 0) ia++;
  }
  return ia > na ? yes : no;
}

}  // namespace interp
