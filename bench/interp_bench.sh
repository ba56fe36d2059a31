#!/bin/sh
# The interpreter beside CPython and Lua: recursive fib(27), an arithmetic
# loop of 10^7 iterations, 10^6 calls of a built-in, and start-up alone.
# Each figure is the median of 5 whole-process runs in seconds; start-up
# (an empty program) is reported apart. Peers that are missing show n/a.
cd "$(dirname "$0")/.."
pelmar=${PELMAR:-build-bench/pelmar}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/fib.pel" <<'P'
fib := proc(n) if n < 2 then n else fib(n-1)+fib(n-2) fi end: fib(27);
P
cat >"$tmp/fibr.pel" <<'P'
fib := proc(n) if n < 2 then return(n) fi; return(fib(n-1)+fib(n-2)) end: fib(27);
P
cat >"$tmp/loop.pel" <<'P'
s := 0: for i to 10^7 do s := s + 2*i - 1 od: s;
P
cat >"$tmp/calls.pel" <<'P'
c := 0: for i to 10^6 do if Identical(i, i) then c := c + 1 fi od: c;
P
: >"$tmp/empty.pel"
cat >"$tmp/fib.py" <<'P'
def fib(n):
    return n if n < 2 else fib(n-1) + fib(n-2)
print(fib(27))
P
cat >"$tmp/loop.py" <<'P'
def f():
    s = 0
    for i in range(1, 10**7 + 1):
        s = s + 2*i - 1
    return s
print(f())
P
cat >"$tmp/calls.py" <<'P'
def f():
    c = 0
    for i in range(1, 10**6 + 1):
        if isinstance(i, int):
            c += 1
    return c
print(f())
P
: >"$tmp/empty.py"
cat >"$tmp/fib.lua" <<'P'
local function fib(n) if n < 2 then return n else return fib(n-1) + fib(n-2) end end
print(fib(27))
P
cat >"$tmp/loop.lua" <<'P'
local s = 0
for i = 1, 10^7 do s = s + 2*i - 1 end
print(string.format("%d", s))
P
cat >"$tmp/calls.lua" <<'P'
local c = 0
for i = 1, 10^6 do if rawequal(i, i) then c = c + 1 end end
print(c)
P
: >"$tmp/empty.lua"

# median of 5 runs of a command, in seconds with millisecond resolution
median() {
  for k in 1 2 3 4 5; do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 </dev/null || true
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000000 )) >>"$tmp/times"
  done
  ms=$(tail -n 5 "$tmp/times" | sort -n | sed -n 3p)
  printf "%d.%03d" $((ms / 1000)) $((ms % 1000))
}

run_pelmar() { median "$pelmar" -q -B -l lib -i "$1"; }
python=$(command -v /usr/bin/python3 || command -v python3)
run_python() { [ -n "$python" ] && median "$python" "$1" || echo n/a; }
run_lua() { command -v lua5.4 >/dev/null && median lua5.4 "$1" || echo n/a; }

printf "%-22s %10s %10s %10s\n" "case (s, median of 5)" pelmar python3 lua5.4
for case in empty fib fibr loop calls; do
  py=$case
  [ "$case" = fibr ] && py=fib
  printf "%-22s %10s %10s %10s\n" "$case" "$(run_pelmar "$tmp/$case.pel")" \
    "$(run_python "$tmp/$py.py")" "$(run_lua "$tmp/$py.lua")"
done
