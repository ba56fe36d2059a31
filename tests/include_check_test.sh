#!/bin/sh
# Runs tests/include_check.sh on small made-up trees: an upward include in
# either form, "dir/x.h" or <dir/x.h>, must fail the check; includes that keep
# to the layers, and system headers, must pass.
# Usage: tests/include_check_test.sh [CHECK_SCRIPT]
check=${1:-$(dirname "$0")/include_check.sh}
scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT
failed=0

# expect STATUS LINE...: a tree whose src/kernel/a.cpp holds LINE..., checked.
expect() {
  want=$1; shift
  rm -rf "$scratch/src"
  mkdir -p "$scratch/src/kernel" "$scratch/src/seq"
  printf '%s\n' "$@" > "$scratch/src/kernel/a.cpp"
  : > "$scratch/src/seq/b.cpp"
  sh "$check" "$scratch" > "$scratch/out" 2>&1
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "expected status $want, got $got, for: $*"
    cat "$scratch/out"
    failed=1
  fi
}

expect 1 '#include "seq/b.h"'
expect 1 '#include <seq/b.h>'
expect 1 '  #  include   <interp/eval.h>  // spaced out'
expect 0 '#include <vector>' '#include <sys/mman.h>' '#include "kernel/object.h"' '#include <kernel/store.h>'

# The domain folders reach the interpreter only through the door, in either form.
rm -rf "$scratch/src"; mkdir -p "$scratch/src/seq"
printf '#include <interp/eval.h>\n' > "$scratch/src/seq/b.cpp"
if sh "$check" "$scratch" > /dev/null 2>&1; then echo "<interp/eval.h> from seq/ passed"; failed=1; fi

exit $failed
