#!/usr/bin/env bash
# Installs what is missing, builds, and runs the game on the stand-in data. Without arguments the game
# runs headless for 600 frames and leaves its last frame in build/run_00600.ppm; any arguments go to the
# program as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build"
cd "$root/build"
if [[ $# -eq 0 ]]; then
  export GBZEPHRA_HEADLESS="${GBZEPHRA_HEADLESS:-1}"
  set -- --limit-frames 600 --dump-frames 600 --screenshot-prefix "$root/build/run"
fi
exec ./velkora "$@"
