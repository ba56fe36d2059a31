#!/usr/bin/python3
"""Biopython's arbitrary-gap aligner on the 300-residue pair of convex_bench,
and the peak memory of pelmar aligning its 3000-residue pair.

Usage: convex_peer.py PELMAR PAIRS   (run from the repository root; PAIRS is
the convex_pairs.pel that convex_bench wrote)

Biopython's PairwiseAligner.score, global, scores the pair under the PAM 250
test matrix with gap functions that return pelmar's rounded costs of
-(20 + 3 ln k) (best of 3, processor seconds). pelmar's peak resident memory
(VmHWM) is measured for DynProgBoth Local on the 3000-residue pair and for the
same run without the alignment (the test matrices read, not the proteins).
"""
import sys
import time

sys.path.insert(0, "tests/tools")
from Bio import Align  # noqa: E402

from protein_pairs import FIXTURES, print_matrix, read_matrix, run_pelmar, substitution_array  # noqa: E402


MATRICES = FIXTURES[:3]  # the matrices without the proteins


def peak_rss_kib(pelmar, script):
    """Peak resident memory (VmHWM) of a pelmar run of script, in KiB, as the
    run itself reads it from /proc at its end."""
    lines = run_pelmar(pelmar, script + ["CallSystem('grep VmHWM /proc/$PPID/status'):"], MATRICES)
    return int(next(line for line in lines if line.startswith("VmHWM")).split()[1])


def main():
    pelmar, pairs = sys.argv[1], sys.argv[2]
    setup = ["ReadProgram('%s'):" % pairs,
             "GapDM := copy(PamDM): GapDM[DelCost] := proc(k, pam) -(20 + 3 * ln(k)) end:"]
    lines = run_pelmar(pelmar, setup + print_matrix("GapDM") + [
        "gaps := '':",
        "for k to 610 do gaps := gaps . 'A': printf('%.17g\\n', DynProgScore('', gaps, GapDM, Global)[1]) od:",
        "printf('%s\\n%s\\n', x300, y300):"])
    sim = read_matrix(lines)
    costs = [float(v) for v in lines[400:1010]]
    x, y = lines[1010], lines[1011]
    a = Align.PairwiseAligner()
    a.substitution_matrix = substitution_array(sim)
    a.mode = "global"
    a.target_gap_score = a.query_gap_score = lambda start, length: costs[length - 1]
    best = 1e30
    for _ in range(3):
        t0 = time.process_time()
        score = a.score(x, y)
        best = min(best, time.process_time() - t0)
    print("Biopython PairwiseAligner.score, gap functions, global, 300: %.4f s (score %.17g)" % (best, score))
    idle = peak_rss_kib(pelmar, setup)
    busy = peak_rss_kib(pelmar, setup + ["r := DynProgBoth(x3000, y3000, GapDM, Local):"])
    print("peak RSS of pelmar: %d KiB with DynProgBoth Local on the 3000 pair, %d KiB without" % (busy, idle))


if __name__ == "__main__":
    main()
