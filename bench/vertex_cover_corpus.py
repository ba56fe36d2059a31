#!/usr/bin/python3
"""Seeded random graphs for vertex_cover_bench --answers, on standard output.

G(n, p) for n from 8 to 100 and p from 0.1 to 0.9, six graphs each, every
one as VertexCover and as Clique at budget factors 0, 1 and 10 (the densest
cliques of 80 and 100 nodes at 0 and 1 only): 1764 runs. Two builds whose
answers agree on all of them, to the vertex and the bound, search alike.

Usage: vertex_cover_corpus.py | build-bench/bench/vertex_cover_bench --answers
"""
import random

seed = 0
for n in (8, 12, 16, 20, 30, 40, 50, 60, 80, 100):
    for p in (0.1, 0.3, 0.5, 0.7, 0.9):
        for rep in range(6):
            seed += 1
            rng = random.Random(seed)
            edges = [(i, j) for i in range(n) for j in range(i + 1, n) if rng.random() < p]
            pairs = " ".join("%d %d" % e for e in edges)
            for clique in (0, 1):
                for factor in (0, 1, 10):
                    if n >= 80 and factor == 10 and p >= 0.5 and clique:
                        continue
                    print(n, clique, factor, len(edges))
                    print(pairs)
