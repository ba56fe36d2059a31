#!/bin/sh
# The striped local-score kernels beside parasail's striped Smith-Waterman on
# the same pairs: the first 361-residue query of QUERY.fasta.gz (H6QJ35)
# against the 20,000 proteins of DB.fasta.gz from Debian's mmseqs2-examples,
# under the integer PAM 250 table with X scoring 0 and gaps 11 + (k - 1).
# Checks that every 16-bit score (bound 65535) equals parasail's, then times
# the byte kernels of both over the pairs that neither saturates. Installs
# what is missing (as root); parasail is never a dependency of the program.
# Run from the repository root; PELMAR names the built pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
bench=$(dirname "$PELMAR")/bench/sw_bench
data=/usr/share/doc/mmseqs2/example-data
fixture=tests/lang/fixtures/dayhoff_real.pel
missing=
[ -f "$data/DB.fasta.gz" ] || missing="$missing mmseqs2-examples"
[ -f /usr/include/parasail.h ] || missing="$missing libparasail-dev"
if [ -n "$missing" ]; then
  # shellcheck disable=SC2086  # a list of package names
  apt-get install -y --no-install-recommends $missing >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gzip -dc "$data/QUERY.fasta.gz" >"$tmp/query.fasta"
gzip -dc "$data/DB.fasta.gz" >"$tmp/db.fasta"
g++ -O2 -std=c++17 -Ibench -o "$tmp/sw_parasail" bench/sw_parasail.cpp -lparasail

# Saturation of the byte kernels and the exact 16-bit scores, then the
# timed runs with the byte rates over the pairs that saturate in neither.
"$bench" "$tmp/query.fasta" "$tmp/db.fasta" "$fixture" --scores "$tmp/ours.scores" --byte-flags "$tmp/ours.flags" \
  >"$tmp/ours.first"
"$tmp/sw_parasail" "$tmp/query.fasta" "$tmp/db.fasta" "$fixture" --scores "$tmp/peer.scores" \
  --byte-flags "$tmp/peer.flags" >"$tmp/peer.first"
if cmp -s "$tmp/ours.scores" "$tmp/peer.scores"; then
  echo "16-bit scores: all $(wc -l <"$tmp/ours.scores") equal parasail's"
else
  echo "16-bit scores differ from parasail's:"
  paste "$tmp/ours.scores" "$tmp/peer.scores" | awk '$1 != $2 { print NR - 1": "$1" vs "$2 }' | head
fi
paste "$tmp/ours.flags" "$tmp/peer.flags" | awk '$1 == 0 && $2 == 0 { print NR - 1 }' >"$tmp/neither"
echo "pairs that saturate in neither byte kernel: $(wc -l <"$tmp/neither")"
echo "== pelmar"
"$bench" "$tmp/query.fasta" "$tmp/db.fasta" "$fixture" --byte-subset "$tmp/neither"
echo "== parasail"
"$tmp/sw_parasail" "$tmp/query.fasta" "$tmp/db.fasta" "$fixture" --byte-subset "$tmp/neither"

# The same scan as a language loop over the loaded database: DynProgScore
# with JustScoreShort, entry by entry over the converted FASTA file.
echo "== pelmar, a language loop over the loaded database"
python3 tests/tools/seqdb_convert.py "$data/DB.fasta.gz" "$tmp/DB.db"
query=$(awk '/^>/ { if (n == 361) exit; s = ""; n = 0; next }
             { s = s toupper($0); n = length(s) }
             END { gsub(/[^ACDEFGHIKLMNPQRSTVWY]/, "X", s); print s }' "$tmp/query.fasta")
fixtures=$(pwd)/tests/lang/fixtures
"$PELMAR" -q -B -l lib <<PEL
printlevel := 0:
ReadProgram('$fixtures/dayhoff_counts.pel'):
ReadProgram('$fixtures/dayhoff_real.pel'):
ReadProgram('$fixtures/align_matrices.pel'):
ReadDb('$tmp/DB.db'):
q := '$query':
n := DB[TotEntries]:
t := time(): total := 0: for i to n do total := total + length(Sequence(i)) od:
printf('fetching the %d sequences (%d residues) alone: %.3f s\n', n, total, time() - t);
for B in [65535, 85] do
  JustScoreBound := B:
  set(TotalDPCells = 0):
  t := time(): s := 0: sat := 0:
  for i to n do
    x := DynProgScore(q, Sequence(i), EpamDM, JustScoreShort)[1]:
    if x = 1.7976931348623157e308 then sat := sat + 1 else s := s + x fi
  od:
  t := time() - t:
  printf('bound %5d: %.3f s, %.3f G cells/s (%d saturated, unsaturated score sum %.6g, %.3f G cells computed)\n',
         B, t, 361 * total / 1e9 / t, sat, s, set(TotalDPCells) / 1e9)
od:
PEL
