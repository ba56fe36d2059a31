#!/bin/sh
# The interpreter beside CPython and Lua: recursive fib(27), an arithmetic
# loop of 10^7 iterations, 10^6 calls of a built-in, 10^6 printed lines (by
# printf, and by lprint, which flushes every line), and start-up alone.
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
cat >"$tmp/printf.pel" <<'P'
for i to 10^6 do printf('%d\n', i) od:
P
cat >"$tmp/lprint.pel" <<'P'
for i to 10^6 do lprint(i) od:
P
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
cat >"$tmp/printf.py" <<'P'
import sys
for i in range(1, 10**6 + 1):
    sys.stdout.write('%d\n' % i)
P
cat >"$tmp/lprint.py" <<'P'
for i in range(1, 10**6 + 1):
    print(i, flush=True)
P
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
cat >"$tmp/printf.lua" <<'P'
for i = 1, 1000000 do io.write(string.format("%d\n", i)) end
P
cat >"$tmp/lprint.lua" <<'P'
for i = 1, 1000000 do print(i) io.stdout:flush() end
P

. bench/timing.sh

python=$(command -v /usr/bin/python3 || command -v python3)
lua=$(command -v lua5.4)

# The three interpreters take turns, run by run, so that a burst of load on
# the machine falls on all of them alike.
printf "%-22s %10s %10s %10s\n" "case (s, median of 5)" pelmar python3 lua5.4
for case in empty fib fibr loop calls printf lprint; do
  py=$case
  [ "$case" = fibr ] && py=fib
  : >"$tmp/pel.t"; : >"$tmp/py.t"; : >"$tmp/lua.t"
  for k in 1 2 3 4 5; do
    run_us "$pelmar" -q -B -l lib -i "$tmp/$case.pel" >>"$tmp/pel.t"
    [ -n "$python" ] && run_us "$python" "$tmp/$py.py" >>"$tmp/py.t"
    [ -n "$lua" ] && run_us "$lua" "$tmp/$py.lua" >>"$tmp/lua.t"
  done
  p=$(median "$tmp/pel.t")
  y=n/a; [ -n "$python" ] && y=$(median "$tmp/py.t")
  l=n/a; [ -n "$lua" ] && l=$(median "$tmp/lua.t")
  printf "%-22s %10s %10s %10s\n" "$case" "$p" "$y" "$l"
done
