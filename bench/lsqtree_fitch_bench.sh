#!/bin/sh
# MinSquareTree beside phylip's fitch (power 2) on one random tree's noisy
# distances, n = 100 (bench/lsqtree_fitch.py says how). Installs phylip when
# it is missing (as root). Run from the repository root; PELMAR names the
# built pelmar.
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
[ -x /usr/lib/phylip/bin/fitch ] || apt-get install -y --no-install-recommends phylip >/dev/null
/usr/bin/python3 bench/lsqtree_fitch.py "$PELMAR" "${1:-100}"
