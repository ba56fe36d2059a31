#!/bin/sh
# Makes tests/lang/fixtures/swiss_proteins.pel from real data, once: every
# other entry (the 1st, 3rd, ...) of the 100 Swiss-Prot entries that
# libswiss-perl ships as an example, 50 proteins; a letter outside the 20
# amino acids becomes X. The result is committed; the tests never need the
# package. Run from the repository root (as root, or with the package
# installed).
set -eu
swiss=/usr/share/doc/libswiss-perl/examples/SWISS100.dat
if [ ! -f "$swiss" ]; then
  apt-get install -y --no-install-recommends libswiss-perl
fi
out=tests/lang/fixtures/swiss_proteins.pel
python3 - "$swiss" >"$out" <<'PY'
import sys

AMINO = set("ARNDCQEGHILKMFPSTWYV")

entries, sequence, name = [], None, None
for line in open(sys.argv[1]):
    if line.startswith("ID "):
        name = line.split()[1]
    elif line.startswith("SQ "):
        sequence = []
    elif line.startswith("//"):
        entries.append((name, "".join(sequence)))
        sequence = None
    elif sequence is not None:
        letters = "".join(line.split())
        sequence.append("".join(c if c in AMINO else "X" for c in letters))

chosen = entries[::2]
print("# Real proteins, made by tests/tools/make_swiss_protein_fixture.sh: every")
print("# other entry of the 100 Swiss-Prot entries of libswiss-perl's example,")
print("# letters outside the 20 amino acids as X.")
print("ProteinNames := [" + ", ".join("'%s'" % n for n, _ in chosen) + "]:")
print("Proteins := [")
print(",\n".join("'%s'" % s for _, s in chosen) + "]:")
PY
