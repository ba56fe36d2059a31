#!/usr/bin/python3
"""The graph built-ins on random graphs G(n, p), beside networkx.

For each graph: VertexCover and Clique at budget factors 1 and 10 (only 1 at
400 nodes), and
MaxEdgeWeightClique (weights 1 .. 100); VertexCover2 on G(350, 2500 edges).
Each pelmar run is a whole process (the graph read, the call, the answer
printed): wall seconds, peak resident memory, the answer's size, its bound
and whether it is proven (bound = size), and the gap to the optimum that
networkx finds (largest clique by max_weight_clique(G, weight=None), smallest
cover as n minus the largest clique of the complement, heaviest clique as
the heaviest of find_cliques), with networkx's seconds. Runs longer than the
limit (GRAPHS_BENCH_LIMIT seconds, default 150) are stopped and shown as such.

Usage: graphs_bench.py PELMAR
"""
import multiprocessing
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

import networkx as nx

LIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib")
LIMIT = float(os.environ.get("GRAPHS_BENCH_LIMIT", "150"))


def random_graph(n, p, seed):
    rng = random.Random(seed)
    edges = [(i, j) for i in range(1, n + 1) for j in range(i + 1, n + 1) if rng.random() < p]
    return n, {e: rng.randint(1, 100) for e in edges}


def graph_with_edges(n, m, seed):
    rng = random.Random(seed)
    pairs = [(i, j) for i in range(1, n + 1) for j in range(i + 1, n + 1)]
    rng.shuffle(pairs)
    return n, {e: rng.randint(1, 100) for e in sorted(pairs[:m])}


def term(graph):
    n, weights = graph
    edges = ",".join("Edge(%d,%d,%d)" % (w, i, j) for (i, j), w in weights.items())
    return "Graph(Edges(%s), Nodes(%s))" % (edges, ",".join(str(i) for i in range(1, n + 1)))


def run_pelmar(pelmar, graph, statements):
    """(seconds, peak MB, printed result fields, out of time) or None when stopped."""
    script = "G := %s:\n%s\n" % (term(graph), statements)
    with tempfile.TemporaryFile("w+") as src, tempfile.TemporaryFile("w+") as out:
        src.write(script)
        src.seek(0)
        start = time.time()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "PEAKKB %M", pelmar, "-q", "-B", "-l", LIB], stdin=src,
                                stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            proc.wait(LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            return None
        seconds = time.time() - start
        out.seek(0)
        text = out.read()
    peak = re.search(r"PEAKKB (\d+)", text)
    m = re.search(r"RESULT (.*)", text)
    fields = m.group(1).split() if m else ["error: " + text.strip()[:60]]
    return seconds, int(peak.group(1)) / 1024 if peak else 0, fields, "Out of Time" in text


def timed(queue, fn, args):
    start = time.time()
    value = fn(*args)
    queue.put((value, time.time() - start))


def networkx_within_limit(fn, *args):
    """(value, seconds), or (None, None) when networkx takes longer than the limit."""
    queue = multiprocessing.Queue()
    child = multiprocessing.Process(target=timed, args=(queue, fn, args))
    child.start()
    child.join(LIMIT)
    if child.is_alive():
        child.terminate()
        child.join()
        return None, None
    return queue.get()


def nx_graph(graph):
    n, weights = graph
    g = nx.Graph()
    g.add_nodes_from(range(1, n + 1))
    for (i, j), w in weights.items():
        g.add_edge(i, j, weight=w)
    return g


def largest_clique(graph):
    return nx.max_weight_clique(nx_graph(graph), weight=None)[1]


def smallest_cover(graph):
    return graph[0] - nx.max_weight_clique(nx.complement(nx_graph(graph)), weight=None)[1]


def heaviest_clique(graph):
    weights = graph[1]
    best = 0
    for q in nx.find_cliques(nx_graph(graph)):
        q = sorted(q)
        best = max(best, sum(weights.get((a, b), 0) for k, a in enumerate(q) for b in q[k + 1:]))
    return best


def row(name, call, factor, run, optimum, nx_seconds, proven_of):
    opt = "-" if optimum is None else str(optimum)
    nxs = "stopped" if nx_seconds is None else "%.2f" % nx_seconds
    if run is None:
        print("%-16s %-20s %6s %9s %8s %7s %8s %7s %6s %9s" % (name, call, factor, "stopped", "", "", "", "", opt, nxs))
        return
    seconds, mb, fields, _ = run
    if len(fields) < 2:
        print("%-16s %-20s %6s %9.2f %8.1f %s" % (name, call, factor, seconds, mb, " ".join(fields)))
        return
    size, bound = int(fields[0]), fields[1]
    gap = "-" if optimum is None else str(abs(size - optimum))
    print("%-16s %-20s %6s %9.2f %8.1f %7d %8s %7s %6s %9s %5s" % (name, call, factor, seconds, mb, size, bound,
                                                                    proven_of(size, bound), opt, nxs, gap))


def main():
    pelmar = sys.argv[1]
    print("%-16s %-20s %6s %9s %8s %7s %8s %7s %6s %9s %5s" % ("graph", "call", "factor", "seconds", "peak MB", "size",
                                                              "bound", "proven", "nx opt", "nx secs", "gap"))
    bar = None
    for n, p in ((100, 0.1), (100, 0.5), (200, 0.1), (200, 0.5), (400, 0.05), (400, 0.5)):
        graph = random_graph(n, p, n)
        name = "G(%d, %g)" % (n, p)
        omega, omega_s = networkx_within_limit(largest_clique, graph)
        cover, cover_s = networkx_within_limit(smallest_cover, graph)
        heaviest, heaviest_s = networkx_within_limit(heaviest_clique, graph)
        for factor in (1, 10) if n < 400 else (1,):
            run = run_pelmar(pelmar, graph, "VertexCoverIterFactor := %d: r := VertexCover(G): "
                             "printf('RESULT %%d %%d\\n', length(r), VertexCoverLowerBound):" % factor)
            row(name, "VertexCover", factor, run, cover, cover_s, lambda s, b: "yes" if int(b) == s else "no")
            run = run_pelmar(pelmar, graph, "CliqueIterFactor := %d: r := Clique(G): "
                             "printf('RESULT %%d %%d\\n', length(r), CliqueUpperBound):" % factor)
            row(name, "Clique", factor, run, omega, omega_s, lambda s, b: "yes" if int(b) == s else "no")
            if (n, p, factor) == (200, 0.5, 1):
                bar = (run, omega, omega_s)
        run = run_pelmar(pelmar, graph, "r := MaxEdgeWeightClique(G): printf('RESULT %d %a\\n', length(r), "
                         "TotalEdgeWeight):")
        if run is not None and len(run[2]) >= 2:
            weight = int(run[2][1])
            gap = "-" if heaviest is None else str(heaviest - weight)
            hs = "stopped" if heaviest_s is None else "%.2f" % heaviest_s
            print("%-16s %-20s %6s %9.2f %8.1f %7s %8d %7s %6s %9s %5s" % (name, "MaxEdgeWeightClique", 1, run[0],
                  run[1], run[2][0], weight, "-", "-" if heaviest is None else heaviest, hs, gap))
        else:
            row(name, "MaxEdgeWeightClique", 1, run, None, heaviest_s, lambda s, b: "-")

    graph = graph_with_edges(350, 2500, 350)
    name = "G(350, m=2500)"
    cover, cover_s = networkx_within_limit(smallest_cover, graph)
    reference = run_pelmar(pelmar, graph, "r := VertexCover(G): printf('RESULT %d %d\\n', length(r), "
                           "VertexCoverLowerBound):")
    row(name, "VertexCover", 1, reference, cover, cover_s, lambda s, b: "yes" if int(b) == s else "no")
    bounds = [350]
    if reference is not None and len(reference[2]) >= 2:
        bounds.append(int(reference[2][0]))
    for K in bounds:
        run = run_pelmar(pelmar, graph, "r := VertexCover2(G, %d): printf('RESULT %%d -\\n', length(r)):" % K)
        spent = run is not None and run[3]
        row(name, "VertexCover2, K=%d" % K, "-", run, cover, cover_s,
            lambda s, b: "budget" if spent else ("none" if s == 0 else "yes"))

    if bar is not None:
        run, omega, omega_s = bar
        if run is None:
            print("bar, Clique on G(200, 0.5): stopped after %g s; networkx %s s" % (LIMIT, omega_s))
        else:
            print("bar, Clique on G(200, 0.5): %.2f s for a clique of %s (largest %s); networkx %.2f s"
                  % (run[0], run[2][0], omega, omega_s))


if __name__ == "__main__":
    main()
