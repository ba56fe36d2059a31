#!/bin/sh
# Renders every plot of tests/plot/*.ps with Ghostscript (exit status 77,
# skipped, when gs is missing):
# - to PNG on a page sized from the file's BoundingBox: status 0, nothing on
#   standard error, a non-empty image;
# - through the bbox device: some ink on the page; for the curve plots
#   (curve_*.ps) all of it within the declared BoundingBox, one point of
#   tolerance (the page is shifted by 100 points so that ink left of or
#   below the box would show);
# - text_escaped.ps through txtwrite: the text comes back exactly.
command -v gs >/dev/null 2>&1 || { echo "gs not installed"; exit 77; }
dir=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pelmar_render.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
gs_run() { gs -q -dSAFER -dBATCH -dNOPAUSE "$@"; }

ok=0
fail() {
  echo "$1"
  ok=1
}
for ps in "$dir"/*.ps; do
  name=$(basename "$ps" .ps)
  box=$(sed -n 's/^%%BoundingBox:0 0 \([0-9]*\) \([0-9]*\)$/\1 \2/p' "$ps")
  [ -n "$box" ] || { fail "$name: no BoundingBox"; continue; }
  set -- $box
  w=$1 h=$2
  gs_run -sDEVICE=png16m -dDEVICEWIDTHPOINTS="$w" -dDEVICEHEIGHTPOINTS="$h" -dFIXEDMEDIA \
    -sOutputFile="$scratch/$name.png" "$ps" >"$scratch/out" 2>"$scratch/err"
  status=$?
  [ "$status" -eq 0 ] || fail "$name: gs exit status $status"
  [ -s "$scratch/err" ] && fail "$name: gs wrote on standard error: $(head -n 3 "$scratch/err")"
  [ -s "$scratch/$name.png" ] || fail "$name: no image"

  ink=$(gs_run -sDEVICE=bbox -dDEVICEWIDTHPOINTS=$((w + 200)) -dDEVICEHEIGHTPOINTS=$((h + 200)) -dFIXEDMEDIA \
    -c '<< /BeginPage {pop 100 100 translate} >> setpagedevice' -f "$ps" 2>&1 |
    sed -n 's/^%%BoundingBox: \(.*\)$/\1/p')
  set -- $ink
  if [ $# -ne 4 ] || [ "$3" -le "$1" ] || [ "$4" -le "$2" ]; then
    fail "$name: no ink found ($ink)"
  else
    case $name in
      curve_*)
        if [ $(($1 - 100)) -lt -1 ] || [ $(($2 - 100)) -lt -1 ] || [ $(($3 - 100)) -gt $((w + 1)) ] ||
          [ $(($4 - 100)) -gt $((h + 1)) ]; then
          fail "$name: ink at $ink (shifted by 100) outside the BoundingBox 0 0 $w $h"
        fi
        ;;
    esac
  fi
done

text=$(gs_run -sDEVICE=txtwrite -sOutputFile=- "$dir/text_escaped.ps" | tr -d '\r' | sed 's/^ *//')
[ "$text" = 'a\)b(c\d' ] || fail "text_escaped: txtwrite gave '$text'"
exit $ok
