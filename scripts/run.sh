#!/usr/bin/env bash
# Sets everything up, builds everything and starts the game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${KUMIPAZ_JOBS:-2}"
# The game runs from its folder, beside Data.bin and Animal/; save.dat is written there.
cd build/release/game && exec ./Kumipaz
