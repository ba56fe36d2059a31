#!/bin/sh
# DNA-protein match search beside genewise (Debian's wise package), and the
# memory of ParallelAllNucPepMatches:
# - genewise's default model on the forward strand over the random
#   10 kb x 500 aa pair of npsearch_bench's first table, best of 3 runs, in
#   cells per second of the same 5 * 10^6 cells;
# - the peak resident size of pelmar running ParallelAllNucPepMatches with
#   goal -1 and the GT..AG intron scores of the test suite over 1 and over
#   200 random pairs of 2 kb x 200 aa (the collector reclaims each item's
#   work before the next).
# Run from the repository root; PELMAR names the built pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
root=$(pwd)
bench=$(dirname "$PELMAR")/bench/npsearch_bench
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$bench" --fasta "$tmp"
"$(dirname "$0")/genewise_time.sh" "$tmp/npsearch_pep.fa" "$tmp/npsearch_dna.fa" 5e6 "10000 bases x 500 amino acids"

# 200 random pairs of 2000 bases and 200 amino acids.
/usr/bin/python3 - "$tmp" <<'EOF'
import random, sys
random.seed(224)
with open(sys.argv[1] + "/pairs_dna.db", "w") as dna, open(sys.argv[1] + "/pairs_pep.db", "w") as pep:
    dna.write("<DB>\n")
    pep.write("<DB>\n")
    for k in range(200):
        dna.write("<E><SEQ>%s</SEQ></E>\n" % "".join(random.choice("ACGT") for _ in range(2000)))
        pep.write("<E><SEQ>%s</SEQ></E>\n" % "".join(random.choice("ARNDCQEGHILKMFPSTWYV") for _ in range(200)))
    dna.write("<END>\n")
    pep.write("<END>\n")
EOF
for items in 1 200; do
  cat >"$tmp/run.pel" <<EOF
ReadProgram('$root/tests/lang/fixtures/dayhoff_counts.pel'):
ReadProgram('$root/tests/lang/fixtures/dayhoff_real.pel'):
ReadProgram('$root/tests/lang/fixtures/align_matrices.pel'):
ReadProgram('$root/tests/lang/fixtures/nucpep_gtag.pel'):
printlevel := 0:
NucDB := ReadDb('$tmp/pairs_dna.db'): PepDB := ReadDb('$tmp/pairs_pep.db'):
SeqOfs := proc(k) GetOffset(Entry(k), DB) + SearchString('<SEQ>', Entry(k)) + 5 end:
DB := NucDB: n := [seq(SeqOfs(k), k = 1..$items)]:
DB := PepDB: p := [seq(SeqOfs(k), k = 1..$items)]:
items := [seq(NucPepMatch(0, n[k], p[k], 2000, 200, 250, 0, noeval(GTAG(-30))), k = 1..$items)]:
t := time(): r := ParallelAllNucPepMatches(items, PamDM, -1):
printf('%d items: %d matches, %.2f s, ', $items, sum(length(x), x = r), time() - t);
EOF
  /usr/bin/time -f '%M kB peak resident' "$PELMAR" -q -B -l "$root/lib" <"$tmp/run.pel" 2>&1
done
