#!/bin/sh
# Makes tests/lang/fixtures/dayhoff_real.pel from real data, once: the PAM 20
# and PAM 250 log-odds matrices of Debian's emboss-data package and the
# residue counts of the 100 Swiss-Prot entries that libswiss-perl ships as an
# example. The result is committed; the tests never need the packages.
# Run from the repository root (as root, or with the packages installed).
set -eu
pam_dir=/usr/share/EMBOSS/data
swiss=/usr/share/doc/libswiss-perl/examples/SWISS100.dat
if [ ! -f "$pam_dir/EPAM20" ] || [ ! -f "$swiss" ]; then
  apt-get install -y --no-install-recommends emboss-data libswiss-perl
fi
out=tests/lang/fixtures/dayhoff_real.pel
python3 - "$pam_dir/EPAM20" "$pam_dir/EPAM250" "$swiss" >"$out" <<'PY'
import sys

AMINO = "ARNDCQEGHILKMFPSTWYV"  # the order of the language's amino-acid numbers

def matrix(path):
    rows, columns = {}, None
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        fields = line.split()
        if columns is None:
            columns = fields
        else:
            rows[fields[0]] = dict(zip(columns, map(int, fields[1:])))
    return [[rows[a][b] for b in AMINO] for a in AMINO]

def residue_counts(path):
    counts = dict.fromkeys(AMINO, 0)
    in_sequence = False
    for line in open(path):
        if line.startswith("SQ "):
            in_sequence = True
        elif line.startswith("//"):
            in_sequence = False
        elif in_sequence:
            for c in line:
                if c in counts:
                    counts[c] += 1
    return [counts[a] for a in AMINO]

def pel_matrix(m):
    return "[\n" + ",\n".join("  [" + ", ".join(str(x) for x in row) + "]" for row in m) + "]"

print("# Real data, made by tests/tools/make_real_pam_fixture.sh: the PAM 20 and")
print("# PAM 250 log-odds matrices of EMBOSS (EPAM20 in units of ln(2)/2, EPAM250")
print("# in units of ln(2)/3) and the residue counts of 100 Swiss-Prot entries,")
print("# amino acids in the order " + AMINO + ".")
print("EPAM20 := " + pel_matrix(matrix(sys.argv[1])) + ":")
print("EPAM250 := " + pel_matrix(matrix(sys.argv[2])) + ":")
print("ResidueCounts := [" + ", ".join(str(x) for x in residue_counts(sys.argv[3])) + "]:")
PY
echo "wrote $out"
