#!/usr/bin/python3
"""NBody beside scikit-learn's metric SMACOF on the same noisy distances.

Usage: nbody_peer.py NBODY_BENCH   (the built bench/nbody_bench)

For each n (50, 100, 200, 400) and seed, nbody_bench writes the distances of
n points in the unit cube with 5% noise; nbody_bench embeds them (V = 1,
rho1 = rho2 = 0, k1 = 5, k2 = 3) in a process of its own, so its peak
resident size is that run's; SMACOF (MDS(n_components=3,
dissimilarity='precomputed'), default initialisation, random_state = seed)
embeds the same matrix. SMACOF's raw stress, the sum over pairs of the
squared misfits, is the sum NBody's potential is made of.

Prints a line per n with medians over the seeds, then the bar: at n = 100
NBody's potential is at most SMACOF's stress on at least 8 of 10 seeds.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
from sklearn.manifold import MDS

SEEDS = {50: range(1, 4), 100: range(1, 11), 200: range(1, 4), 400: range(1, 4)}


def nbody(bench, n, seed, folder):
    path = os.path.join(folder, "d%d_%d.txt" % (n, seed))
    subprocess.run([bench, "make", str(n), str(seed), path], check=True)
    out = subprocess.run([bench, path], check=True, capture_output=True, text=True).stdout.split()
    seconds, iterations, cost, potential, rss = out
    return path, float(seconds), int(iterations), float(cost), float(potential), int(rss)


def smacof(path, seed):
    with open(path) as f:
        n = int(f.readline())
        D = np.array([[float(v) for v in f.readline().split()] for _ in range(n)])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        mds = MDS(n_components=3, dissimilarity="precomputed", random_state=seed)
        t0 = time.perf_counter()
        mds.fit(D)
        seconds = time.perf_counter() - t0
    return seconds, float(mds.stress_)


def main():
    bench = sys.argv[1]
    print("%5s %6s | %9s %6s %12s %14s %9s | %9s %14s | %s" % (
        "n", "seeds", "NBody s", "iter", "NBody_Cost", "potential", "peak RSS", "SMACOF s", "stress",
        "NBody <= SMACOF"))
    bar = None
    with tempfile.TemporaryDirectory() as folder:
        for n, seeds in SEEDS.items():
            rows = []
            for seed in seeds:
                path, *ours = nbody(bench, n, seed, folder)
                rows.append(ours + list(smacof(path, seed)))
            med = [statistics.median(r[k] for r in rows) for k in range(7)]
            wins = sum(r[3] <= r[6] for r in rows)
            print("%5d %6d | %9.3f %6d %12.4g %14.8g %6d kB | %9.3f %14.8g | %d of %d" % (
                n, len(rows), med[0], med[1], med[2], med[3], med[4], med[5], med[6], wins, len(rows)))
            if n == 100:
                bar = wins
    print("bar (n = 100, NBody's potential at most SMACOF's stress on 8 of 10 seeds): %s"
          % ("met" if bar >= 8 else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
