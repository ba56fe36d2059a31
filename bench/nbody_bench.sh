#!/bin/sh
# NBody beside scikit-learn's metric SMACOF on the same noisy distances
# (bench/nbody_peer.py says how). Installs python3-sklearn when missing (as
# root). Run from the repository root; PELMAR names the built pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
/usr/bin/python3 -c 'import sklearn' 2>/dev/null || apt-get install -y --no-install-recommends python3-sklearn >/dev/null
/usr/bin/python3 bench/nbody_peer.py "$(dirname "$PELMAR")/bench/nbody_bench"
