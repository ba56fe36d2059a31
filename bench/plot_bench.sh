#!/bin/sh
# DrawPlot of a prebuilt array of 10^6 values (sin(i/1000), i = 0..999999),
# timed by rtime around the call, beside gnuplot (Debian's gnuplot-nox,
# installed here when missing) writing the same values as PostScript, its
# whole run timed. Median of 5 runs each, in seconds; then both output sizes.
# The bar: pelmar's time at most gnuplot's.
cd "$(dirname "$0")/.."
pelmar=${PELMAR:-build-bench/pelmar}
if ! command -v gnuplot >/dev/null 2>&1; then
  SUDO=
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends gnuplot-nox >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/plot.pel" <<P
set(plotoutput = '$tmp/pelmar.ps'):
A := [seq(sin(i * 0.001), i = 0..999999)]:
t := rtime(DrawPlot(A)):
printf('%.3f\n', t);
P
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "%.17g\n", sin(i * 0.001) }' >"$tmp/values.txt"
cat >"$tmp/plot.gp" <<P
set terminal postscript
set output '$tmp/gnuplot.ps'
plot '$tmp/values.txt' with lines
P

median() { sort -n | sed -n 3p; }
for k in 1 2 3 4 5; do "$pelmar" -q -B -l lib <"$tmp/plot.pel"; done | median >"$tmp/pelmar.time"
for k in 1 2 3 4 5; do
  /usr/bin/env time -f %e gnuplot "$tmp/plot.gp" 2>&1 >/dev/null | tail -n 1
done | median >"$tmp/gnuplot.time"

p=$(cat "$tmp/pelmar.time") g=$(cat "$tmp/gnuplot.time")
printf "%-30s %10s %10s %8s\n" "10^6 values (s, median of 5)" pelmar gnuplot ratio
printf "%-30s %10s %10s %8s\n" "DrawPlot / whole gnuplot run" "$p" "$g" "$(awk "BEGIN { printf \"%.2f\", $p / $g }")"
printf "%-30s %10s %10s\n" "output bytes" "$(wc -c <"$tmp/pelmar.ps")" "$(wc -c <"$tmp/gnuplot.ps")"
