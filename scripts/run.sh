#!/usr/bin/env bash
# Sets everything up, builds the game with its data and starts it. Only the program and what it
# needs (the engine, the content tools, Data.bin and Animal/) are built, not the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKUMIPAZ_TESTS=OFF >/dev/null
cmake --build build/release -j "${KUMIPAZ_JOBS:-2}" --target Kumipaz
# The game runs from its folder, beside Data.bin and Animal/; save.dat is written there.
cd build/release/game && exec ./Kumipaz
