#!/usr/bin/python3
"""The graph built-ins of pelmar against exact answers on seeded random graphs.

Graphs of at most 16 nodes are solved by brute force over every subset of
nodes, graphs of 20 to 80 nodes by networkx (Debian's python3-networkx).
What must hold:
- VertexCover answers a cover and Clique a clique; VertexCoverLowerBound <=
  smallest cover <= size of the answer, size <= largest clique <=
  CliqueUpperBound; with a budget factor of 1000 every answer of a small
  graph is proven (bound = size).
- VertexCover2(G, n) answers a smallest cover whenever it did not run out of
  steps.
- MaxEdgeWeightClique answers a clique whose weight is TotalEdgeWeight and no
  more than the heaviest clique's; with at most 10 nodes (where it tries
  every extension) exactly the heaviest; on G(40, 0.5) with weights 1 .. 100
  the heaviest at least 90 times in 100.

Usage: graph_oracle.py PELMAR [SEED]. Prints a summary; exits 0 when
everything holds, 1 otherwise (naming the graph), 77 without networkx.
"""
import os
import random
import re
import subprocess
import sys

try:
    import networkx as nx
except ImportError:
    print("python3-networkx is not installed")
    sys.exit(77)

LIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib")


class Graph:
    def __init__(self, ident, n, p, rng, max_weight):
        self.ident, self.n, self.p = ident, n, p
        self.edges = [(i, j) for i in range(1, n + 1) for j in range(i + 1, n + 1) if rng.random() < p]
        self.weight = {e: rng.randint(0 if max_weight < 100 else 1, max_weight) for e in self.edges}

    def term(self):
        edges = ",".join("Edge(%d,%d,%d)" % (self.weight[e], e[0], e[1]) for e in self.edges)
        return "Graph(Edges(%s), Nodes(%s))" % (edges, ",".join(str(i) for i in range(1, self.n + 1)))

    def nx_graph(self):
        g = nx.Graph()
        g.add_nodes_from(range(1, self.n + 1))
        for (i, j) in self.edges:
            g.add_edge(i, j, weight=self.weight[(i, j)])
        return g

    def is_cover(self, s):
        return all(i in s or j in s for (i, j) in self.edges)

    def is_clique(self, s):
        joined = set(self.edges)
        nodes = sorted(s)
        return all((a, b) in joined for k, a in enumerate(nodes) for b in nodes[k + 1:])

    def clique_weight(self, s):
        nodes = sorted(s)
        return sum(self.weight.get((a, b), 0) for k, a in enumerate(nodes) for b in nodes[k + 1:])


def brute_force(g):
    """(largest clique, smallest cover, heaviest clique weight or None)."""
    n = g.n
    adj = [0] * n
    for (i, j) in g.edges:
        adj[i - 1] |= 1 << (j - 1)
        adj[j - 1] |= 1 << (i - 1)
    full = (1 << n) - 1
    co = [full & ~adj[v] & ~(1 << v) for v in range(n)]
    clique, independent = bytearray(1 << n), bytearray(1 << n)
    clique[0] = independent[0] = 1
    weight = [0] * (1 << n) if n <= 10 else None
    omega = alpha = 0
    heaviest = 0
    for mask in range(1, 1 << n):
        low = mask & -mask
        v = low.bit_length() - 1
        rest = mask ^ low
        size = bin(mask).count("1")
        if clique[rest] and adj[v] & rest == rest:
            clique[mask] = 1
            omega = max(omega, size)
            if weight is not None:
                w = weight[rest] + sum(g.weight.get((v + 1, u + 1), 0) for u in range(v + 1, n) if rest >> u & 1)
                weight[mask] = w
                heaviest = max(heaviest, w)
        if independent[rest] and co[v] & rest == rest:
            independent[mask] = 1
            alpha = max(alpha, size)
    return omega, n - alpha, heaviest if weight is not None else None


def run_pelmar(pelmar, script):
    out = subprocess.run([pelmar, "-q", "-B", "-l", LIB], input=script, capture_output=True, text=True, check=False)
    return out.stdout + out.stderr


def parse(output):
    """Results by (tag, graph, factor) and the graphs whose VertexCover2 ran out of steps."""
    results, out_of_time, pending = {}, set(), None
    for line in output.splitlines():
        if "Out of Time" in line and pending is not None:
            out_of_time.add(pending)
            continue
        m = re.match(r"(VC|CL|VC2|MW|BEGIN2) (\d+) ?(\S*) ?(\S*) ?(\S*)$", line)
        if not m:
            continue
        tag, ident = m.group(1), int(m.group(2))
        if tag == "BEGIN2":
            pending = ident
            continue
        if tag == "VC2":
            pending = None
            results[(tag, ident, 0)] = (numbers(m.group(3)), None)
        elif tag == "MW":
            results[(tag, ident, 0)] = (numbers(m.group(3)), int(m.group(4)))
        else:
            results[(tag, ident, int(m.group(3)))] = (numbers(m.group(4)), int(m.group(5)))
    return results, out_of_time


def numbers(text):
    return set(int(x) for x in text.strip("{}").split(",") if x)


def script_for(graphs, factors, with_cover2, with_weights):
    lines = []
    for g in graphs:
        lines.append("G := %s:" % g.term())
        for f in factors:
            lines.append("VertexCoverIterFactor := %d: r := VertexCover(G): "
                         "printf('VC %d %d %%a %%d\\n', r, VertexCoverLowerBound):" % (f, g.ident, f))
            lines.append("CliqueIterFactor := %d: r := Clique(G): "
                         "printf('CL %d %d %%a %%d\\n', r, CliqueUpperBound):" % (f, g.ident, f))
        lines.append("CliqueIterFactor := 1:")
        if with_cover2:
            lines.append("printf('BEGIN2 %d\\n'): r := VertexCover2(G, %d): printf('VC2 %d %%a\\n', r):"
                         % (g.ident, g.n, g.ident))
        if with_weights(g):
            lines.append("r := MaxEdgeWeightClique(G): printf('MW %d %%a %%a\\n', r, TotalEdgeWeight):" % g.ident)
    return "\n".join(lines) + "\n"


class Checks:
    def __init__(self):
        self.failures = []
        self.counts = {}

    def expect(self, ok, what):
        if not ok:
            self.failures.append(what)

    def count(self, key, ok=True):
        total, good = self.counts.get(key, (0, 0))
        self.counts[key] = (total + 1, good + (1 if ok else 0))


def check_cover_and_clique(c, g, results, factor, omega, cover, proven):
    vc, bound = results.get(("VC", g.ident, factor), (None, None))
    c.expect(vc is not None, "graph %d: no VertexCover answer" % g.ident)
    if vc is not None:
        c.expect(g.is_cover(vc), "graph %d: VertexCover %s is no cover" % (g.ident, sorted(vc)))
        c.expect(bound <= cover <= len(vc), "graph %d: VertexCover bound %d, smallest %d, answer %d"
                 % (g.ident, bound, cover, len(vc)))
        c.count("VertexCover answers of size %s" % ("= smallest" if len(vc) == cover else "> smallest"))
        if proven:
            c.expect(bound == len(vc), "graph %d: VertexCover not proven at factor %d" % (g.ident, factor))
    cl, upper = results.get(("CL", g.ident, factor), (None, None))
    c.expect(cl is not None, "graph %d: no Clique answer" % g.ident)
    if cl is not None:
        c.expect(g.is_clique(cl), "graph %d: Clique %s is no clique" % (g.ident, sorted(cl)))
        c.expect(len(cl) <= omega <= upper, "graph %d: Clique answer %d, largest %d, bound %d"
                 % (g.ident, len(cl), omega, upper))
        c.count("Clique answers of size %s" % ("= largest" if len(cl) == omega else "< largest"))
        if proven:
            c.expect(upper == len(cl), "graph %d: Clique not proven at factor %d" % (g.ident, factor))


def check_weighted(c, g, results, heaviest, exact, key):
    mw, total = results.get(("MW", g.ident, 0), (None, None))
    c.expect(mw is not None, "graph %d: no MaxEdgeWeightClique answer" % g.ident)
    if mw is None:
        return
    c.expect(g.is_clique(mw), "graph %d: MaxEdgeWeightClique %s is no clique" % (g.ident, sorted(mw)))
    c.expect(g.clique_weight(mw) == total, "graph %d: clique weighs %d, TotalEdgeWeight %d"
             % (g.ident, g.clique_weight(mw), total))
    c.expect(total <= heaviest, "graph %d: TotalEdgeWeight %d above the heaviest %d" % (g.ident, total, heaviest))
    if exact:
        c.expect(total == heaviest, "graph %d: TotalEdgeWeight %d, heaviest %d" % (g.ident, total, heaviest))
    c.count(key, total == heaviest)


def main():
    pelmar = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 26
    rng = random.Random(seed)
    c = Checks()

    small = [Graph(k, rng.randint(3, 16), rng.choice([0.1, 0.2, 0.3, 0.5, 0.7, 0.8, 0.9]), rng, 20)
             for k in range(150)]
    results, out_of_time = parse(run_pelmar(pelmar, script_for(small, [1, 1000], True, lambda g: g.n <= 10)))
    for g in small:
        omega, cover, heaviest = brute_force(g)
        check_cover_and_clique(c, g, results, 1, omega, cover, False)
        check_cover_and_clique(c, g, results, 1000, omega, cover, True)
        vc2, _ = results.get(("VC2", g.ident, 0), (None, None))
        c.expect(vc2 is not None, "graph %d: no VertexCover2 answer" % g.ident)
        if vc2 is not None and g.ident not in out_of_time:
            c.expect(g.is_cover(vc2) and len(vc2) == cover, "graph %d: VertexCover2 %s, smallest cover %d"
                     % (g.ident, sorted(vc2), cover))
        c.count("VertexCover2 within its steps", g.ident not in out_of_time)
        if heaviest is not None:
            check_weighted(c, g, results, heaviest, True, "MaxEdgeWeightClique exact, n <= 10")

    medium = [Graph(1000 + k, n, p, rng, 100) for k, (n, p) in
              enumerate((n, p) for n in (20, 30, 40, 50, 60, 70, 80) for p in (0.2, 0.5, 0.8))]
    weighted = [Graph(2000 + k, 40, 0.5, rng, 100) for k in range(100)]
    script = script_for(medium, [1], False, lambda g: g.p <= 0.5) + script_for(weighted, [], False, lambda g: True)
    results, _ = parse(run_pelmar(pelmar, script))
    for g in medium:
        x = g.nx_graph()
        omega = nx.max_weight_clique(x, weight=None)[1]
        cover = g.n - nx.max_weight_clique(nx.complement(x), weight=None)[1]
        check_cover_and_clique(c, g, results, 1, omega, cover, False)
        if g.p <= 0.5:
            heaviest = max(g.clique_weight(q) for q in nx.find_cliques(x))
            check_weighted(c, g, results, heaviest, False, "MaxEdgeWeightClique heaviest, n = 20 .. 80")
    for g in weighted:
        heaviest = max(g.clique_weight(q) for q in nx.find_cliques(g.nx_graph()))
        check_weighted(c, g, results, heaviest, False, "MaxEdgeWeightClique heaviest on G(40, 0.5)")
    total, good = c.counts.get("MaxEdgeWeightClique heaviest on G(40, 0.5)", (0, 0))
    c.expect(good >= 0.9 * total, "MaxEdgeWeightClique heaviest on G(40, 0.5) only %d of %d times" % (good, total))

    for key in sorted(c.counts):
        total, good = c.counts[key]
        print("%s: %d of %d" % (key, good, total))
    for failure in c.failures:
        print("FAILED:", failure)
    print("%d checks failed" % len(c.failures))
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
