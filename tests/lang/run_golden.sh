#!/bin/sh
# Runs one golden script: tests/lang/NAME.pel on standard input of
# `pelmar -q -B -l LIB [NAME.args]`. The output (standard output and standard
# error) must equal NAME.out byte for byte and the exit status NAME.status
# (0 when absent). NAME.limit gives an address-space limit in KiB for the
# run; such a script is skipped (status 77) when PELMAR_SANITIZED is set, as
# a sanitizer cannot start under one.
#
# Each run has a scratch folder of its own, made fresh in the temporary
# folder, as its working directory, and removed afterwards: a script writes
# relative names and never meets another run's files. LIB is the repository's
# lib/ by absolute path. In the scratch folder:
# - fixtures/ is tests/lang/fixtures/, to read only: the run fails if anything
#   in it changed;
# - the files and folders that NAME.fixtures lists (names in
#   tests/lang/fixtures/, one a line) are copies under their own names, for
#   scripts that write beside them (a database and the side files its loading
#   writes next to it).
pelmar=$1 name=$2
dir=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$dir/../.." && pwd)
fixtures=$dir/fixtures

# The runner keeps its own files beside work/, the script's folder.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pelmar_golden_$name.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM
work=$scratch/work
mkdir "$work" || exit 1
ln -s "$fixtures" "$work/fixtures"
if [ -f "$dir/$name.fixtures" ]; then
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    cp -R "$fixtures/$file" "$work/" || exit 1
  done <"$dir/$name.fixtures"
fi
: >"$scratch/started"

args=
[ -f "$dir/$name.args" ] && args=$(cat "$dir/$name.args")
limit=
if [ -f "$dir/$name.limit" ]; then
  if [ -n "${PELMAR_SANITIZED:-}" ]; then
    echo "skipped: an address-space limit under a sanitizer"
    exit 77
  fi
  limit=$(cat "$dir/$name.limit")
fi
want_status=0
[ -f "$dir/$name.status" ] && want_status=$(cat "$dir/$name.status")

# The subshell is the process that becomes pelmar: limits of the run (ulimit)
# go here, before the exec.
# shellcheck disable=SC2086  # NAME.args holds several options
(
  cd "$work" || exit 1
  if [ -n "$limit" ]; then ulimit -v "$limit" || exit 1; fi
  exec "$pelmar" -q -B -l "$root/lib" $args
) <"$dir/$name.pel" >"$scratch/actual" 2>&1
status=$?

ok=0
if ! cmp -s "$scratch/actual" "$dir/$name.out"; then
  echo "output differs from tests/lang/$name.out:"
  diff "$dir/$name.out" "$scratch/actual" | head -n 40
  ok=1
fi
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"
  ok=1
fi
changed=$(find "$fixtures" -newer "$scratch/started")
if [ -n "$changed" ]; then
  echo "the script changed tests/lang/fixtures/ (list the files it writes beside in $name.fixtures):"
  echo "$changed"
  ok=1
fi
exit $ok
