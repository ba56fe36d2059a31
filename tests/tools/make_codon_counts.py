#!/usr/bin/env python3
"""Writes tests/lang/fixtures/codon_counts.pel: a 64 x 64 codon mutation
count matrix for the codon alignment tests, rows and columns in the order
16 b1 + 4 b2 + b3 (bases A C G T), with equal codon frequencies.

Counts: 20 for codon pairs that code for the same amino acid (stops count as
one), 2 for pairs that differ in one base, 1 otherwise.
usage: tests/tools/make_codon_counts.py > tests/lang/fixtures/codon_counts.pel
"""

BASES = "ACGT"
# The standard genetic code in that order, stops as "$".
CODE = ("KNKNTTTTRSRSIIMI" "QHQHPPPPRRRRLLLL" "EDEDAAAAGGGGVVVV" "$Y$YSSSS$CWCLFLF")


def count(i, j):
    if CODE[i] == CODE[j]:
        return 20
    ci = (i // 16, i // 4 % 4, i % 4)
    cj = (j // 16, j // 4 % 4, j % 4)
    return 2 if sum(a != b for a, b in zip(ci, cj)) == 1 else 1


def main():
    print("# Made by tests/tools/make_codon_counts.py: codon mutation counts (20 for")
    print("# synonymous codons, 2 for one base changed, 1 otherwise) in the row order")
    print("# of CodonToCInt, and equal codon frequencies.")
    print("CodonCounts := [")
    rows = []
    for i in range(64):
        rows.append("  [" + ", ".join(str(count(i, j)) for j in range(64)) + "]")
    print(",\n".join(rows))
    print("]:")
    print("CodonFreqs := [" + ", ".join("1" for _ in range(64)) + "]:")


if __name__ == "__main__":
    main()
