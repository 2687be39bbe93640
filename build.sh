#!/usr/bin/env bash
# Installs what is missing, builds everything in release mode into
# build/release and renders the demo. MRV_JOBS sets the number of parallel
# build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh
jobs=${MRV_JOBS:-$(nproc)}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
if [ -x tools/demo.sh ]; then
  tools/demo.sh build/release
fi
