#!/usr/bin/python3
"""MinSquareTree against fitch of the phylip package.

Usage: lsqtree_vs_fitch.py PELMAR   (run from the repository root)

Two matrices: the package's example distance matrix (distance.data, seven
species) and the one its dnadist makes from its dna.data. fitch runs with
power 0 and with power 2, each with and without global rearrangements,
driven through its menu on standard input in a scratch folder; MinSquareTree
runs with MinLen := 0 (fitch allows no negative lengths) and Var = 1 off the
diagonal (power 0) or Var = D^2 (power 2).

For every run the sum over pairs i < j of w (p - D)^2, w = 1 / D^power, is
recomputed here from the path lengths of each tree. MinSquareTree's sum must
be at most fitch's times (1 + 1e-9).

Exit status 0 when every comparison holds, 1 when one fails, 77 when phylip
or its example data is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

PHYLIP = "/usr/lib/phylip/bin"
EXAMPLES = "/usr/share/doc/phylip/examples/tests"

# Prints a MinSquareTree result in the Newick form, leaves named by their
# index, lengths to 17 digits.
NEWICK = r"""
newick := proc(t, hp)
  if op(0, t) = Leaf then sprintf('%d:%.17g', t[Index], hp - t[Height])
  else sprintf('(%s,%s):%.17g', newick(t[Left], t[Height]), newick(t[Right], t[Height]), hp - t[Height]) fi
end:
"""


def run_phylip(program, folder, infile_text, answers):
    """Runs a phylip program on infile in folder; returns (outfile, outtree)."""
    for name in ("infile", "outfile", "outtree"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            os.remove(path)
    with open(os.path.join(folder, "infile"), "w") as f:
        f.write(infile_text)
    subprocess.run([os.path.join(PHYLIP, program)], input=answers, cwd=folder, text=True,
                   capture_output=True, check=True, timeout=600)
    outtree = os.path.join(folder, "outtree")
    tree = open(outtree).read() if os.path.exists(outtree) else None
    return open(os.path.join(folder, "outfile")).read(), tree


def read_matrix(text):
    """A square phylip distance matrix: names and rows (rows may wrap)."""
    tokens = text.split()
    n = int(tokens[0])
    names, rows, k = [], [], 1
    for _ in range(n):
        names.append(tokens[k])
        rows.append([float(x) for x in tokens[k + 1:k + 1 + n]])
        k += 1 + n
    return names, rows


def parse_newick(text):
    """Edges (parent, child, length) of a Newick tree; leaves keep their names."""
    text = "".join(text.split()).rstrip(";")
    edges, pos, counter = [], [0], [0]

    def node():
        if text[pos[0]] == "(":
            counter[0] += 1
            me = "#%d" % counter[0]
            pos[0] += 1
            while True:
                child, length = node()
                edges.append((me, child, length))
                if text[pos[0]] == ",":
                    pos[0] += 1
                    continue
                pos[0] += 1  # ")"
                break
        else:
            start = pos[0]
            while text[pos[0]] not in ":,)":
                pos[0] += 1
            me = text[start:pos[0]]
        length = 0.0
        if pos[0] < len(text) and text[pos[0]] == ":":
            start = pos[0] + 1
            pos[0] = start
            while pos[0] < len(text) and text[pos[0]] not in ",)":
                pos[0] += 1
            length = float(text[start:pos[0]])
        return me, length

    node()
    return edges


def path_lengths(edges, leaves):
    adj = {}
    for a, b, l in edges:
        adj.setdefault(a, []).append((b, l))
        adj.setdefault(b, []).append((a, l))
    paths = {}
    for s in leaves:
        dist, stack = {s: 0.0}, [s]
        while stack:
            v = stack.pop()
            for w, l in adj[v]:
                if w not in dist:
                    dist[w] = dist[v] + l
                    stack.append(w)
        paths[s] = dist
    return paths


def sum_of_squares(edges, leaves, rows, power):
    p = path_lengths(edges, leaves)
    total = 0.0
    for i in range(len(leaves)):
        for j in range(i + 1, len(leaves)):
            d = rows[i][j]
            total += (p[leaves[i]][leaves[j]] - d) ** 2 / d ** power
    return total


def min_square_tree(pelmar, rows, power):
    n = len(rows)
    fmt = lambda m: "[" + ",".join("[" + ",".join(repr(x) for x in r) + "]" for r in m) + "]"
    var = [[0.0 if i == j else (1.0 if power == 0 else rows[i][j] ** 2) for j in range(n)] for i in range(n)]
    script = NEWICK + "MinLen := 0: printlevel := 0:\n"
    script += "t := MinSquareTree(%s, %s):\n" % (fmt(rows), fmt(var))
    script += "printf('(%s,%s);\\n', newick(t[Left], 0), newick(t[Right], 0));\n"
    run = subprocess.run([pelmar, "-q", "-B", "-l", "lib"], input=script, capture_output=True, text=True,
                         check=True)
    return run.stdout.strip().splitlines()[-1]


def main():
    pelmar = sys.argv[1]
    for f in ("fitch", "dnadist"):
        if not os.access(os.path.join(PHYLIP, f), os.X_OK):
            print("phylip is not installed")
            return 77
    for f in ("distance.data", "dna.data"):
        if not os.path.exists(os.path.join(EXAMPLES, f)):
            print("phylip's example data is missing")
            return 77
    folder = tempfile.mkdtemp(prefix="lsqtree_fitch_")
    failed = 0
    try:
        matrices = [("distance.data", open(os.path.join(EXAMPLES, "distance.data")).read())]
        dist, _ = run_phylip("dnadist", folder, open(os.path.join(EXAMPLES, "dna.data")).read(), "Y\n")
        matrices.append(("dnadist of dna.data", dist))
        for label, text in matrices:
            names, rows = read_matrix(text)
            for power in (0, 2):
                ours = parse_newick(min_square_tree(pelmar, rows, power))
                ours_ss = sum_of_squares(ours, [str(i + 1) for i in range(len(names))], rows, power)
                for global_moves in (False, True):
                    answers = "P\n%d\n" % power + ("G\n" if global_moves else "") + "Y\n"
                    _, tree = run_phylip("fitch", folder, text, answers)
                    theirs_ss = sum_of_squares(parse_newick(tree), names, rows, power)
                    ok = ours_ss <= theirs_ss * (1 + 1e-9)
                    failed += not ok
                    print("%-20s power %d, %-9s MinSquareTree %.12g  fitch %.12g  %s" %
                          (label, power, "global" if global_moves else "local", ours_ss, theirs_ss,
                           "ok" if ok else "FAILED"))
    finally:
        shutil.rmtree(folder)
    print("%d failed comparisons" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
