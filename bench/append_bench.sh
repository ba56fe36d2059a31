#!/bin/sh
# Growing and ordering lists.
#
# append: the loop `L := append(L, i)` to 10^5 and to 10^6 elements, per
# append, as a whole (start-up taken off) and for the append alone (the same
# loop without it taken off); the time per append at 10^6 should stay within
# 1.5 times that at 10^5 (a long list grows in place, in amortised constant
# time).
# sort: 10^6 random non-integral numbers, written once as a list literal for
# pelmar and as a plain list for python3. pelmar's figure is a run with five
# sorts less the same run without them, divided by five; python3 times
# sorted() alone.
# The ratio pelmar/python3 should be at most 1.0. A packed vector of the same
# numbers is timed the same way.
# Each figure is the median of 5 runs, in seconds.
cd "$(dirname "$0")/.."
pelmar=${PELMAR:-build-bench/pelmar}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The median wall-clock seconds of 5 runs of pelmar on a script.
median_run() {
  for k in 1 2 3 4 5; do
    start=$(date +%s.%N)
    "$pelmar" -q -B -l lib <"$1" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
  done | sort -n | sed -n 3p
}

# Ten lists of 10^5 elements, one of 10^6: 10^6 appends either way.
for n in 100000 1000000; do
  r=$((1000000 / n))
  echo "for r to $r do L := []: for i to $n do L := append(L, i) od od: length(L);" >"$tmp/append$n.pel"
  echo "for r to $r do L := []: for i to $n do L := L od od: length(L);" >"$tmp/loop$n.pel"
done
: >"$tmp/empty.pel"
e=$(median_run "$tmp/empty.pel")
a5=$(median_run "$tmp/append100000.pel")
l5=$(median_run "$tmp/loop100000.pel")
a6=$(median_run "$tmp/append1000000.pel")
l6=$(median_run "$tmp/loop1000000.pel")
# The whole loop per append (start-up taken off), and the append's own share
# (the same loop without the append taken off).
whole5=$(echo "($a5 - $e) / 1000000 * 10^9" | bc -l)
whole6=$(echo "($a6 - $e) / 1000000 * 10^9" | bc -l)
own5=$(echo "($a5 - $l5) / 1000000 * 10^9" | bc -l)
own6=$(echo "($a6 - $l6) / 1000000 * 10^9" | bc -l)
printf 'append loop   10^5: %6.1f ns each   10^6: %6.1f ns each   ratio %.2f\n' \
  "$whole5" "$whole6" "$(echo "$whole6 / $whole5" | bc -l)"
printf 'append alone  10^5: %6.1f ns each   10^6: %6.1f ns each   ratio %.2f\n' \
  "$own5" "$own6" "$(echo "$own6 / $own5" | bc -l)"

if ! command -v python3 >/dev/null; then
  echo "sort: python3 missing, n/a"
  exit 0
fi
python3 - "$tmp" <<'P'
import random, sys
tmp = sys.argv[1]
random.seed(1)
xs = [random.uniform(-1e6, 1e6) for _ in range(10**6)]
literal = '[' + ', '.join(repr(x) for x in xs) + ']'
with open(tmp + '/load.pel', 'w') as f:
    f.write('L := ' + literal + ': L[1];\n')
with open(tmp + '/sort.pel', 'w') as f:
    f.write('L := ' + literal + ': for r to 5 do S := sort(L) od: S[1];\n')
with open(tmp + '/pload.pel', 'w') as f:
    f.write('L := ' + literal + ': P := CreateArray(1..length(L)) + L: P[1];\n')
with open(tmp + '/psort.pel', 'w') as f:
    f.write('L := ' + literal + ': P := CreateArray(1..length(L)) + L: for r to 5 do S := sort(P) od: S[1];\n')
with open(tmp + '/sort.py', 'w') as f:
    f.write('import time\nxs = ' + literal + '\n'
            'best = []\n'
            'for _ in range(5):\n'
            '    t = time.perf_counter(); s = sorted(xs); best.append(time.perf_counter() - t)\n'
            'print(sorted(best)[2])\n')
P
load=$(median_run "$tmp/load.pel")
sorted=$(median_run "$tmp/sort.pel")
pload=$(median_run "$tmp/pload.pel")
psorted=$(median_run "$tmp/psort.pel")
py=$(python3 "$tmp/sort.py")
ps=$(echo "($sorted - $load) / 5" | bc -l)
pp=$(echo "($psorted - $pload) / 5" | bc -l)
printf 'sort 10^6     pelmar list: %.3f s   packed: %.3f s   python3 sorted: %.3f s   ratio %.2f\n' \
  "$ps" "$pp" "$py" "$(echo "$ps / $py" | bc -l)"
