// Breakpoint-removing reversals of a gene order, and reversing a stretch.
#include "algo/synteny.h"

#include <cmath>
#include <cstdlib>

#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/store.h"

namespace algo {

using namespace kernel;

namespace {

bool adjacent(int a, int b) { return std::abs(a - b) == 1; }

long entries(ALGEB v) { return ID(v) == LIST ? LENGTH(S(v, 1)) - 1 : LISTNUMLEN(v); }

[[noreturn]] void invalid_index(ALGEB entry) { userror2(entry, "invalid index in permutation"); }

// The value of entry x (1-based) of the permutation: a list entry as an
// integer or a number rounded to the nearest (halves to even), a packed
// entry truncated towards zero. Each must lie in 1..n and appear once.
std::vector<int> read_permutation(ALGEB perm) {
  const long n = entries(perm);
  std::vector<int> P(static_cast<size_t>(n) + 1, 0);
  std::vector<char> seen(static_cast<size_t>(n) + 1, 0);
  for (long x = 1; x <= n; x++) {
    double v;
    ALGEB entry = nullptr;  // a packed entry is made a number only to be reported
    if (ID(perm) == LIST) {
      entry = S(S(perm, 1), x);
      if (IMMINT(entry))
        v = static_cast<double>(IMMVAL(entry));
      else if (ID(entry) == NUMBER)
        v = std::nearbyint(NUMVAL(entry));
      else
        invalid_index(entry);
    } else {
      v = std::trunc(LISTNUMdata(perm)[x - 1]);
    }
    const bool in_range = v >= 1 && v <= static_cast<double>(n);
    if (!in_range || seen[static_cast<int>(v)]) {
      if (entry == nullptr) {
        double d = LISTNUMdata(perm)[x - 1];
        if (!std::isfinite(d)) userror("invalid index in permutation");
        entry = NewNumber(d);
      }
      invalid_index(entry);
    }
    const int value = static_cast<int>(v);
    seen[value] = 1;
    P[x] = value;
  }
  return P;
}

ALGEB pair_list(int i, int j) { return New2(LIST, New3(EXPSEQ, MakeImm(i), MakeImm(j))); }

}  // namespace

ReversalClasses FindReversals(const std::vector<int>& P) {
  const int n = static_cast<int>(P.size()) - 1;
  std::vector<int> Q(static_cast<size_t>(n > 0 ? n : 0) + 1, 0);
  for (int x = 1; x <= n; x++) Q[P[x]] = x;
  ReversalClasses found;
  auto record = [&found](int cls, int i, int j) {
    if (found[cls].size() < static_cast<size_t>(MAXORDERSIZE)) found[cls].emplace_back(i, j);
  };
  for (int x = 1; x < n; x++) {
    const int o = P[x], u = P[x + 1];
    if (adjacent(o, u)) continue;
    const bool o_joined_left = x > 1 && adjacent(P[x - 1], o);
    int fixes = 0;
    // From o's side: bring v = o -+ 1, found to the right, next to o.
    for (int v : {o - 1, o + 1}) {
      if (v < 1 || v > n) continue;
      const int q = Q[v];
      if (q <= x) continue;
      if (q < n) {
        const int G = P[q + 1];
        if (adjacent(v, G)) continue;  // the reversal would break that adjacency
        if (adjacent(u, G)) {          // both breakpoints go
          const int cls = 4 - o_joined_left - adjacent(u, P[x + 2]) - adjacent(v, P[q - 1]) -
                          (q + 1 < n && adjacent(G, P[q + 2]));
          record(cls, x, q + 1);
          fixes++;
          continue;
        }
      }
      if (fixes > 0) continue;
      record(7 - o_joined_left - adjacent(v, P[q - 1]), x, q + 1);
    }
    if (fixes > 0) continue;
    // From u's side: bring v = u -+ 1, found to the left, next to u.
    for (int v : {u - 1, u + 1}) {
      if (v < 1 || v > n) continue;
      const int q = Q[v];
      if (q > x) continue;
      // Skipped when it would break an adjacency, and when it removes two
      // breakpoints (found from the breakpoint at q - 1).
      if (q > 1 && (adjacent(v, P[q - 1]) || adjacent(P[q - 1], o))) continue;
      record(7 - adjacent(v, P[q + 1]) - (x + 1 < n && adjacent(u, P[x + 2])), q - 1, x + 1);
    }
  }
  return found;
}

ALGEB Synteny_FindOrders(ALGEB args) {
  ALGEB perm = S(args, 1);
  if (!is_vector(perm)) userror2(args, "invalid arguments");
  if (entries(perm) >= MAXPERMUTSIZE) userror("permutation too large");
  const ReversalClasses found = FindReversals(read_permutation(perm));
  ALGEB classes = Newl1(INVCASES + 1, EXPSEQ);
  for (int k = 0; k < INVCASES; k++) {
    ALGEB pairs = Newl1(found[k].size() + 1, EXPSEQ);
    for (size_t p = 0; p < found[k].size(); p++) S(pairs, p + 1) = pair_list(found[k][p].first, found[k][p].second);
    S(classes, k + 1) = New2(LIST, pairs);
  }
  return New2(LIST, classes);
}

ALGEB Synteny_Invert(ALGEB args) {
  ALGEB perm = S(args, 1), i1 = S(args, 2), i2 = S(args, 3);
  if (!is_vector(perm) || !IMMINT(i1) || !IMMINT(i2)) userror2(args, "invalid arguments");
  const bool in_place = LENGTH(args) > 4;
  if (in_place && !interp::matches_keyword(S(args, 4), "InPlace")) userror2(S(args, 4), "invalid argument");
  const long n = entries(perm), a = IMMVAL(i1), b = IMMVAL(i2);
  if (!(1 <= a && a <= b && b <= n)) userror2(args, "invalid indices");
  if (in_place) {
    if (ID(perm) == LIST) {
      ALGEB e = S(perm, 1);
      for (long s = a, t = b; s < t; s++, t--) std::swap(S(e, s), S(e, t));
    } else {
      double* d = LISTNUMdata(perm);
      for (long s = a - 1, t = b - 1; s < t; s++, t--) std::swap(d[s], d[t]);
    }
    return perm;
  }
  ALGEB r = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long pos = 1; pos <= n; pos++) {
    const long from = pos >= a && pos <= b ? a + b - pos : pos;
    S(r, pos) = ID(perm) == LIST ? S(S(perm, 1), from) : NewNumber(std::trunc(LISTNUMdata(perm)[from - 1]));
  }
  return New2(LIST, r);
}

}  // namespace algo
