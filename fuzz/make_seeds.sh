#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/ anew: builds
# fuzz_seed_writer in build/fuzz (the fuzz build of scripts/fuzz.sh) and runs it on the game's
# content sources. The seeds come from the project's own tools and writers (archive writer, LZ
# encoder, content generators, the game's save writer) and from oggenc and opusenc; the same
# sources always give the same bytes. Run it after a change of a seed's format, then review
# and commit fuzz/corpus/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh >/dev/null
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKUMIPAZ_FUZZ=ON -DKUMIPAZ_TESTS=OFF \
  -DKUMIPAZ_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${KUMIPAZ_JOBS:-2}" --target fuzz_seed_writer
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
LSAN_OPTIONS="suppressions=$root/fuzz/lsan-suppressions.txt:print_suppressions=0" \
  "$build/fuzz/fuzz_seed_writer" content "$fresh"
rm -rf fuzz/corpus
mkdir -p fuzz/corpus
cp -r "$fresh"/. fuzz/corpus/
for target in fuzz/corpus/*/; do
  printf '%-28s %3d seeds %7d bytes\n' "$(basename "$target")" "$(ls "$target" | wc -l)" \
    "$(cat "$target"* | wc -c)"
done
