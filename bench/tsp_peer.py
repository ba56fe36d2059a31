#!/usr/bin/env python3
"""Christofides's tour (networkx.algorithms.approximation.christofides) on
the distance matrices given as JSON files: one line per file, "NAME LENGTH
SECONDS"."""
import json
import sys
import time

import networkx as nx
from networkx.algorithms.approximation import christofides

for path in sys.argv[1:]:
    with open(path) as f:
        d = json.load(f)
    n = len(d)
    g = nx.Graph()
    for i in range(n):
        for j in range(i + 1, n):
            g.add_edge(i, j, weight=d[i][j])
    t0 = time.process_time()
    cycle = christofides(g, weight="weight")
    seconds = time.process_time() - t0
    length = sum(d[cycle[k]][cycle[k + 1]] for k in range(len(cycle) - 1))
    name = path.rsplit("/", 1)[-1].split(".")[0]
    print(f"{name} {length} {seconds:.3f}")
