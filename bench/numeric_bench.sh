#!/bin/sh
# The numeric evaluator beside CPython: a sum over a range of 10^6 terms (the
# sum built-in, compensated) and a loop of 10^6 statements calling two maths
# functions. Each figure is the median of 5 whole-process runs in seconds,
# start-up included; the last column is pelmar's time over CPython's.
cd "$(dirname "$0")/.."
pelmar=${PELMAR:-build-bench/pelmar}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/rangesum.pel" <<'P'
sum(i^2, i=1..10^6);
P
cat >"$tmp/mathloop.pel" <<'P'
s := 0: for i to 10^6 do s := s + sqrt(i)*sin(i) od: s;
P
cat >"$tmp/rangesum.py" <<'P'
print(sum(i*i for i in range(1, 10**6+1)))
P
cat >"$tmp/mathloop.py" <<'P'
import math
def f():
    s = 0
    for i in range(1, 10**6 + 1):
        s = s + math.sqrt(i)*math.sin(i)
    return s
print(f())
P

# median of 5 runs of a command, in seconds
median() {
  for k in 1 2 3 4 5; do
    /usr/bin/env time -f %e "$@" >/dev/null 2>>"$tmp/times" </dev/null || true
  done
  tail -n 5 "$tmp/times" | sort -n | sed -n 3p
}

python=$(command -v /usr/bin/python3 || command -v python3)
printf "%-22s %10s %10s %10s\n" "case (s, median of 5)" pelmar python3 ratio
for case in rangesum mathloop; do
  pe=$(median "$pelmar" -q -B -l lib -i "$tmp/$case.pel")
  if [ -n "$python" ]; then
    py=$(median "$python" "$tmp/$case.py")
    ratio=$(awk -v a="$pe" -v b="$py" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
  else
    py=n/a ratio=n/a
  fi
  printf "%-22s %10s %10s %10s\n" "$case" "$pe" "$py" "$ratio"
done
