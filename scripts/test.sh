#!/usr/bin/env bash
# Sets everything up, builds the test suite with the address and undefined-behaviour sanitizers
# and runs all of it, then runs the threaded tests again under the thread sanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh

jobs=${KUMIPAZ_JOBS:-2}
status=0

build_and_run() {  # build_dir sanitizers ctest-args...
  local dir=$1 sanitize=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKUMIPAZ_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@") || status=1
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
build_and_run build/test-asan "address,undefined"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
build_and_run build/test-tsan "thread" -L threaded

exit $status
