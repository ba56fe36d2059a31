#!/usr/bin/python3
"""MinSquareTree and phylip's fitch (power 2) on one random tree's distances.

Usage: lsqtree_fitch.py PELMAR [N]   (run from the repository root; N = 100)

A random binary tree of N leaves grown by splitting random edges, lengths
uniform in [0.1, 1]; its path lengths with 5% normal noise are the
distances, written once to 10 decimals and read by both programs.
MinSquareTree runs with Var = D^2 and MinLen := 0 (fitch allows no negative
lengths), fitch with power 2, with and without global rearrangements. For
each: the seconds taken (MinSquareTree's own processor time inside pelmar;
fitch's whole run) and the sum over pairs of (p - D)^2 / D^2 recomputed from
the tree's path lengths.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
from lsqtree_vs_fitch import NEWICK, parse_newick, path_lengths, read_matrix, run_phylip, sum_of_squares  # noqa: E402


def random_distances(n, rng):
    edges, nodes = [(0, n, rng.uniform(0.1, 1)), (1, n, rng.uniform(0.1, 1)), (2, n, rng.uniform(0.1, 1))], n
    for leaf in range(3, n):
        k = rng.randrange(len(edges))
        a, b, l = edges[k]
        nodes += 1
        edges[k] = (a, nodes, l)
        edges.append((nodes, b, rng.uniform(0.1, 1)))
        edges.append((leaf, nodes, rng.uniform(0.1, 1)))
    paths = path_lengths(edges, range(n))
    rows = [[paths[i][j] for j in range(n)] for i in range(n)]
    for i in range(n):
        for j in range(i + 1, n):
            rows[i][j] = rows[j][i] = rows[i][j] * max(0.05, 1 + rng.gauss(0, 0.05))
    return rows


def main():
    pelmar = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    if not os.access("/usr/lib/phylip/bin/fitch", os.X_OK):
        print("phylip is not installed")
        return 1
    rows = random_distances(n, random.Random(n))
    text = "%5d\n" % n + "".join("%-10s" % ("s%d" % (i + 1)) + " ".join("%.10f" % x for x in rows[i]) + "\n"
                                 for i in range(n))
    names, rows = read_matrix(text)
    leaves = [str(i + 1) for i in range(n)]

    var = "[" + ",".join("[" + ",".join("%r" % (0.0 if i == j else rows[i][j] ** 2) for j in range(n)) + "]"
                         for i in range(n)) + "]"
    dist = "[" + ",".join("[" + ",".join("%r" % x for x in r) + "]" for r in rows) + "]"
    script = NEWICK + "MinLen := 0: printlevel := 0:\nD := %s:\nV := %s:\n" % (dist, var)
    script += "t0 := time(): t := MinSquareTree(D, V): printf('%.3f\\n', time() - t0);\n"
    script += "printf('(%s,%s);\\n', newick(t[Left], 0), newick(t[Right], 0));\n"
    out = subprocess.run([pelmar, "-q", "-B", "-l", "lib"], input=script, capture_output=True, text=True,
                         check=True).stdout.strip().splitlines()
    ours_ss = sum_of_squares(parse_newick(out[-1]), leaves, rows, 2)
    print("n = %d, power 2 (Var = D^2)" % n)
    print("%-28s %10s %20s" % ("program", "seconds", "sum of squares"))
    print("%-28s %10s %20.12g" % ("MinSquareTree", out[-2], ours_ss))

    folder = tempfile.mkdtemp(prefix="lsqtree_fitch_")
    try:
        for global_moves in (False, True):
            t0 = time.time()
            _, tree = run_phylip("fitch", folder, text, ("G\n" if global_moves else "") + "Y\n")
            seconds = time.time() - t0
            ss = sum_of_squares(parse_newick(tree), names, rows, 2)
            print("%-28s %10.3f %20.12g" % ("fitch" + (" (global rearrangements)" if global_moves else ""),
                                            seconds, ss))
    finally:
        shutil.rmtree(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
