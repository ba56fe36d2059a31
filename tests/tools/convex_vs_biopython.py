#!/usr/bin/python3
"""Scores of real protein pairs under a gap-cost procedure, from pelmar's
DynProgBoth and from Biopython's PairwiseAligner, compared for exact equality.

Usage: convex_vs_biopython.py PELMAR [PAIRS]   (run from the repository root)

pelmar gives the PAM 250 test matrix the gap cost -(20 + 3 ln k) and prints the
matrix (every score with %.17g), the rounded cost of each gap length (the
Global score of an empty sequence against k residues) and the Local and Global
scores of PAIRS pairs (100 by default) of tests/lang/fixtures/
swiss_proteins.pel, each protein cut to its first 150 residues. Biopython
scores the same pairs under that matrix, with an X row of zeros, and gap
functions that return the same costs.

Exit status 0 when every score is equal, 1 otherwise.
"""
import random
import sys

from Bio import Align

from protein_pairs import print_matrix, proteins, read_matrix, run_pelmar, substitution_array

CUT = 150


def pelmar_scores(pelmar, pairs):
    script = ["GapDM := copy(PamDM): GapDM[DelCost] := proc(k, pam) -(20 + 3 * ln(k)) end:"] + print_matrix("GapDM") + [
        "gaps := '':",
        "for k to %d do gaps := gaps . 'A': printf('%%.17g\\n', DynProgScore('', gaps, GapDM, Global)[1]) od:"
        % (2 * CUT),
        "Pairs := [%s]:" % ", ".join("[%d, %d]" % (i + 1, j + 1) for i, j in pairs),
        "cut := proc(s) if length(s) > %d then s[1..%d] else s fi end:" % (CUT, CUT),
        "for p in Pairs do",
        "  x := cut(Proteins[p[1]]): y := cut(Proteins[p[2]]):",
        "  printf('%.17g %.17g\\n', DynProgBoth(x, y, GapDM, Local)[1], DynProgBoth(x, y, GapDM, Global)[1])",
        "od:",
    ]
    lines = run_pelmar(pelmar, script)
    costs = [float(v) for v in lines[400:400 + 2 * CUT]]
    rest = lines[400 + 2 * CUT:400 + 2 * CUT + len(pairs)]
    scores = [tuple(float(v) for v in line.split()) for line in rest if line]
    if len(scores) != len(pairs):
        sys.exit("pelmar printed %d score lines for %d pairs:\n%s" % (len(scores), len(pairs), "\n".join(lines)[-2000:]))
    return read_matrix(lines), costs, scores


def aligner(sim, costs, mode):
    a = Align.PairwiseAligner()
    a.substitution_matrix = substitution_array(sim)
    a.mode = mode

    def gap(start, length):
        return costs[length - 1]

    a.target_gap_score = gap
    a.query_gap_score = gap
    return a


def main():
    pelmar = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    seqs = [s[:CUT] for s in proteins()]
    rng = random.Random(17)
    pairs = [tuple(rng.sample(range(len(seqs)), 2)) for _ in range(count)]
    sim, costs, scores = pelmar_scores(pelmar, pairs)
    local, glob = aligner(sim, costs, "local"), aligner(sim, costs, "global")
    failures = 0
    for (i, j), (s_local, s_global) in zip(pairs, scores):
        x, y = seqs[i], seqs[j]
        for name, got, want in (("Local", s_local, local.score(x, y)), ("Global", s_global, glob.score(x, y))):
            if got != want:
                failures += 1
                print("%s %d %d: pelmar %.17g, Biopython %.17g" % (name, i + 1, j + 1, got, want))
    compared = 2 * len(pairs)
    print("%d scores compared, %d equal" % (compared, compared - failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
