#!/bin/sh
# The NumPy peer of the dense Viterbi decoders of automata_bench (same shapes),
# with its figures printed beside theirs. Installs python3-numpy when missing
# (as root). Run from the repository root; PELMAR names the built pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
/usr/bin/python3 -c 'import numpy' 2>/dev/null || apt-get install -y --no-install-recommends python3-numpy >/dev/null
"$(dirname "$PELMAR")/bench/automata_bench" dense
/usr/bin/python3 bench/automata_peer.py
