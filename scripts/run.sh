#!/usr/bin/env bash
# Sets everything up, builds everything and starts the game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${KUMIPAZ_JOBS:-2}"
game=build/release/game/Kumipaz
if [ -x "$game" ]; then
  cd "$(dirname "$game")" && exec ./Kumipaz
fi
echo "run: the engine is built; the game itself does not exist yet, so there is nothing to start."
