#!/bin/sh
# The graph built-ins (VertexCover, Clique, MaxEdgeWeightClique,
# VertexCover2) on random graphs beside networkx (bench/graphs_bench.py says
# what is measured). Installs python3-networkx when it is missing (as root).
# Run from the repository root; PELMAR names the built pelmar;
# GRAPHS_BENCH_LIMIT caps each run in seconds (default 150).
set -eu
PELMAR=${PELMAR:-build-bench/pelmar}
if ! /usr/bin/python3 -c 'import networkx' 2>/dev/null; then
  apt-get install -y --no-install-recommends python3-networkx >/dev/null
fi
/usr/bin/python3 bench/graphs_bench.py "$PELMAR"
