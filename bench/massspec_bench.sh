#!/bin/sh
# Mass spectrometry searches on real data, side by side with EMBOSS:
# - MassProfile2 (191) with one Trypsin digestion of 20 masses, and with a
#   Trypsin and a LysC digestion, over the 20,000 proteins of DB.fasta.gz
#   from Debian's mmseqs2-examples (residues/s) and over the EMBL entries of
#   emboss-test's hum1.dat as a DNA database (bases/s, both strands);
# - pepdigest -menu 1 over the same FASTA, the whole run (residues/s);
# - DynProgMassDb (193) with 3 fragments over the same proteins (entries/s)
#   and its peak RSS above that of the same session without the search.
# Installs what is missing (as root). Run from the repository root; PELMAR
# names the built pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
root=$(pwd)
fasta=/usr/share/doc/mmseqs2/example-data/DB.fasta.gz
embl=/usr/share/EMBOSS/test/embl/hum1.dat
missing=
[ -f "$fasta" ] || missing="$missing mmseqs2-examples"
command -v pepdigest >/dev/null 2>&1 || missing="$missing emboss"
[ -f "$embl" ] || missing="$missing emboss-test"
if [ -n "$missing" ]; then
  # shellcheck disable=SC2086  # a list of package names
  apt-get install -y --no-install-recommends $missing >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 tests/tools/seqdb_convert.py "$fasta" "$tmp/prot.db"
python3 tests/tools/seqdb_convert.py --dna "$embl" "$tmp/dna.db"
gzip -dc "$fasta" >"$tmp/db.fasta"

pel() { (cd "$tmp" && "$root/$PELMAR" -q -B -l "$root/lib"); }

# Tryptic and LysC masses of a 14-3-3 protein, as a sample would give them.
cat >"$tmp/queries.pel" <<'PEL'
One := Protein(DigestionWeights(Trypsin, 815.87, 907.04, 917.06, 965.03, 977.11, 1131.25, 1189.43, 1194.27,
  1237.37, 1256.32, 1289.24, 1362.64, 1447.56, 1820.09, 2088.19, 2181.27, 2331.61, 718.8, 1601.8, 2502.7)):
Two := Protein(op(One), DigestionWeights(LysC, 1103.2, 1239.4, 1330.5, 1447.6, 1583.8, 1712.9, 1839.0, 1961.2,
  2107.3, 2265.5, 2411.6, 2590.8, 2766.0, 2903.1, 3061.3, 3215.5, 3360.6, 3491.8, 3655.0, 3810.1)):
# Processor seconds per search over reps searches.
per_search := proc(q, reps) t := time(): for i to reps do MassProfile2(q, 5) od: (time() - t) / reps end:
PEL
for kind in prot dna; do
  pel <<PEL
printlevel := 0: ReadDb('$kind.db'): ReadProgram('queries.pel'):
n := DB[TotAA]: reps := iff('$kind' = 'prot', 10, 4):
printf('191 %s, %d %s: one digestion %.3g %s/s, two digestions %.3g %s/s\n', '$kind', n,
  iff('$kind' = 'prot', 'residues', 'bases'), n / per_search(One, reps), iff('$kind' = 'prot', 'residues', 'bases'),
  n / per_search(Two, reps), iff('$kind' = 'prot', 'residues', 'bases')):
PEL
done

residues=$(grep -v '^>' "$tmp/db.fasta" | tr -d '\n' | wc -c)
start=$(date +%s.%N)
pepdigest -seqall "$tmp/db.fasta" -menu 1 -outfile "$tmp/digest.out" -auto
end=$(date +%s.%N)
awk -v n="$residues" -v t0="$start" -v t1="$end" \
  'BEGIN { printf "pepdigest -menu 1: %d residues in %.2f s, %.3g residues/s\n", n, t1 - t0, n / (t1 - t0) }'

cat >"$tmp/setup.pel" <<PEL
printlevel := 0: ReadDb('prot.db'): ReadLibrary(AllBuckets):
ReadProgram('$root/tests/lang/fixtures/dayhoff_counts.pel'):
ReadProgram('$root/tests/lang/fixtures/dayhoff_real.pel'):
DM := CreateOrigDayMatrix(Counts, AaCounts, 250):
PEL
search="F := [[1400.7, 1283.6, 1170.5, 1071.4, 956.2, 842.1], [1045.5, 932.3, 845.3, 716.2, 600.1, 471.1],
  [2211.1, 2055.0, 1926.9, 1798.7, 1683.7, 1555.6]]:
t := time(): DynProgMassDb(F, 5, '', DB, 0.0005, 0): t := time() - t:
printf('193, 3 fragments: %d entries in %.2f s, %.0f entries/s\n', DB[TotEntries], t, DB[TotEntries] / t):"
base=$( { cat "$tmp/setup.pel"; } | (cd "$tmp" && /usr/bin/time -f %M "$root/$PELMAR" -q -B -l "$root/lib" 2>&1 >/dev/null))
with=$( { cat "$tmp/setup.pel"; echo "$search"; } | (cd "$tmp" && /usr/bin/time -f %M "$root/$PELMAR" -q -B -l "$root/lib" 2>"$tmp/rss"))
echo "$with"
echo "193 peak RSS: $(tail -n 1 "$tmp/rss") KB against $base KB without the search"
