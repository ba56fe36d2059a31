#!/bin/sh
# TPIDistr at (25, 25, 25, 25) and (50, 50, 50, 50): processor seconds and
# peak memory of a whole pelmar run (less those of a run that only starts),
# and the largest relative and absolute errors of the entries against the
# exact values of the same recurrence carried out in integers by
# tests/tools/tpidistr_exact.py (a few minutes at 50; its count of runs,
# which agrees with it, is the quick way). Installs the time command when
# missing (as root). Run from the repository root; PELMAR names the built
# pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
if [ ! -x /usr/bin/time ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends time >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

measure() {  # STATEMENTS: "seconds peak-KB" of a pelmar run
  printf '%s\n' "$1" >"$tmp/run.pel"
  /usr/bin/time -f '%U %S %M' -o "$tmp/time" "$PELMAR" -q -B -l lib <"$tmp/run.pel" >/dev/null
  awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$tmp/time"
}

set -- $(measure 'x := 1:')
idle_kb=$2
printf '%-18s %9s %12s %14s %14s\n' sizes seconds 'peak MB' 'max rel error' 'max abs error'
for n in 25 50; do
  sizes="$n, $n, $n, $n"
  set -- $(measure "r := TPIDistr($sizes):")
  secs=$1 kb=$2
  printf 'for p in TPIDistr(%s) do printf(%s, p) od:\n' "$sizes" "'%.17g\n'" >"$tmp/values.pel"
  "$PELMAR" -q -B -l lib <"$tmp/values.pel" >"$tmp/values"
  set -- $(/usr/bin/python3 tests/tools/tpidistr_exact.py --compare --method recurrence $n $n $n $n <"$tmp/values")
  printf '%-18s %9s %12.1f %14s %14s\n' "($sizes)" "$secs" "$(echo "$kb $idle_kb" | awk '{ print ($1 - $2) / 1024 }')" "$1" "$2"
done
