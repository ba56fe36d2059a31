#!/bin/sh
# The collector's benchmarks beside their peers:
# 1. gc_bench: the collection pause over 10 MB, 100 MB and 1 GB of live
#    two-element lists, beside Lua 5.4's full collection (lua5.4 is installed
#    here when missing; nothing else needs it);
# 2. the language loop `for i to 10^k do x := [i, i+1] od:` at k = 6 and 7:
#    the store size after the last collection (its "bytes alloc" line), the
#    peak resident memory and the time, beside CPython 3's
#    `for i in range(10**k): x = [i, i+1]`.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
if ! command -v lua5.4 >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
  apt-get install -y lua5.4 >/dev/null 2>&1 || { apt-get update >/dev/null 2>&1 && apt-get install -y lua5.4 >/dev/null 2>&1; } || true
fi

echo "== collection pause"
build-bench/bench/gc_bench "${GC_BENCH_MAX_MB:-1024}"

echo "== allocating loop: store, peak resident memory, time"
times=$(mktemp)
trap 'rm -f "$times"' EXIT
printf '%-22s %10s %12s %10s\n' "run" "store MB" "peak RSS MB" "seconds"
for k in 6 7; do
  last=$(printf 'for i to 10^%s do x := [i, i+1] od:\n' "$k" |
    /usr/bin/time -f '%M %e' -o "$times" build-bench/pelmar -B -l lib 2>&1 |
    grep 'bytes alloc=' | tail -n 1)
  store=$(echo "$last" | sed -n 's/.*bytes alloc=\([0-9.]*\)\(Kb\|Mb\|Gb\).*/\1 \2/p' |
    awk '{ v = $1; if ($2 == "Kb") v /= 1024; if ($2 == "Gb") v *= 1024; printf "%.2f", v }')
  set -- $(tail -n 1 "$times"); rss=$1 secs=$2
  printf '%-22s %10s %12.1f %10s\n' "pelmar 10^$k" "${store:--}" "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')" "$secs"
  /usr/bin/time -f '%M %e' -o "$times" python3 -c "for i in range(10**$k): x = [i, i+1]"
  set -- $(tail -n 1 "$times"); rss=$1 secs=$2
  printf '%-22s %10s %12.1f %10s\n' "CPython 10^$k" "-" "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')" "$secs"
done
