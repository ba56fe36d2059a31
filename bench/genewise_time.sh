#!/bin/sh
# genewise_time.sh PEPTIDE.fa DNA.fa CELLS LABEL: genewise's default model
# on the forward strand (Debian's wise package, installed when missing, as
# root), best of 3 runs, printed with the cells per second of CELLS cells.
set -eu
command -v genewise >/dev/null 2>&1 || apt-get install -y --no-install-recommends wise >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
best=
for run in 1 2 3; do
  start=$(date +%s.%N)
  genewise -tfor -quiet "$1" "$2" >"$out" 2>/dev/null
  end=$(date +%s.%N)
  best=$(echo "$start $end ${best:-1e9}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
done
echo "$best $3" | awk -v label="$4" '{ printf "genewise -tfor, %s: %.3f s, %.3g cells/s\n", label, $1, $2 / $1 }'
