#!/usr/bin/env bash
# Sets everything up, builds the test suite with the address and undefined-behaviour sanitizers
# and runs all of it, then runs the threaded tests again under the thread sanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh

jobs=${KUMIPAZ_JOBS:-2}
status=0

# Tests that open windows need an X display: without one, a virtual display is started on a free
# number and stopped when the script ends.
xvfb_pid=""
stop_xvfb() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi; }
trap stop_xvfb EXIT
if [ -z "${DISPLAY:-}" ]; then
  display_number=90
  while [ -e "/tmp/.X${display_number}-lock" ] || [ -e "/tmp/.X11-unix/X${display_number}" ]; do
    display_number=$((display_number + 1))
  done
  Xvfb ":${display_number}" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":${display_number}"
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${display_number}" ] && break
    sleep 0.1
  done
fi

build_and_run() {  # build_dir sanitizers targets ctest-args...
  local dir=$1 sanitize=$2 targets=$3
  shift 3
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKUMIPAZ_SANITIZE="$sanitize" >/dev/null
  if [ "$targets" = all ]; then
    cmake --build "$dir" -j "$jobs"
  else
    # Only the threaded test programs (and what they need) are built.
    cmake --build "$dir" -j "$jobs" --target $(cd "$dir" && ninja -t targets all |
      sed -n 's|^tests/\(test_[a-z_]*_threads\):.*|\1|p' | sort -u)
  fi
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@") || status=1
}

# The leak checker's tracking of dynamically loaded modules' thread-local blocks (Mesa's, here)
# sometimes records a garbage block and then crashes at exit while scanning it ("Tracer caught
# signal 11", "DTLS ... at 0x...1770"). Those blocks are not scanned for pointers: none of ours
# live there.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
# SDL's video start opens a D-Bus connection whose library keeps buffers to the end.
lsan_suppressions="$root/build/lsan-suppressions.txt"
mkdir -p "$root/build"
printf 'leak:libdbus-1.so\n' >"$lsan_suppressions"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$lsan_suppressions:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
build_and_run build/test-asan "address,undefined" all
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
build_and_run build/test-tsan "thread" threaded -L threaded

exit $status
