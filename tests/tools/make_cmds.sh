#!/bin/sh
# Writes lib/cmds, the line editor's completion word list: every name the
# library binds at the start of a line (NAME := ...) and the language's
# keywords, one a line, sorted by bytes. With --check, writes nothing and
# fails when lib/cmds is not what it would write (ctest runs it so).
root=$(cd "$(dirname "$0")/../.." && pwd)
keywords='and by description do done elif else end external fi for from global if in intersect local minus module not od option options or proc quit stop then to union while'

words() {
  for f in "$root"/lib/*; do
    [ "$(basename "$f")" = cmds ] && continue
    sed -n 's/^\([A-Za-z_][A-Za-z_0-9]*\)[ \t]*:=.*/\1/p' "$f"
  done
  for k in $keywords; do echo "$k"; done
}

list=$(words | LC_ALL=C sort -u)
if [ "$1" = --check ]; then
  if [ "$list" != "$(cat "$root/lib/cmds")" ]; then
    echo "lib/cmds is out of date: run tests/tools/make_cmds.sh"
    printf '%s\n' "$list" | diff "$root/lib/cmds" - | head -n 20
    exit 1
  fi
  exit 0
fi
printf '%s\n' "$list" >"$root/lib/cmds"
