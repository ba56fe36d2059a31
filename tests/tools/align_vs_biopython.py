#!/usr/bin/python3
"""Scores of real protein pairs under the PAM 250 test matrix, from pelmar and
from Biopython's PairwiseAligner, compared for exact equality.

Usage: align_vs_biopython.py PELMAR [PAIRS]   (run from the repository root)

pelmar prints its matrix (every score with %.17g) and its Local, Global and
CFE scores of PAIRS pairs (300 by default) of tests/lang/fixtures/
swiss_proteins.pel; Biopython scores the same pairs under that matrix, with an
X row of zeros. A gap of k residues costs FixedDel + (k-1) IncDel in pelmar;
PairwiseAligner scores it open_gap_score + (k-1) extend_gap_score, so
open_gap_score = FixedDel and extend_gap_score = IncDel.

CFE frees the leading gaps of one sequence and the trailing gaps of one
sequence. Biopython's free end gaps free both sequences' at once, so CFE is
compared with the best of the four settings that free the left end gaps of
one sequence and the right end gaps of one; where CFE is 0 or less the pair
is listed, not compared.

Exit status 0 when every compared score is equal, 1 otherwise.
"""
import random
import sys

from Bio import Align

from protein_pairs import print_matrix, proteins, read_matrix, run_pelmar, substitution_array


def pelmar_scores(pelmar, pairs):
    script = print_matrix("PamDM") + [
        "printf('%.17g %.17g\\n', PamDM[FixedDel], PamDM[IncDel]):",
        "Pairs := [%s]:" % ", ".join("[%d, %d]" % (i + 1, j + 1) for i, j in pairs),
        "for p in Pairs do",
        "  x := Proteins[p[1]]: y := Proteins[p[2]]:",
        "  printf('%.17g %.17g %.17g\\n', DynProgScore(x, y, PamDM, Local)[1],",
        "         DynProgScore(x, y, PamDM, Global)[1], DynProgScore(x, y, PamDM, CFE)[1])",
        "od:",
    ]
    lines = run_pelmar(pelmar, script)
    fixed, inc = (float(v) for v in lines[400].split())
    scores = [tuple(float(v) for v in line.split()) for line in lines[401:401 + len(pairs)]]
    if len(scores) != len(pairs):
        sys.exit("pelmar printed %d score lines for %d pairs:\n%s" % (len(scores), len(pairs), "\n".join(lines)[-2000:]))
    return read_matrix(lines), fixed, inc, scores


def aligner(sim, fixed, inc, mode):
    a = Align.PairwiseAligner()
    a.substitution_matrix = substitution_array(sim)
    a.mode = mode
    a.open_gap_score = fixed
    a.extend_gap_score = inc
    return a


def free_end_settings(sim, fixed, inc):
    """Global aligners with the left end gaps of one sequence and the right
    end gaps of one sequence free."""
    settings = []
    for left in ("target", "query"):
        for right in ("target", "query"):
            a = aligner(sim, fixed, inc, "global")
            setattr(a, left + "_left_open_gap_score", 0.0)
            setattr(a, left + "_left_extend_gap_score", 0.0)
            setattr(a, right + "_right_open_gap_score", 0.0)
            setattr(a, right + "_right_extend_gap_score", 0.0)
            settings.append(a)
    return settings


def main():
    pelmar = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    seqs = proteins()
    rng = random.Random(20)
    pairs = [tuple(rng.sample(range(len(seqs)), 2)) for _ in range(count)]
    sim, fixed, inc, scores = pelmar_scores(pelmar, pairs)
    local = aligner(sim, fixed, inc, "local")
    glob = aligner(sim, fixed, inc, "global")
    ends = free_end_settings(sim, fixed, inc)
    failures, listed = 0, 0
    for (i, j), (s_local, s_global, s_cfe) in zip(pairs, scores):
        x, y = seqs[i], seqs[j]
        want_local, want_global = local.score(x, y), glob.score(x, y)
        want_cfe = max(a.score(x, y) for a in ends)
        for name, got, want in (("Local", s_local, want_local), ("Global", s_global, want_global)):
            if got != want:
                failures += 1
                print("%s %d %d: pelmar %.17g, Biopython %.17g" % (name, i + 1, j + 1, got, want))
        if s_cfe <= 0:
            listed += 1
            print("CFE %d %d: %.17g (not compared), Biopython %.17g" % (i + 1, j + 1, s_cfe, want_cfe))
        elif s_cfe != want_cfe:
            failures += 1
            print("CFE %d %d: pelmar %.17g, Biopython %.17g" % (i + 1, j + 1, s_cfe, want_cfe))
    compared = 3 * len(pairs) - listed
    print("%d scores compared, %d equal, %d CFE pairs listed" % (compared, compared - failures, listed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
