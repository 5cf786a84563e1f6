#!/usr/bin/env bash
# Fuzzes every outside input: installs what is missing, builds every target in fuzz/ with clang
# and the address and undefined-behaviour sanitizers into build/fuzz, then runs each target in
# turn for the given seconds (default 60) on a scratch copy of its seed corpus (fuzz/corpus/,
# never written to). Prints one line per target with its executions; a crash, leak, timeout or
# out-of-memory is a finding: its input is kept in build/fuzz/fuzz-run/artifacts/ and the script
# exits non-zero.
#   scripts/fuzz.sh [seconds per target]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds per target]" >&2
  exit 2
fi
scripts/setup.sh

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKUMIPAZ_FUZZ=ON -DKUMIPAZ_TESTS=OFF \
  -DKUMIPAZ_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
cmake --build "$build" -j "${KUMIPAZ_JOBS:-2}" --target "${targets[@]}"

run="$root/$build/fuzz-run"
rm -rf "$run"
mkdir -p "$run/corpus" "$run/artifacts" "$run/work"
# The targets' private folders go into a temporary folder of this run, removed at its end (a
# target that crashes cannot remove its own). A short path keeps the engine's case-insensitive
# path walks cheap.
export TMPDIR
TMPDIR=$(mktemp -d /tmp/kumipaz-fuzz-run.XXXXXX)
trap 'rm -rf "$TMPDIR"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:allocator_may_return_null=1}
suppressions="$root/fuzz/lsan-suppressions.txt"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$suppressions:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
summary=()
for target in "${targets[@]}"; do
  corpus="$run/corpus/$target"
  mkdir -p "$corpus"
  if [ -d "fuzz/corpus/$target" ]; then cp -r "fuzz/corpus/$target/." "$corpus/"; fi
  log="$run/$target.log"
  echo "fuzz: $target for ${seconds} s"
  result=0
  # Standard error of the target itself is closed (the game's refusals write a line per input);
  # libFuzzer and the sanitizers keep reporting on their own copy of it.
  (cd "$run/work" && "$root/$build/fuzz/$target" -max_total_time="$seconds" -timeout=60 \
    -rss_limit_mb=3072 -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix="$run/artifacts/$target-" "$corpus") >"$log" 2>&1 || result=$?
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$log" | tail -1)
  if [ "$result" -eq 0 ] && [ -n "$runs" ]; then
    line=$(printf '%-28s ok       %s' "$target" "$runs")
  else
    status=1
    line=$(printf '%-28s FINDING  exit %s, see %s' "$target" "$result" "$log")
    grep -E "^==[0-9]+==ERROR|^SUMMARY|runtime error|Test unit written|ALARM|out-of-memory" \
      "$log" | head -8 || true
  fi
  echo "$line"
  summary+=("$line")
done

echo
echo "fuzz summary (${seconds} s per target):"
printf '  %s\n' "${summary[@]}"
exit $status
