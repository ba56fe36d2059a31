#!/bin/sh
# Writes lib/help_index: for each library file that lib/pelmarit binds a name
# to load on first use, the names that file defines with a description, as
# help shows them. The help listing reads it to list those names without
# loading any file. Each file is loaded by PELMAR in a fresh session, and a
# name it binds at the start of a line (NAME := ...) is listed when it is
# then a procedure with a description.
# Usage: make_help_index.sh PELMAR [--check]; with --check, writes nothing
# and fails when lib/help_index is not what it would write (ctest runs it so).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
pelmar=$1
index="$root/lib/help_index"

# The files named by the ReadLibrary placeholders of lib/pelmarit.
placeholder_files() {
  sed -n 's/^[A-Za-z_][A-Za-z_0-9]*[[:blank:]]*:=[[:blank:]]*noeval(ReadLibrary(\([A-Za-z_][A-Za-z_0-9]*\).*/\1/p' \
    "$root/lib/pelmarit" | LC_ALL=C sort -u
}

# The arguments quoted and joined by commas: 'a', 'b'.
quoted_list() {
  quoted=$(printf "'%s', " "$@")
  printf '%s' "${quoted%, }"
}

# The names file $1 defines with a description, one a line, sorted; fails
# when pelmar answers anything else (an error loading the file).
described_names() {
  names=$(sed -n 's/^\([A-Za-z_][A-Za-z_0-9]*\)[[:blank:]]*:=.*/\1/p' "$root/lib/$1" | LC_ALL=C sort -u)
  # shellcheck disable=SC2086  # one name a word
  answer=$(printf "ReadLibrary('%s'):\nfor n in [%s] do\n  if type(symbol(n), procedure) and op(4, eval(symbol(n))) <> NULL then printf('%%s\\\\n', n) fi\nod:\n" \
    "$1" "$(quoted_list $names)" | "$pelmar" -q -B -l "$root/lib" 2>&1) || {
    printf 'loading lib/%s: pelmar failed\n%s\n' "$1" "$answer" >&2
    return 1
  }
  if [ -n "$answer" ] && printf '%s\n' "$answer" | grep -qv '^[A-Za-z_][A-Za-z_0-9]*$'; then
    printf 'loading lib/%s: %s\n' "$1" "$answer" >&2
    return 1
  fi
  printf '%s\n' "$answer"
}

# One entry a line: [file, {names}].
entries() {
  for f in $(placeholder_files); do
    names=$(described_names "$f") || exit 1
    [ -n "$names" ] || continue
    # shellcheck disable=SC2086  # one name a line
    printf "['%s', {%s}]\n" "$f" "$(quoted_list $names)"
  done
}

list=$(entries) || exit 1
text=$(
  echo "# help_index: written by tests/tools/make_help_index.sh (run it after changing"
  echo "# a library file or a placeholder of pelmarit; a ctest checks it). For each"
  echo "# library file a name is bound to load on first use, [file, {names}]: the"
  echo "# names it defines with a description. The help listing reads it, so that"
  echo "# it lists those names without loading the files."
  echo "["
  printf '%s\n' "$list" | sed '$!s/$/,/'
  echo "]:"
)
if [ "${2:-}" = --check ]; then
  if [ "$text" != "$(cat "$index")" ]; then
    echo "lib/help_index is out of date: run tests/tools/make_help_index.sh PELMAR"
    printf '%s\n' "$text" | diff "$index" - | head -n 20
    exit 1
  fi
  exit 0
fi
printf '%s\n' "$text" >"$index"
