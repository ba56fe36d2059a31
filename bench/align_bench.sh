#!/bin/sh
# Alignment passes side by side with peers on the same pairs: a 400-residue
# query against the first COUNT (default 2000) of the 20,000 proteins of
# DB.fasta.gz from Debian's mmseqs2-examples. pelmar's general one-row pass
# and two-lane kernel (align_bench, under the PAM 250 test matrix), Biopython's
# PairwiseAligner.score under the same matrix, parasail's scalar parasail_sw
# and parasail_nw in integers. Installs what is missing (as root).
# Run from the repository root; PELMAR names the built pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
count=${1:-2000}
bench=$(dirname "$PELMAR")/bench/align_bench
db=/usr/share/doc/mmseqs2/example-data/DB.fasta.gz
missing=
[ -f "$db" ] || missing="$missing mmseqs2-examples"
/usr/bin/python3 -c 'import Bio.Align' 2>/dev/null || missing="$missing python3-biopython"
[ -f /usr/include/parasail.h ] || missing="$missing libparasail-dev"
if [ -n "$missing" ]; then
  # shellcheck disable=SC2086  # a list of package names
  apt-get install -y --no-install-recommends $missing >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gzip -dc "$db" >"$tmp/db.fasta"
"$bench" "$tmp/db.fasta" "$count"
/usr/bin/python3 bench/align_peer.py "$PELMAR" "$tmp/db.fasta" "$count"
g++ -O2 -std=c++17 -o "$tmp/align_parasail" bench/align_parasail.cpp -lparasail
"$tmp/align_parasail" "$tmp/db.fasta" "$count"
