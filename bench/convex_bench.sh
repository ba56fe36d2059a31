#!/bin/sh
# Alignment under logarithmic gap costs (convex_bench), Biopython's
# arbitrary-gap aligner on the same 300-residue pair, and the peak memory of
# a 3000-residue DynProgBoth. Installs Biopython when missing (as root).
# Run from the repository root; PELMAR names the built pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
bench=$(dirname "$PELMAR")/bench/convex_bench
if ! /usr/bin/python3 -c 'import Bio.Align' 2>/dev/null; then
  apt-get install -y --no-install-recommends python3-biopython >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" "$tmp"
/usr/bin/python3 bench/convex_peer.py "$PELMAR" "$tmp/convex_pairs.pel"
