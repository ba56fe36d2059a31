#!/bin/sh
# DNA against protein side by side with genewise (Debian's wise package) on
# the pair of nucpep_bench's forward-pass table, a random 20 kb x 500 aa
# pair: genewise's default model on the forward strand, best of 3 runs, in
# cells per second of the same 10^7 cells. Installs wise when missing (as
# root). Run from the repository root; PELMAR names the built pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
bench=$(dirname "$PELMAR")/bench/nucpep_bench
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" --fasta "$tmp"
"$(dirname "$0")/genewise_time.sh" "$tmp/nucpep_pep.fa" "$tmp/nucpep_dna.fa" 1e7 "20000 bases x 500 amino acids"
