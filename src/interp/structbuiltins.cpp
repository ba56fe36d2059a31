// Built-in cases of structured values: thin adapters that check the
// arguments and call the routines of sets, append, the expression
// utilities, structure conversion and compression.
#include "interp/structbuiltins.h"

#include "interp/append.h"
#include "interp/compress.h"
#include "interp/exprutil.h"
#include "interp/sets.h"
#include "interp/structconv.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

// Gives the predefined names true and false, which every membership and containment test here
// returns.
inline ALGEB truth(bool b) { return b ? ininame[ININtrue] : ininame[ININfalse]; }

// The product is kept in a double so that large bounds cannot overflow an integer. It is taken
// over the upper bounds of the leading range arguments and stops at the first argument that is not
// a range with an immediate upper bound in 0 .. 2^31-1. For example, ranges 1..10 and 1..20 give
// 200 elements.
ALGEB bi_CreateArray(BuiltinArgs& b) {
  if (b.n == 0) wrong_count(b);
  // The leading ranges give the number of elements: refused at once when
  // they could never be stored, rather than after filling memory.
  double elements = 1;
  for (long i = 1; i < LENGTH(b.t); i++) {
    ALGEB r = S(b.t, i);
    if (!is_kind(r, RANGE) || !IMMINT(S(r, 2)) || IMMVAL(S(r, 2)) < 0 || IMMVAL(S(r, 2)) >= (1L << 31)) break;
    elements *= static_cast<double>(IMMVAL(S(r, 2)));
  }
  RoomFor(elements);
  return CreateArray(b.t, 1);
}

ALGEB bi_sort(BuiltinArgs& b) { return PelmarSort(b.t); }

// With one argument it gives operands 1 through numterms, which is all of them. An immediate
// integer i selects operands i..i, and a range with immediate bounds selects from its lower to its
// upper bound. Anything else is refused.
ALGEB bi_op(BuiltinArgs& b) {
  if (b.n == 1) return op(1, numterms(b.a(1)), b.a(1));
  if (b.n != 2) wrong_count(b);
  ALGEB i = b.a(1), e = b.a(2);
  if (IMMINT(i)) return op(IMMVAL(i), IMMVAL(i), e);
  if (is_kind(i, RANGE) && IMMINT(S(i, 1)) && IMMINT(S(i, 2))) return op(IMMVAL(S(i, 1)), IMMVAL(S(i, 2)), e);
  wrong_type(b);
}

// Only the first argument's kind is checked. Each further argument is appended to the result of
// the previous append, in order, so with a single argument it is returned as given.
ALGEB bi_append(BuiltinArgs& b) {
  if (b.n == 0) wrong_count(b);
  ALGEB x = b.a(1);
  if (!is_kind(x, FUNCTION) && !is_kind(x, LIST) && !is_kind(x, LISTNUM) && !is_kind(x, SET)) wrong_type(b);
  for (long k = 2; k <= b.n; k++) x = append(x, b.a(k));
  return x;
}

ALGEB bi_union(BuiltinArgs& b) { return SetUnion(b.t); }
ALGEB bi_intersect(BuiltinArgs& b) { return SetIntersect(b.t); }

ALGEB bi_length(BuiltinArgs& b) { return Newint(length(b.a(1))); }

// Membership of x in a set (by bisection), list, packed vector or structure.
ALGEB bi_member(BuiltinArgs& b) {
  ALGEB x = b.a(1), s = b.a(2);
  if (IMMINT(s)) userror("invalid argument for member");
  switch (ID(s)) {
    case FUNCTION: {
      // A structure is checked first with the universal-set test and member; if neither succeeds,
      // each of its words is compared with x by SetComp.
      if (IsUniversalSet(s) || member(s, x) != 0) return truth(true);
      for (long k = 1; k < LENGTH(s); k++)
        if (SetComp(x, S(s, k)) == 0) return truth(true);
      return truth(false);
    }
    case SET: {
      // Bisection needs the set's elements sorted in SetComp order at words 1 .. LENGTH-1. lo and
      // hi stay outside the searched range, so mid always falls strictly between them; with 3
      // elements (LENGTH 4) the first probe is word 2.
      ALGEB seq = S(s, 1);
      long lo = 0, hi = LENGTH(seq);
      while (hi - lo > 1) {
        long mid = (lo + hi) / 2;
        long c = SetComp(S(seq, mid), x);
        if (c == 0) return truth(true);
        if (c < 0) lo = mid;
        else hi = mid;
      }
      return truth(false);
    }
    case LIST: {
      ALGEB seq = S(s, 1);
      if (member(seq, x) != 0) return truth(true);
      for (long k = 1; k < LENGTH(seq); k++)
        if (SetComp(x, S(seq, k)) == 0) return truth(true);
      return truth(false);
    }
    case LISTNUM: {
      // A non-numeric x is never a member of a packed vector. A numeric one is compared as a
      // double by exact equality.
      if (!numeric(x)) return truth(false);
      double v = DBL(x);
      for (long k = 0; k < LISTNUMLEN(s); k++)
        if (LISTNUMdata(s)[k] == v) return truth(true);
      return truth(false);
    }
    default: userror("invalid argument for member");
  }
}

ALGEB bi_size(BuiltinArgs& b) { return Newint(size(b.a(1))); }
ALGEB bi_has(BuiltinArgs& b) { return truth(has(b.a(1), b.a(2))); }

// minus and subset take two sets, either of which may be the universal set.
void need_two_sets(const BuiltinArgs& b) {
  // Only arguments 1 and 2 are checked, before the set routine sees the whole argument sequence.
  for (long k = 1; k <= 2; k++)
    if (!is_kind(b.a(k), SET) && !IsUniversalSet(b.a(k))) wrong_type(b);
}

ALGEB bi_minus(BuiltinArgs& b) {
  need_two_sets(b);
  return SetMinus(b.t);
}

ALGEB bi_subset(BuiltinArgs& b) {
  need_two_sets(b);
  return SetSubset(b.t);
}

ALGEB bi_assemble(BuiltinArgs& b) { return assemble(b.a(1)); }
ALGEB bi_disassemble(BuiltinArgs& b) { return disassemble(b.a(1)); }
ALGEB bi_compress(BuiltinArgs& b) { return compress(b.a(1)); }
ALGEB bi_decompress(BuiltinArgs& b) { return decompress(b.a(1)); }

ALGEB bi_lowercase(BuiltinArgs& b) { return lowercase(b.a(1)); }
ALGEB bi_uppercase(BuiltinArgs& b) { return uppercase(b.a(1)); }

}  // namespace

void BindStructBuiltins(BindFn bind) {
  bind(58, bi_CreateArray, nullptr);
  bind(61, bi_sort, nullptr);
  bind(63, bi_op, nullptr);
  bind(71, bi_append, nullptr);
  bind(86, bi_union, nullptr);
  bind(87, bi_intersect, nullptr);
  bind(112, bi_length, nullptr);
  bind(131, bi_member, nullptr);
  bind(147, bi_size, nullptr);
  bind(153, bi_has, nullptr);
  bind(201, bi_minus, nullptr);
  bind(203, bi_subset, nullptr);
  bind(228, bi_lowercase, nullptr);
  bind(229, bi_uppercase, nullptr);
  // Numbers 230 and 231 are the assemble and disassemble built-ins named in structconv.h.
  bind(230, bi_assemble, nullptr);
  bind(231, bi_disassemble, nullptr);
  bind(243, bi_compress, nullptr);
  bind(244, bi_decompress, nullptr);
}

}  // namespace interp
