#!/usr/bin/python3
"""EstimatePam against SciPy on simulated protein pairs.

Usage: pam_vs_scipy.py PELMAR   (run from the repository root)

pelmar builds Dayhoff matrices at PAM 1..400 from tests/lang/fixtures/
dayhoff_counts.pel and prints their rate matrix Q (logPAM1), gap costs and
scores. Pairs of 2000 residues are simulated at PAM 20, 100 and 250: the
first residue drawn from the stationary frequencies of Q, the second from
its row of exp(p Q), with a few gaps. For each pair:

- MLPamDistance must be within 1e-6 (relative) of the distance that
  maximises the likelihood g ln(p) + sum ln exp(p Q)[a, b] (SciPy's expm and
  bounded scalar minimiser), g = a delF / 10 with a the gap costs' slope per
  decade of distance;
- the variance must be within 1e-4 of -1 / L''(p);
- Sim must equal the best score of the alignment over all 400 matrices, and
  the returned PamNumber must be one of the matrices scoring it.

Exit status 0 when every pair agrees, 1 otherwise.
"""
import math
import subprocess
import sys

import numpy as np
from scipy.linalg import expm
from scipy.optimize import minimize_scalar

AMINO = "ARNDCQEGHILKMFPSTWYV"
COUNT = 400


def run_pelmar(pelmar, statements):
    script = ["ReadProgram('tests/lang/fixtures/dayhoff_counts.pel'):",
              "DMS := CreateOrigDayMatrix(Counts, AaCounts, 1..%d):" % COUNT,
              "Letters := '%s':" % AMINO] + statements
    run = subprocess.run([pelmar, "-q", "-B", "-l", "lib"], input="\n".join(script) + "\n",
                         capture_output=True, text=True, check=True)
    return run.stdout.split("\n")


def matrices(pelmar):
    lines = run_pelmar(pelmar, [
        "Q := DMS[1]['logPAM1']:",
        "for i to 20 do for j to 20 do printf('%.17g ', Q[i][j]) od od: printf('\\n'):",
        "for k to %d do printf('%%.17g %%.17g %%.17g\\n', DMS[k][PamNumber], DMS[k][FixedDel], DMS[k][IncDel]) od:"
        % COUNT,
        "for k to %d do for a to 20 do for b to 20 do printf('%%.17g ', DMS[k][Sim, Letters[a], Letters[b]]) od od:"
        " printf('\\n') od:" % COUNT,
    ])
    Q = np.array([float(v) for v in lines[0].split()]).reshape(20, 20)
    gaps = np.array([[float(v) for v in line.split()] for line in lines[1:1 + COUNT]])
    sims = np.array([[float(v) for v in line.split()] for line in lines[1 + COUNT:1 + 2 * COUNT]]).reshape(COUNT, 20, 20)
    return Q, gaps, sims


def stationary(Q):
    w, v = np.linalg.eig(Q.T)
    f = np.real(v[:, np.argmin(np.abs(w))])
    return f / f.sum()


def simulate(rng, Q, f, pam, n=2000):
    M = expm(pam * Q)
    a = rng.choice(20, size=n, p=f)
    b = np.array([rng.choice(20, p=M[i] / M[i].sum()) for i in a])
    s1, s2 = [AMINO[i] for i in a], [AMINO[i] for i in b]
    # Gaps of one to three positions on either side, apart from each other.
    for start in rng.choice(np.arange(10, n - 10, 20), size=12, replace=False):
        side = s1 if rng.random() < 0.5 else s2
        for k in range(start, start + rng.integers(1, 4)):
            side[k] = "_"
    return "".join(s1), "".join(s2)


def counts(s1, s2):
    pairs = [(AMINO.index(x), AMINO.index(y)) for x, y in zip(s1, s2) if x != "_" and y != "_"]
    gaps = ext = 0
    state = None
    for x, y in zip(s1, s2):
        here = 1 if x == "_" else 2 if y == "_" else None
        if here is not None and here == state:
            ext += 1
        elif here is not None:
            gaps += 1
        state = here
    return pairs, gaps, ext


def gap_slope(gaps):
    pam, fixed = gaps[:, 0], gaps[:, 1]
    pos = next((k for k in range(COUNT - 1, 1, -1) if fixed[k] < -1), 1)
    return (fixed[0] - fixed[pos]) * math.log(10) / math.log(pam[0] / pam[pos])


def likelihood(Q, pairs, g):
    rows, cols = np.array([p[0] for p in pairs]), np.array([p[1] for p in pairs])

    def L(p):
        return g * math.log(p) + np.log(expm(p * Q)[rows, cols]).sum()

    def L2(p):
        M = expm(p * Q)
        QM, Q2M = Q @ M, Q @ Q @ M
        r = QM[rows, cols] / M[rows, cols]
        return -g / p ** 2 + (Q2M[rows, cols] / M[rows, cols] - r * r).sum()

    return L, L2


def main():
    pelmar = sys.argv[1]
    Q, gaps, sims = matrices(pelmar)
    f = stationary(Q)
    rng = np.random.default_rng(2000)
    pairs = [simulate(rng, Q, f, pam) for pam in (20, 100, 250)]
    lines = run_pelmar(pelmar, [
        "r := EstimatePam('%s', '%s', DMS): printf('%%.17g %%.17g %%.17g %%.17g\\n', r[1], r[2], r[3], MLPamDistance):"
        % pair for pair in pairs])
    failures = 0
    a = gap_slope(gaps)
    for (s1, s2), line, true_pam in zip(pairs, lines, (20, 100, 250)):
        sim, pam, variance, ml = (float(v) for v in line.split())
        residue_pairs, ngaps, ext = counts(s1, s2)
        scores = np.array([sims[k][tuple(zip(*residue_pairs))].sum() + ngaps * gaps[k, 1] + ext * gaps[k, 2]
                           for k in range(COUNT)])
        J = int(np.where(gaps[:, 0] == pam)[0][0])
        L, L2 = likelihood(Q, residue_pairs, a * ngaps / 10)
        low, high = gaps[max(J - 1, 0), 0], gaps[min(J + 1, COUNT - 1), 0]
        best = minimize_scalar(lambda p: -L(p), bounds=(low, high), method="bounded",
                               options={"xatol": 1e-12}).x
        want_variance = -1 / L2(ml)
        checks = [("Sim is the best score", sim == scores.max()),
                  ("PamNumber scores best", scores[J] == scores.max()),
                  ("ML distance", abs(ml - best) <= 1e-6 * best),
                  ("variance", abs(variance - want_variance) <= 1e-4 * want_variance)]
        print("PAM %d: Sim %.6f (best %.6f) at PAM %g; ML %.9f (SciPy %.9f); variance %.6f (SciPy %.6f)" % (
            true_pam, sim, scores.max(), pam, ml, best, variance, want_variance))
        for name, ok in checks:
            if not ok:
                failures += 1
                print("  fails: %s" % name)
    print("%d pairs, %d failed checks" % (len(pairs), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
