# Timing helpers of the whole-process benchmark scripts (sourced, not run).

# One whole-process run of a command: its wall time in microseconds.
run_us() {
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 </dev/null || true
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))
}

# The median of the five times in file $1, in seconds to 0.1 ms.
median() {
  us=$(sort -n "$1" | sed -n 3p)
  printf "%d.%04d" $((us / 1000000)) $((us % 1000000 / 100))
}
