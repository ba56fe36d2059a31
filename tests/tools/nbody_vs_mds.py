#!/usr/bin/python3
"""NBody against classical scaling on exact Euclidean distances.

Usage: nbody_vs_mds.py PELMAR   (run from the repository root)

Seeded random points (n = 5, 20, 60 in 2 and 3 dimensions, coordinates
uniform in [0, 10)) give exact distances D; NBody(D, V, k1, dim, 0, 0) with
V all 1 runs with k1 = dim and with k1 = dim + 2 (the dimension is then
reduced). The reference is classical scaling: NumPy's eigh of the
double-centred squared distances, the dim leading eigenvectors scaled by the
roots of their eigenvalues, put in the same normal position as NBody's
result (point 1 at the origin, point m+1 with nonzero coordinates only among
its first m, the largest entry of each coordinate positive).

Checks for every case:
- every coordinate within 1e-4 ave_d of the reference (ave_d the mean
  distance);
- NBodyPotential <= 1e-8 of the sum of squared distances over the pairs.

Prints a line per case with the largest error (in units of ave_d) and the
potential, then "N cases, F failed checks"; exit status 0 when none failed.
"""
import subprocess
import sys

import numpy as np

CASES = [(n, dim, k1) for n in (5, 20, 60) for dim in (2, 3) for k1 in (dim, dim + 2)]


def normal_position(x):
    """The normal position of a layout, as NBody puts its result."""
    x = x - x[0]
    n, k = x.shape
    if k < n:
        # The QR decomposition of the first k points after the origin gives
        # the rotation that makes them triangular; signs are fixed below.
        q, _ = np.linalg.qr(x[1:k + 1].T)
        x = x @ q
    for d in range(k):
        if x[np.argmax(np.abs(x[:, d])), d] < 0:
            x[:, d] = -x[:, d]
    return x


def classical_scaling(D, dim):
    n = len(D)
    J = np.eye(n) - np.ones((n, n)) / n
    B = -0.5 * J @ (D * D) @ J
    w, v = np.linalg.eigh(B)
    top = np.argsort(w)[::-1][:dim]
    return v[:, top] * np.sqrt(np.maximum(w[top], 0))


def matrix_text(m):
    return "[" + ", ".join("[" + ", ".join("%.17g" % v for v in row) + "]" for row in m) + "]"


def main():
    pelmar = sys.argv[1]
    script, inputs = [], []
    for seed, (n, dim, k1) in enumerate(CASES, start=1):
        rng = np.random.default_rng(seed)
        pts = rng.uniform(0, 10, size=(n, dim))
        D = np.sqrt(((pts[:, None, :] - pts[None, :, :]) ** 2).sum(axis=2))
        inputs.append(D)
        script += ["D := %s:" % matrix_text(D), "V := [seq([seq(1, j=1..%d)], i=1..%d)]:" % (n, n),
                   "SetRand(%d): X := NBody(D, V, %d, %d, 0, 0):" % (seed, k1, dim),
                   "for i to %d do for j to %d do printf('%%.17g ', X[i, j]) od od: printf('\\n'):" % (n, dim),
                   "printf('%.17g\\n', NBodyPotential):"]
    run = subprocess.run([pelmar, "-q", "-B", "-l", "lib"], input="\n".join(script) + "\n",
                         capture_output=True, text=True, check=True)
    lines = run.stdout.split("\n")
    failed = 0
    for c, ((n, dim, k1), D) in enumerate(zip(CASES, inputs)):
        x = np.array([float(v) for v in lines[2 * c].split()]).reshape(n, dim)
        potential = float(lines[2 * c + 1])
        ave_d = D[np.triu_indices(n, 1)].mean()
        ref = normal_position(classical_scaling(D, dim))
        error = np.abs(x - ref).max() / ave_d
        bound = 1e-8 * (D[np.triu_indices(n, 1)] ** 2).sum()
        ok = error <= 1e-4 and potential <= bound
        failed += not ok
        print("n=%2d dim=%d k1=%d: largest error %.3g ave_d, potential %.3g (bound %.3g)%s"
              % (n, dim, k1, error, potential, bound, "" if ok else "  FAILED"))
    print("%d cases, %d failed checks" % (len(CASES), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
