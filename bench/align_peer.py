#!/usr/bin/python3
"""The Biopython peer of align_bench: PairwiseAligner.score in the global and
local modes under the PAM 250 test matrix (its scores read from pelmar), gap
open = FixedDel and extend = IncDel, on the pairs of align_bench.

Usage: align_peer.py PELMAR FASTA COUNT   (run from the repository root)
"""
import subprocess
import sys
import time

import numpy as np
from Bio import Align
from Bio.Align import substitution_matrices

AMINO = "ARNDCQEGHILKMFPSTWYV"


def matrix(pelmar):
    script = "\n".join([
        "ReadProgram('tests/lang/fixtures/dayhoff_counts.pel'):",
        "ReadProgram('tests/lang/fixtures/dayhoff_real.pel'):",
        "ReadProgram('tests/lang/fixtures/align_matrices.pel'):",
        "Letters := '%s':" % AMINO,
        "for a to 20 do for b to 20 do printf('%.17g\\n', PamDM[Sim, Letters[a], Letters[b]]) od od:",
        "printf('%.17g %.17g\\n', PamDM[FixedDel], PamDM[IncDel]):",
    ]) + "\n"
    out = subprocess.run([pelmar, "-q", "-B", "-l", "lib"], input=script, capture_output=True, text=True,
                         check=True).stdout.split("\n")
    data = np.zeros((21, 21))
    data[:20, :20] = np.array([float(v) for v in out[:400]]).reshape(20, 20)
    fixed, inc = (float(v) for v in out[400].split())
    return substitution_matrices.Array(AMINO + "X", dims=2, data=data), fixed, inc


def proteins(path, count):
    seqs = []
    for line in open(path):
        line = line.strip()
        if not line:
            continue
        if line[0] == ">":
            if len(seqs) == count:
                break
            seqs.append("")
        elif seqs:
            seqs[-1] += "".join(c if c in AMINO else "X" for c in line)
    return seqs


def main():
    pelmar, path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    sim, fixed, inc = matrix(pelmar)
    db = proteins(path, count)
    query = next(s for s in db if len(s) >= 400)[:400]
    cells = sum(400 * len(p) for p in db)
    aligner = Align.PairwiseAligner()
    aligner.substitution_matrix = sim
    aligner.open_gap_score = fixed
    aligner.extend_gap_score = inc
    for mode in ("global", "local"):
        aligner.mode = mode
        best = 1e30
        for _ in range(3):
            t0 = time.perf_counter()
            for p in db:
                aligner.score(query, p)
            best = min(best, time.perf_counter() - t0)
        print("%-44s %10.3f %12.0f %10.3f" % ("Biopython PairwiseAligner.score, " + mode, best, cells,
                                              cells / best / 1e9))


if __name__ == "__main__":
    main()
