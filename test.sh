#!/usr/bin/env bash
# Builds the release, the AddressSanitizer + UndefinedBehaviorSanitizer and
# the ThreadSanitizer configurations and runs every test in each.
#
#   ./test.sh                 all three: release, asan, tsan
#   ./test.sh asan            one configuration (or several, in the order given)
#
# Window tests run on a virtual X display whenever xvfb-run is installed;
# MRV_REAL_DISPLAY=1 runs them on $DISPLAY instead. MRV_JOBS sets the number
# of parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"

configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(release asan tsan)
for config in "${configs[@]}"; do
  case "$config" in
    release | asan | tsan) ;;
    *)
      echo "test.sh: unknown configuration '$config' (release, asan or tsan)" >&2
      exit 2
      ;;
  esac
done

./deps.sh
jobs=${MRV_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Editors and the audio thread share plain parameter fields by design; the
# suppression list names those and nothing else.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:suppressions=$PWD/tests/tsan.supp}

# A few hundred windows come and go: keep them off the user's screen unless
# asked for.
runner=()
if [ -z "${MRV_REAL_DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  # -noreset: the server must not restart when its last client leaves, or a
  # test that connects right after another disconnects is refused.
  runner=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
fi

results=()
failed=0
for config in "${configs[@]}"; do
  dir=build/$config
  case "$config" in
    release) options=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan) options=(-DCMAKE_BUILD_TYPE=Debug -DMRV_SANITIZE=ON -DMRV_BUILD_BENCH=OFF) ;;
    tsan) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMRV_TSAN=ON -DMRV_BUILD_BENCH=OFF) ;;
  esac
  echo
  echo "======== $config: build into $dir and run its tests ========"
  start=$SECONDS
  if cmake -S . -B "$dir" "${options[@]}" && cmake --build "$dir" -j "$jobs" &&
    (cd "$dir" && "${runner[@]}" ctest --output-on-failure -j "$jobs"); then
    outcome=passed
  else
    outcome=FAILED
    failed=1
  fi
  elapsed=$((SECONDS - start))
  results+=("$config $outcome ($((elapsed / 60)) min $((elapsed % 60)) s)")
  echo "======== $config: $outcome ========"
done

summary=$(printf '%s, ' "${results[@]}")
echo
echo "test.sh: ${summary%, }"
exit $failed
