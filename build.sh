#!/usr/bin/env bash
# Installs what is missing, builds everything in release mode into build/release.
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh
jobs=$(nproc)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
if [ -x tools/demo.sh ]; then
  tools/demo.sh build/release
fi
