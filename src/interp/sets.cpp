// The set order and set normalisation.
#include "sets.h"

#include "interp/eval.h"
#include "kernel/errors.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

inline bool is_text_like(ALGEB x) { return !IMMINT(x) && (ID(x) == NAME || ID(x) == TEXT); }
inline bool is_list_like(ALGEB x) { return !IMMINT(x) && (ID(x) == LIST || ID(x) == LISTNUM); }

long compare_lists(ALGEB a, ALGEB b) {
  if (ID(a) == LIST && ID(b) == LIST) {
    ALGEB sa = S(a, 1), sb = S(b, 1);
    long na = LENGTH(sa) - 1, nb = LENGTH(sb) - 1;
    for (long i = 1; i <= na && i <= nb; i++) {
      long c = SetComp(S(sa, i), S(sb, i));
      if (c != 0) return c;
    }
    return na - nb;
  }
  if (ID(a) == LISTNUM && ID(b) == LISTNUM) {
    long na = LISTNUMLEN(a), nb = LISTNUMLEN(b);
    for (long i = 0; i < na && i < nb; i++) {
      double x = LISTNUMdata(a)[i], y = LISTNUMdata(b)[i];
      if (x < y) return -1;
      if (x > y) return 1;
    }
    return na - nb;
  }
  // A LIST against a LISTNUM: a non-number in the list puts the list after.
  bool a_is_list = ID(a) == LIST;
  ALGEB list = a_is_list ? a : b, packed = a_is_list ? b : a;
  ALGEB seq = S(list, 1);
  long nl = LENGTH(seq) - 1, np = LISTNUMLEN(packed);
  for (long i = 1; i <= nl && i <= np; i++) {
    ALGEB e = S(seq, i);
    if (!numeric(e)) return a_is_list ? 1 : -1;
    double x = DBL(e), y = LISTNUMdata(packed)[i - 1];
    if (x != y) {
      long c = x < y ? -1 : 1;
      return a_is_list ? c : -c;
    }
  }
  return a_is_list ? nl - np : np - nl;
}

}  // namespace

long SetComp(ALGEB a, ALGEB b) {
  if (Equal(a, b, 0)) return 0;
  bool na = numeric(a), nb = numeric(b);
  if (na && nb) return DBL(a) > DBL(b) ? 1 : -1;
  if (na) return -1;
  if (nb) return 1;
  bool ta = is_text_like(a), tb = is_text_like(b);
  if (ta && tb) return CompareAny(LESSTHAN, a, b) ? -1 : 1;
  if (ta) return -1;
  if (tb) return 1;
  bool la = is_list_like(a), lb = is_list_like(b);
  if (la && lb) return compare_lists(a, b);
  if (la) return -1;
  if (lb) return 1;
  if (ID(a) != ID(b)) return CASE_ID(a) < CASE_ID(b) ? -1 : 1;
  if (ID(a) > SET) userror("sets with other structures not implemented yet");
  CheckStack();
  long n = LENGTH(a) < LENGTH(b) ? LENGTH(a) : LENGTH(b);
  for (long i = 1; i < n; i++) {
    long c = SetComp(S(a, i), S(b, i));
    if (c != 0) return c;
  }
  if (LENGTH(a) != LENGTH(b)) return LENGTH(a) - LENGTH(b);
  notimpl("SetComp");
}

ALGEB SetNormal(ALGEB t) {
  ALGEB seq = S(t, 1);
  long n = LENGTH(seq) - 1;
  if (n < 2) return t;
  ALGEB* e = reinterpret_cast<ALGEB*>(seq);  // elements at e[1..n]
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
  for (long i = 2; i <= n; i++)
    if (!Equal(e[kept], e[i], 0)) e[++kept] = e[i];
  if (kept < n) {
    release(seq + kept + 1, n - kept);
    StoreLEN(seq, kept + 1);
  }
  return t;
}

}  // namespace interp
