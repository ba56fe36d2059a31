#!/bin/sh
# Runs one plot script: tests/plot/NAME.pel on standard input of
# `pelmar -q -B -l LIB`, in a fresh scratch folder, with TMPDIR a fresh
# empty folder of its own (NAME.env, lines VAR=value, may set it or other
# variables instead). Checks, byte for byte:
# - the plot file temp.ps against NAME.ps (no NAME.ps: no temp.ps is made);
# - standard output and error against NAME.out (none: nothing is printed);
# and that the temporary folder is empty afterwards (no body file is left).
pelmar=$1 name=$2
dir=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$dir/../.." && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pelmar_plot_$name.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM
mkdir "$scratch/work" "$scratch/tmp" || exit 1

set -- "TMPDIR=$scratch/tmp"
if [ -f "$dir/$name.env" ]; then
  while IFS= read -r line; do
    [ -n "$line" ] && set -- "$@" "$line"
  done <"$dir/$name.env"
fi
(
  cd "$scratch/work" || exit 1
  exec env "$@" "$pelmar" -q -B -l "$root/lib"
) <"$dir/$name.pel" >"$scratch/output" 2>&1

ok=0
if [ -f "$dir/$name.ps" ]; then
  if ! cmp -s "$scratch/work/temp.ps" "$dir/$name.ps"; then
    echo "temp.ps differs from tests/plot/$name.ps:"
    diff "$dir/$name.ps" "$scratch/work/temp.ps" | head -n 40
    ok=1
  fi
elif [ -e "$scratch/work/temp.ps" ]; then
  echo "a temp.ps was written"
  ok=1
fi
want=/dev/null
[ -f "$dir/$name.out" ] && want=$dir/$name.out
if ! cmp -s "$scratch/output" "$want"; then
  echo "output differs from ${want}:"
  diff "$want" "$scratch/output" | head -n 20
  ok=1
fi
if [ -n "$(ls -A "$scratch/tmp")" ]; then
  echo "left in the temporary folder:"
  ls -A "$scratch/tmp"
  ok=1
fi
exit $ok
