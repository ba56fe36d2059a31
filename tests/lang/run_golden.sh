#!/bin/sh
# Runs one golden script: tests/lang/NAME.pel on standard input of
# `pelmar -q -B -l lib [NAME.args]`, from the repository root. The output
# (standard output and standard error) must equal NAME.out byte for byte and
# the exit status NAME.status (0 when absent). NAME.limit gives an
# address-space limit in KiB for the run; such a script is skipped (status
# 77) when PELMAR_SANITIZED is set, as a sanitizer cannot start under one.
pelmar=$1 name=$2
dir=tests/lang
args=
[ -f "$dir/$name.args" ] && args=$(cat "$dir/$name.args")
if [ -f "$dir/$name.limit" ]; then
  if [ -n "${PELMAR_SANITIZED:-}" ]; then
    echo "skipped: an address-space limit under a sanitizer"
    exit 77
  fi
  ulimit -v "$(cat "$dir/$name.limit")"
fi
want_status=0
[ -f "$dir/$name.status" ] && want_status=$(cat "$dir/$name.status")
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
# shellcheck disable=SC2086  # NAME.args holds several options
"$pelmar" -q -B -l lib $args <"$dir/$name.pel" >"$actual" 2>&1
status=$?
ok=0
if ! cmp -s "$actual" "$dir/$name.out"; then
  echo "output differs from $dir/$name.out:"
  diff "$dir/$name.out" "$actual" | head -n 40
  ok=1
fi
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"
  ok=1
fi
exit $ok
