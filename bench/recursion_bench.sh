#!/bin/sh
# Deep recursion: how long a runaway recursion takes to be reported (it fills
# the interpreter's stack, then an error unwinds it), and a legitimate
# recursive sum of depth 100,000. Each figure is the median of 5 whole-process
# runs in seconds.
cd "$(dirname "$0")/.."
pelmar=${PELMAR:-build-bench/pelmar}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/runaway.pel" <<'P'
f := proc(n) f(n+1) end: f(1);
P
cat >"$tmp/sum.pel" <<'P'
s := proc(n) if n = 0 then 0 else n + s(n-1) fi end: s(100000);
P

. bench/timing.sh

printf "%-34s %10s\n" "case (s, median of 5)" pelmar
for case in runaway sum; do
  : >"$tmp/t"
  for k in 1 2 3 4 5; do
    run_us "$pelmar" -q -B -l lib -i "$tmp/$case.pel" >>"$tmp/t"
  done
  label=$case
  [ "$case" = runaway ] && label="runaway recursion reported"
  [ "$case" = sum ] && label="recursive sum, depth 100000"
  printf "%-34s %10s\n" "$label" "$(median "$tmp/t")"
done
