#!/bin/sh
# The orderings on public instances with known optima: ComputeCubicTSP with 1
# and 10 iterations on dantzig42 (699), gr120 (6942) and d493 (35002),
# ComputeQuarticTSP on dantzig42 and gr120; length, gap to the optimum and
# processor seconds of each, beside Christofides's tour from networkx. Then
# the bars: with 10 iterations dantzig42 and gr120 within 2% of the optimum,
# d493 within 5%, and every cubic tour no longer than Christofides's.
# dantzig42 and gr120 come from glpk-utils' examples, d493's coordinates
# from the committed fixture; installs glpk-utils and python3-networkx when
# missing (as root). Run from the repository root; PELMAR names the built
# pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
examples=/usr/share/doc/glpk-utils/examples/tsp
missing=
[ -e $examples/gr120.tsp ] || [ -e $examples/gr120.tsp.gz ] || missing="$missing glpk-utils"
/usr/bin/python3 -c 'import networkx' 2>/dev/null || missing="$missing python3-networkx"
if [ -n "$missing" ]; then
  # shellcheck disable=SC2086  # a list of package names
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

instance() {  # NAME: the TSPLIB file
  if [ -e "$examples/$1.tsp" ]; then echo "$examples/$1.tsp"
  elif [ -e "$examples/$1.tsp.gz" ]; then gzip -dc "$examples/$1.tsp.gz" >"$tmp/$1.tsp"; echo "$tmp/$1.tsp"
  else echo "tests/lang/fixtures/$1.tsp"
  fi
}
for name in dantzig42 gr120 d493; do
  file=$(instance $name)
  /usr/bin/python3 tests/tools/tsplib_matrix.py pel "$name" "TSPLIB instance $file" "$file" >"$tmp/$name.pel"
  /usr/bin/python3 tests/tools/tsplib_matrix.py json "$file" >"$tmp/$name.json"
done

cat >"$tmp/run.pel" <<PEL
TourLength := proc(D, t) local n, s, i;
  n := length(t); s := 0;
  for i to n do s := s + D[t[i], t[mod(i, n) + 1]] od;
  s
end:
Run := proc(name, D, routine, label, iterations, optimum) local t0, t, secs, len;
  SetRand(1);
  t0 := time(); t := routine(D, iterations); secs := time() - t0;
  len := TourLength(D, t);
  printf('%-10s %-18s %3d %8d %8d %7.2f%% %9.2f\n', name, label, iterations, len, optimum,
    100 * (len - optimum) / optimum, secs)
end:
ReadProgram('$tmp/dantzig42.pel'): ReadProgram('$tmp/gr120.pel'): ReadProgram('$tmp/d493.pel'):
printf('%-10s %-18s %3s %8s %8s %8s %9s\n', 'instance', 'routine', 'its', 'length', 'optimum', 'gap', 'seconds');
for it in [1, 10] do
  Run('dantzig42', dantzig42, ComputeCubicTSP, 'ComputeCubicTSP', it, 699);
  Run('gr120', gr120, ComputeCubicTSP, 'ComputeCubicTSP', it, 6942);
  Run('d493', d493, ComputeCubicTSP, 'ComputeCubicTSP', it, 35002);
  Run('dantzig42', dantzig42, ComputeQuarticTSP, 'ComputeQuarticTSP', it, 699);
  Run('gr120', gr120, ComputeQuarticTSP, 'ComputeQuarticTSP', it, 6942)
od:
PEL
"$PELMAR" -q -B -l lib <"$tmp/run.pel" | tee "$tmp/ours.txt"
echo "Christofides (networkx): instance length seconds"
/usr/bin/python3 bench/tsp_peer.py "$tmp/dantzig42.json" "$tmp/gr120.json" "$tmp/d493.json" | tee "$tmp/peer.txt"

awk '
  FNR == NR { peer[$1] = $2; next }
  $3 == 10 && $1 == "d493" { bar = 5 }
  $3 == 10 && $1 != "d493" { bar = 2 }
  $3 == 10 { gap = 100 * ($4 - $5) / $5; printf "bar %s %s within %d%%: %s (%.2f%%)\n", $1, $2, bar, gap <= bar ? "met" : "MISSED", gap }
  $2 == "ComputeCubicTSP" { printf "bar %s cubic, %d iteration(s), no longer than Christofides (%d): %s\n", $1, $3, peer[$1], $4 <= peer[$1] ? "met" : "MISSED" }
' "$tmp/peer.txt" "$tmp/ours.txt"
