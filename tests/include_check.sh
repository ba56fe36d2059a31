#!/bin/sh
# Checks that the includes of src/ run one way, down the layers
#   kernel < math < interp < seq < geneprot < algo
# with the program, src/main.cpp, on top of them all:
# - a file includes headers of its own folder and of the layers below it;
# - of interp/, the domain folders (seq, geneprot, algo) include only the
#   door, interp/host.h.
# Both forms, "dir/x.h" and <dir/x.h>, are checked: the include path names
# src/, so either reaches a project header.
# Every include that breaks a rule is printed as FILE:LINE with the include
# and the rule, and the check fails. A new folder under src/ takes its place
# in the list of layers below.
# Usage: tests/include_check.sh [SOURCE_ROOT]   (default: the current folder)
root=${1:-.}
cd "$root" || exit 2
find src -name '*.h' -o -name '*.cpp' | LC_ALL=C sort | xargs awk '
BEGIN {
  n = split("kernel math interp seq geneprot algo", layer, " ")
  for (i = 1; i <= n; i++) rank[layer[i]] = i
  bad = 0
}
FNR == 1 {
  split(FILENAME, part, "/")
  folder = part[2]
  exempt = FILENAME == "src/main.cpp"
  if (!exempt && !(folder in rank)) {
    printf "%s: src/%s is not a layer of tests/include_check.sh\n", FILENAME, folder
    bad = 1
  }
}
!exempt && (folder in rank) && /^[ \t]*#[ \t]*include[ \t]*["<]/ {
  header = $0
  sub(/^[^"<]*["<]/, "", header)
  sub(/[">].*$/, "", header)
  while (header ~ /^\.\.\//) sub(/^\.\.\//, "", header)
  if (header !~ /\//) next
  top = header
  sub(/\/.*$/, "", top)
  if (!(top in rank)) next
  rule = ""
  if (rank[top] > rank[folder])
    rule = folder " may not include the higher layer " top "/"
  else if (rank[folder] > rank["interp"] && top == "interp" && header != "interp/host.h")
    rule = "a domain module reaches the interpreter only through interp/host.h"
  if (rule != "") {
    printf "%s:%d: includes \"%s\": %s\n", FILENAME, FNR, header, rule
    bad = 1
  }
}
END { exit bad }
' || exit 1
