#!/usr/bin/env python3
"""The exact distribution of the number of changes between neighbours in a
random order of up to four groups, for checking TPIDistr.

    tpidistr_exact.py [--method recurrence|runs] SIZE...
        prints P_0 .. P_{N-1}, one a line, as fractions (runs unless named)
    tpidistr_exact.py --compare [--method recurrence|runs] SIZE... < VALUES
        reads N numbers, one a line, and prints their largest relative
        error against the exact values (the zero ones left out), then their
        largest absolute error
    tpidistr_exact.py --check
        compares the two methods on every size tuple up to ten objects and
        on a few larger ones

Two exact methods, in integers (Python's unbounded ones) and fractions:

- recurrence: the layered recurrence of TPIDistr itself, carried out on the
  counts C_l(n) = P_l(n) X! / (n1! n2! n3! n4!) of arrangements, which makes
  every division exact:
      C_l(n) = sum_i C_l(n - e_i) + sum_{i<j} (C_{l-2} - C_l)(n - e_i - e_j)
             + sum_{i<j<k} (2 C_{l-3} - 3 C_{l-2} + C_l)(n - e_i - e_j - e_k)
             + (3 C_{l-4} - 8 C_{l-3} + 6 C_{l-2} - C_l)(n - e_1 - e_2 - e_3 - e_4),
  over the non-empty groups, with the value and lookup rules of TPIDistr
  (layer 0 only when at most one group is non-empty; all X! orders of
  groups of one object have X - 1 changes; no l changes from l = X on, nor
  fewer than two with three groups or three with four). Its time grows as N
  times the number of states: seconds at sizes of 25 each, minutes at 50.
- runs: an order with l changes has l + 1 runs; group i split into r_i runs
  (C(n_i - 1, r_i - 1) ways), and the runs ordered so that no two of one
  group meet (by inclusion and exclusion over merged runs). Carried out as a
  product of four polynomials; a minute at sizes of 50 each.
"""
import sys
from fractions import Fraction
from itertools import combinations
from math import comb, factorial


def sizes_of(args):
    m = sorted(int(a) for a in args)
    return [0] * (4 - len(m)) + m


def multinomial(sizes):
    r = factorial(sum(sizes))
    for s in sizes:
        r //= factorial(s)
    return r


# ---- the recurrence on counts -------------------------------------------------

def by_recurrence(m):
    m1, m2, m3, m4 = m
    N = sum(m)
    if m3 == 0:
        return [Fraction(1)]
    states = [(a, b, c, d) for a in range(m1 + 1) for b in range(a, m2 + 1)
              for c in range(b, m3 + 1) for d in range(c, m4 + 1)]
    number = {s: k for k, s in enumerate(states)}

    def reduced(s, groups):
        c = list(s)
        for i in groups:
            c[c.index(s[i])] -= 1
        c.sort()
        return number[tuple(c)], sum(c), c[2] == 0

    # For each state: its size, and for each set of groups taken from, the
    # reduced state (its number, its size, whether one group at most is left).
    plans = []
    for s in states:
        nonempty = [i for i in range(4) if s[i] > 0]
        terms = [[reduced(s, g) for g in combinations(nonempty, k)] for k in (1, 2, 3, 4)]
        plans.append((s, sum(s), terms))

    layers = {}

    def Q(l, r):
        idx, X, single = r
        if l < 0:
            return 0
        if l == 0:
            return multinomial_of[idx] if single else 0
        if l >= X:
            return 0
        return layers[l][idx]

    multinomial_of = [multinomial(s) for s in states]
    result = []
    for l in range(N):
        layer = [0] * len(states)
        layers[l] = layer
        for k, (s, X, (t1, t2, t3, t4)) in enumerate(plans):
            if l == 0:
                layer[k] = multinomial_of[k] if s[2] == 0 else 0
                continue
            if s[3] == 1 and X == l + 1:  # groups of one object each
                layer[k] = multinomial_of[k]
                continue
            if (s[3] <= 1 and l < 5) or l >= X or (s[1] > 0 and l < 2) or (s[0] > 0 and l < 3):
                continue
            v = sum(Q(l, r) for r in t1)
            v += sum(Q(l - 2, r) - Q(l, r) for r in t2)
            v += sum(2 * Q(l - 3, r) - 3 * Q(l - 2, r) + Q(l, r) for r in t3)
            v += sum(3 * Q(l - 4, r) - 8 * Q(l - 3, r) + 6 * Q(l - 2, r) - Q(l, r) for r in t4)
            layer[k] = v
        layers.pop(l - 5, None)
        result.append(Fraction(layer[-1], multinomial_of[-1]))
    return result


# ---- the runs ------------------------------------------------------------------

def by_runs(m):
    groups = [n for n in m if n > 0]
    N = sum(groups)
    if len(groups) <= 1:
        return [Fraction(1)]
    # A polynomial in x (runs) and y (merged blocks), the y part exponential:
    # {(r, j): coefficient of x^r y^j / j!}.
    product = {(0, 0): 1}
    for n in groups:
        factor = {}
        for r in range(1, n + 1):
            split = comb(n - 1, r - 1)
            for j in range(1, r + 1):
                factor[(r, j)] = split * (-1) ** (r - j) * comb(r - 1, j - 1)
        nxt = {}
        for (r1, j1), c1 in product.items():
            for (r2, j2), c2 in factor.items():
                key = (r1 + r2, j1 + j2)
                nxt[key] = nxt.get(key, 0) + c1 * c2 * comb(j1 + j2, j1)
        product = nxt
    counts = [0] * N
    for (r, j), c in product.items():
        counts[r - 1] += c
    total = multinomial(groups)
    return [Fraction(c, total) for c in counts]


def check():
    cases = [(a, b, c, d) for a in range(11) for b in range(a, 11) for c in range(max(b, 1), 11)
             for d in range(c, 11) if a + b + c + d <= 10]
    cases += [(2, 3, 5, 8), (0, 6, 6, 9), (4, 4, 4, 4)]
    for m in cases:
        if by_recurrence(list(m)) != by_runs(list(m)):
            print("differ:", m)
            return 1
    print(f"the two methods agree on {len(cases)} size tuples")
    return 0


def main(argv):
    if argv and argv[0] == "--check":
        return check()
    compare = bool(argv) and argv[0] == "--compare"
    if compare:
        argv = argv[1:]
    method = by_runs
    if argv and argv[0] == "--method":
        method = {"recurrence": by_recurrence, "runs": by_runs}[argv[1]]
        argv = argv[2:]
    exact = method(sizes_of(argv))
    if not compare:
        for p in exact:
            print(p)
        return 0
    got = [float(line) for line in sys.stdin if line.strip()]
    if len(got) != len(exact):
        print(f"expected {len(exact)} values, read {len(got)}")
        return 1
    relative = max(abs(Fraction(g) - e) / e for g, e in zip(got, exact) if e != 0)
    absolute = max(abs(Fraction(g) - e) for g, e in zip(got, exact))
    print(f"{float(relative):.3g} {float(absolute):.3g}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
