#!/usr/bin/env bash
# Builds the release, the AddressSanitizer + UndefinedBehaviorSanitizer and
# the ThreadSanitizer configurations and runs every test in each.
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Editors and the audio thread share plain parameter fields by design; the
# suppression list names those and nothing else.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:suppressions=$PWD/tests/tsan.supp}
# Window tests need a display: give them a virtual one when there is none.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  # -noreset: the server must not restart when its last client leaves, or a
  # test that connects right after another disconnects is refused.
  runner=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
fi
for config in release asan tsan; do
  dir=build/$config
  if [ "$config" = asan ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DMRV_SANITIZE=ON -DMRV_BUILD_BENCH=OFF
  elif [ "$config" = tsan ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMRV_TSAN=ON -DMRV_BUILD_BENCH=OFF
  else
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && "${runner[@]}" ctest --output-on-failure -j "$jobs")
done
