#!/usr/bin/python3
"""SparsePFA_FixedPoint against a reference written here, on tiny random
automata: the log-likelihood, LogCountS and the listed transitions of the
re-estimated automaton must agree to 1e-9.

Usage: pfa_reference.py PELMAR [CASES]   (run from the repository root)

The reference follows the published recurrence step by step: states start
at 0 (the first) and -100 (the others); every step gives each state the best
value less its LogCountS plus the default, then merges the listed
transitions of the symbol in gathering order by (a + b)/2 + |a - b|/2; the
best path is traced back through the first listed transition into a state
(in to-state order) that re-adds to its value, else the lowest state whose
default step does; the counts of the paths rebuild the automaton until they
reproduce themselves.

Exit status 0 when every case agrees, 1 otherwise.
"""
import math
import random
import subprocess
import sys


def diminishing_sort(items, key):
    """The diminishing-increment insertion sort, increments (5d - 1) // 11."""
    n = len(items)
    if n <= 1:
        return items
    d = n
    while True:
        d = (5 * d - 1) // 11 if d > 4 else 1
        for p in range(n - 1 - d, -1, -1):
            lifted = items[p]
            q = p
            while q + d < n and key(items[q + d]) < key(lifted):
                items[q] = items[q + d]
                q += d
            items[q] = lifted
        if d == 1:
            return items


class Automaton:
    def __init__(self, m, L, logcounts, transitions, default):
        self.m, self.L, self.default = m, L, default
        self.logcounts = list(logcounts)
        # transitions[k]: (from, to, cost) of symbol k in gathering order.
        self.transitions = transitions
        self.by_target = [diminishing_sort(list(range(len(t))), lambda i, t=t: t[i][1]) for t in transitions]

    def forward(self, x):
        rows = [[0.0] + [-100.0] * (self.m - 1)]
        for s in x:
            z = [v - c for v, c in zip(rows[-1], self.logcounts)]
            y = [max(z) + self.default] * self.m
            for f, to, c in self.transitions[s]:
                a, b = z[f] + c, y[to]
                y[to] = (a + b) * 0.5 + abs((a - b) * 0.5)
            rows.append(y)
        return rows

    def predecessor(self, prev, y, s, j):
        for idx in self.by_target[s]:
            f, to, c = self.transitions[s][idx]
            if to != j:
                continue
            diff = c + prev[f] - self.logcounts[f] - y
            if diff == 0 or abs(diff) < 1e-12 * (abs(self.logcounts[f]) + abs(y)):
                return f
        for i in range(self.m):
            diff = prev[i] + self.default - self.logcounts[i] - y
            if diff == 0 or abs(diff) < 1e-10 * abs(y):
                return i
        return None


def fixed_point(a, inputs):
    counts2 = {}
    for k, ts in enumerate(a.transitions):
        for f, to, c in ts:
            counts2[(f, k, to)] = int(round(math.exp(c)))
    previous = 0.0
    for passes in range(1000):
        counts1 = {}
        loglik = 0.0
        for x in inputs:
            rows = a.forward(x)
            last = rows[-1]
            j = last.index(max(last))
            loglik += last[j]
            for t in range(len(x), 0, -1):
                i = a.predecessor(rows[t - 1], rows[t][j], x[t - 1], j)
                if i is None:
                    return "backtracking failed: did not re-find maximum5"
                counts1[(i, x[t - 1], j)] = counts1.get((i, x[t - 1], j), 0) + 1
                j = i
            if j != 0:
                return "SparsePFA_FixedPoint: best path does not start in state 1"
        if passes >= 2 and loglik < previous - 100 * sys.float_info.epsilon * abs(previous):
            return "SparsePFA_FixedPoint: log-likelihood fell"
        keep2 = {k: v for k, v in counts2.items() if v}
        if passes >= 1 and counts1 == keep2:
            return loglik, a
        # Rebuild: by symbol, then to-state; equal keys in the order the
        # sort leaves the slots (slot = key while the table is direct).
        m, L = a.m, a.L
        slots = sorted((f * L * m + k * m + to) for (f, k, to) in counts1)
        slots = diminishing_sort(slots, lambda h: h % (L * m))
        transitions = [[] for _ in range(L)]
        listed, total = [0] * m, [0] * m
        for h in slots:
            f, k, to = h // (L * m), (h // m) % L, h % m
            n = counts1[(f, k, to)]
            transitions[k].append((f, to, math.log(n)))
            listed[f] += 1
            total[f] += n
        ed = math.exp(a.default)
        logcounts = [math.log(total[i] + (L * m - listed[i]) * ed) for i in range(m)]
        a = Automaton(m, L, logcounts, transitions, a.default)
        counts2 = counts1
        previous = loglik
    return "SparsePFA_FixedPoint: no fixed point after 1000 passes"


def random_case(rng):
    m, L = rng.randint(1, 4), rng.randint(1, 3)
    sts = [[[] for _ in range(L)] for _ in range(m)]
    for i in range(m):
        for k in range(L):
            for j in range(m):
                if rng.random() < 0.4:
                    sts[i][k] += [j + 1, math.log(rng.randint(1, 9))]
    logcounts = [rng.uniform(0, 4) for _ in range(m)]
    default = rng.uniform(-3, 1)
    inputs = [[rng.randint(1, L) for _ in range(rng.randint(0, 8))] for _ in range(rng.randint(1, 5))]
    return m, L, logcounts, sts, default, inputs


def reference(case):
    m, L, logcounts, sts, default, inputs = case
    transitions = [[] for _ in range(L)]
    for k in range(L):
        for i in range(m):
            e = sts[i][k]
            for q in range(0, len(e) - 1, 2):
                transitions[k].append((i, e[q] - 1, e[q + 1]))
    a = Automaton(m, L, logcounts, transitions, default)
    result = fixed_point(a, [[s - 1 for s in x] for x in inputs])
    if isinstance(result, str):
        return result
    loglik, a = result
    listed = sorted((f, k, to, c) for k, ts in enumerate(a.transitions) for f, to, c in ts)
    return loglik, a.logcounts, listed


def literal(v):
    return repr(v) if isinstance(v, float) else str(v)


def pelmar_results(pelmar, cases):
    script = ["Report := proc(r) local N, i, k, j, e;",
              "  N := r[2]; printf('%.17g\\n', r[1]);",
              "  for i to N[1] do printf('%.17g ', N[3][i]) od; printf('\\n');",
              "  for i to N[1] do for k to length(N[4][i]) do e := N[4][i][k];",
              "    for j from 1 by 2 to length(e) - 1 do printf('%d %d %d %.17g;', i, k, e[j], e[j + 1]) od",
              "  od od; printf('\\n')",
              "end:"]
    for m, L, logcounts, sts, default, inputs in cases:
        cm = "[%s]" % ", ".join(str(min(c, L)) for c in range(1, 256))
        sts_text = "[%s]" % ", ".join("[%s]" % ", ".join("[%s]" % ", ".join(literal(v) for v in e) for e in row)
                                      for row in sts)
        script.append("r := traperror(SparsePFA_FixedPoint(%s, SparsePFA(%d, %s, [%s], %s, %r))):" % (
            "[%s]" % ", ".join("[%s]" % ", ".join(map(str, x)) for x in inputs), m, cm,
            ", ".join(map(repr, logcounts)), sts_text, default))
        script.append("if type(r, list) then Report(r) else printf('%s\n\n\n', r) fi:")
    run = subprocess.run([pelmar, "-q", "-B", "-l", "lib"], input="\n".join(script) + "\n",
                         capture_output=True, text=True, check=True)
    lines = run.stdout.split("\n")
    results = []
    for c in range(len(cases)):
        if not lines[3 * c + 1]:
            results.append(lines[3 * c])
            continue
        loglik = float(lines[3 * c])
        logcounts = [float(v) for v in lines[3 * c + 1].split()]
        listed = []
        for item in lines[3 * c + 2].split(";"):
            if item.strip():
                i, k, j, cost = item.split()
                listed.append((int(i) - 1, int(k) - 1, int(j) - 1, float(cost)))
        results.append((loglik, logcounts, sorted(listed)))
    return results, run.stdout


def close(a, b):
    return abs(a - b) <= 1e-9 * (1 + abs(a))


def main():
    pelmar = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rng = random.Random(1234)
    cases = [random_case(rng) for _ in range(count)]
    got, text = pelmar_results(pelmar, cases)
    failures = 0
    errors = 0
    for n, (case, result) in enumerate(zip(cases, got)):
        want = reference(case)
        if isinstance(want, str) or isinstance(result, str):
            errors += 1
            if want != result:
                failures += 1
                print("case %d: %r\n  pelmar    %r\n  reference %r" % (n, case, result, want))
            continue
        loglik, logcounts, listed = result
        want_loglik, want_logcounts, want_listed = want
        ok = close(loglik, want_loglik) and len(logcounts) == len(want_logcounts) and \
            all(close(a, b) for a, b in zip(logcounts, want_logcounts)) and \
            len(listed) == len(want_listed) and \
            all(a[:3] == b[:3] and close(a[3], b[3]) for a, b in zip(listed, want_listed))
        if not ok:
            failures += 1
            print("case %d: %r\n  pelmar    %r %r %r\n  reference %r %r %r" % (
                n, case, loglik, logcounts, listed, want_loglik, want_logcounts, want_listed))
    print("%d cases (%d ending in an error), %d differ" % (len(cases), errors, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
