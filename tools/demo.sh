#!/usr/bin/env bash
# Renders the demo phrase through the plug-in with the project's own host:
# tools/demo.sh <build folder>  ->  <build folder>/demo.wav
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build/release}"
plugin="$build/plugin/morvantelis_vst.so"
host="$build/tools/mrvhost"
if [ ! -x "$host" ]; then
  echo "demo: $host is not built; skipping the demo render" >&2
  exit 0
fi
if [ ! -f "$plugin" ]; then
  echo "demo: $plugin is not built yet; skipping the demo render" >&2
  exit 0
fi
"$host" --plugin "$plugin" --notes "$here/demo/phrase.txt" --out "$build/demo.wav"
