#!/bin/sh
# Operating-system services beside CPython 3:
# - command: TimedCallSystem('head -c 100000000 /dev/zero', 0), 100 MB of
#   output collected, against subprocess.run(..., shell=True, capture_output=True);
# - roundtrips: 10^4 messages of 1 kB sent and received back through a C++
#   echo peer on a Unix-domain socket, against a CPython client with the same
#   framing;
# - big: one 9 MB body there and back through the same peer.
# Each figure is the median of 9 runs of the timed part alone, in seconds;
# the last column is pelmar's time over CPython's.
cd "$(dirname "$0")/.."
pelmar=${PELMAR:-build-bench/pelmar}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python=$(command -v /usr/bin/python3 || command -v python3)
g++ -std=c++20 -O2 -o "$tmp/echo_peer" bench/echo_peer.cpp || exit 1
printf 'pw\n' >"$tmp/pw"
handshake=19  # the 3 password bytes and the 16-byte identification
export IPC_PW="$tmp/pw"

cat >"$tmp/command.pel" <<'P'
t := rtime(): r := TimedCallSystem('head -c 100000000 /dev/zero', 0): e := rtime() - t:
if length(r[2]) <> 100000000 then error('short output') fi:
printf('command %.4f\n', e);
P
cat >"$tmp/command.py" <<'P'
import subprocess, time
t = time.perf_counter()
r = subprocess.run('head -c 100000000 /dev/zero', shell=True, capture_output=True)
e = time.perf_counter() - t
assert len(r.stdout) == 100000000
print('command %.4f' % e)
P
cat >"$tmp/sockets.pel" <<'P'
ConnectTcp(SOCKET, false):
m := CreateString(1000, x):
t := rtime(): for i to 10000 do SendTcp(m); r := ReceiveTcp(10) od: e := rtime() - t:
if r <> m then error('echo differs') fi:
printf('roundtrips %.4f\n', e);
b := CreateString(9000000, y):
t := rtime(): SendTcp(b): r := ReceiveTcp(60): e := rtime() - t:
if length(r) <> 9000000 then error('short body') fi:
printf('big %.4f\n', e);
DisconnectTcp():
P
cat >"$tmp/sockets.py" <<'P'
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall(open(os.environ['IPC_PW'], 'rb').read(1024) + b'%7d %7d ' % (0, os.getpid()))
def recv_exactly(n):
    buf = bytearray(n)
    view = memoryview(buf)
    got = 0
    while got < n:
        k = s.recv_into(view[got:])
        if k == 0:
            raise EOFError
        got += k
    return bytes(buf)
def send(body):
    s.sendall(b'%7d ' % len(body) + body)
def receive():
    return recv_exactly(int(recv_exactly(8)))
m = b'x' * 1000
t = time.perf_counter()
for i in range(10000):
    send(m)
    r = receive()
e = time.perf_counter() - t
assert r == m
print('roundtrips %.4f' % e)
b = b'y' * 9000000
t = time.perf_counter()
send(b)
r = receive()
e = time.perf_counter() - t
assert len(r) == 9000000
print('big %.4f' % e)
s.close()
P

# One run of the socket cases: a fresh peer, then the client; prints its lines.
sockets_pelmar() {
  "$tmp/echo_peer" "$tmp/s" $handshake &
  while [ ! -S "$tmp/s" ]; do sleep 0.01; done
  sed "s|SOCKET|'$tmp/s'|" "$tmp/sockets.pel" | "$pelmar" -q -B -l lib
  wait
}
sockets_python() {
  "$tmp/echo_peer" "$tmp/s" $handshake &
  while [ ! -S "$tmp/s" ]; do sleep 0.01; done
  "$python" "$tmp/sockets.py" "$tmp/s"
  wait
}

for k in 1 2 3 4 5 6 7 8 9; do
  "$pelmar" -q -B -l lib <"$tmp/command.pel" >>"$tmp/pelmar.txt"
  sockets_pelmar >>"$tmp/pelmar.txt"
  "$python" "$tmp/command.py" >>"$tmp/python.txt"
  sockets_python >>"$tmp/python.txt"
done

# median of the 9 figures of a case in a file
median() { grep "^$1 " "$2" | awk '{ print $2 }' | sort -n | sed -n 5p; }

printf "%-26s %10s %10s %10s\n" "case (s, median of 9)" pelmar python3 ratio
for case in command roundtrips big; do
  pe=$(median $case "$tmp/pelmar.txt")
  py=$(median $case "$tmp/python.txt")
  ratio=$(awk -v a="$pe" -v b="$py" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
  printf "%-26s %10s %10s %10s\n" "$case" "$pe" "$py" "$ratio"
done
