#!/bin/sh
# Rebuilds lib/AllBuckets from mmseqs2-examples' DB.fasta (apt-get install
# mmseqs2-examples) with the tool built beside the tests.
# usage: tests/tools/make_allbuckets.sh [BUILD_DIR]   (default: build)
set -e
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" --target make_allbuckets >/dev/null
gzip -dc /usr/share/doc/mmseqs2/example-data/DB.fasta.gz | "$build/tests/make_allbuckets" >lib/AllBuckets
