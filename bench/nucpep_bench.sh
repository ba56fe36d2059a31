#!/bin/sh
# DNA against protein side by side with genewise (Debian's wise package) on
# the pair of nucpep_bench's forward-pass table, a random 20 kb x 500 aa
# pair: genewise's default model on the forward strand, best of 3 runs, in
# cells per second of the same 10^7 cells. Installs wise when missing (as
# root). Run from the repository root; PELMAR names the built pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
bench=$(dirname "$PELMAR")/bench/nucpep_bench
command -v genewise >/dev/null 2>&1 || apt-get install -y --no-install-recommends wise >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" --fasta "$tmp"
best=
for run in 1 2 3; do
  start=$(date +%s.%N)
  genewise -tfor -quiet "$tmp/nucpep_pep.fa" "$tmp/nucpep_dna.fa" >"$tmp/genewise.out" 2>/dev/null
  end=$(date +%s.%N)
  best=$(echo "$start $end ${best:-1e9}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
done
echo "$best" | awk '{ printf "genewise -tfor, 20000 bases x 500 amino acids: %.3f s, %.3g cells/s\n", $1, 1e7 / $1 }'
