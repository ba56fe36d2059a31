// Parsimony merge and cost: one pass over the sites of two nodes.
#include "algo/parsimony.h"

#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/session.h"
#include "kernel/store.h"

namespace algo {

using namespace kernel;

namespace {

long elements(ALGEB list) { return LENGTH(S(list, 1)) - 1; }

// A node Parsimonious(L, cost) as read: its head (kept for the result), the
// elements of L and the cost.
struct ParsimonyNode {
  ALGEB head, states;
  double cost;
};

bool read_node(ALGEB x, ParsimonyNode& node) {
  if (IMMINT(x) || ID(x) != FUNCTION || LENGTH(x) != 4) return false;
  if (!interp::matches_keyword(S(x, 1), "Parsimonious")) return false;
  if (!is_kind(S(x, 2), LIST) || !numeric(S(x, 3))) return false;
  node = {S(x, 1), S(S(x, 2), 1), DBL(S(x, 3))};
  return true;
}

// A site's state: an integer, or a number rounded to the nearest (halves to
// even), from 1 to m.
long site_state(ALGEB e, long m, const char* message) {
  if (!numeric(e)) userror2(e, message);
  long v = intvalue(e);
  if (v < 1 || v > m) userror2(e, message);
  return v;
}

// Entry y of row x of a table: a list row of m values or a packed row of m
// doubles. Returns the list entry, or null with *packed set to the double.
ALGEB table_entry(ALGEB table, long x, long y, long m, const char* bad_row, const char* bad_length,
                  double* packed) {
  ALGEB row = S(S(table, 1), x);
  if (!IMMINT(row) && ID(row) == LIST) {
    if (elements(row) != m) userror2(row, bad_length);
    return S(S(row, 1), y);
  }
  if (!IMMINT(row) && ID(row) == LISTNUM) {
    if (LISTNUMLEN(row) != m) userror2(row, bad_length);
    *packed = LISTNUMdata(row)[y - 1];
    return nullptr;
  }
  userror2(row, bad_row);
}

ALGEB ParsimonyMerge(ALGEB args, bool merge) {
  ParsimonyNode A, B;
  if (LENGTH(args) != 3 || !read_node(S(args, 1), A) || !read_node(S(args, 2), B))
    userror2(args, "invalid arguments");
  const long k = LENGTH(A.states) - 1;
  if (k != LENGTH(B.states) - 1) userror2(args, "lists of different lengths");
  ALGEB eE = NAMEVALUE(naminstall("Parsimony_eE"));
  if (eE == nullptr || !is_kind(eE, LIST)) userror("Parsimony_eE not assigned correctly");
  const long m = elements(eE);
  ALGEB eI = nullptr, states = nullptr;
  if (merge) {
    eI = NAMEVALUE(naminstall("Parsimony_eI"));
    if (eI == nullptr || !is_kind(eI, LIST) || elements(eI) != m) userror("Parsimony_eI not assigned correctly");
    states = Newl1(static_cast<unsigned long>(k + 1), EXPSEQ);
  }
  double sum = 0;
  for (long i = 1; i <= k; i++) {
    PollInterrupt();
    const long x = site_state(S(A.states, i), m, "invalid entry in first list");
    const long y = site_state(S(B.states, i), m, "invalid entry in second list");
    double d;
    if (ALGEB e = table_entry(eE, x, y, m, "invalid row of Parsimony_eE", "invalid row length in Parsimony_eE", &d))
      d = DBL(e);
    sum += d;
    if (merge) {
      ALGEB e = table_entry(eI, x, y, m, "invalid row of Parsimony_eI", "invalid row length in Parsimony_eI", &d);
      S(states, i) = e != nullptr ? e : NewNumber(d);
    }
  }
  ALGEB total = NewNumber(A.cost + sum + B.cost);
  if (merge) return New4(FUNCTION, A.head, New2(LIST, states), total);
  return New2(LIST, New3(EXPSEQ, total, NewNumber(sum)));
}

}  // namespace

ALGEB Parsimony_merge_e(ALGEB args) { return ParsimonyMerge(args, true); }
ALGEB Parsimony_cost_e(ALGEB args) { return ParsimonyMerge(args, false); }

}  // namespace algo
