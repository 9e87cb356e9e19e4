#!/usr/bin/env bash
# Installs what is missing, builds the program (only the program: the test command builds the tests) and
# runs the game on the stand-in data.
#   scripts/run.sh [-DNAME=VALUE...] [PROGRAM ARGUMENTS...]
# Leading -D arguments (and the words of VELKORA_CMAKE_ARGS) go to CMake, for example
# -DVELKORA_IMAGE=/path/to/game.gb; they stay in build/CMakeCache.txt for later runs. Without program
# arguments the game runs headless for 600 frames and leaves its last frame in build/run_00600.ppm; any
# program arguments go to the program as they are and leave that default out, so the run opens the
# launcher and the game's window (GBZEPHRA_HEADLESS=1 keeps it headless).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/common.sh"
velkora_split_cmake_args "$@"
set -- ${rest[@]+"${rest[@]}"}
"$root/scripts/install-deps.sh"
velkora_cmake_options ${cmake_args[@]+"${cmake_args[@]}"}
cmake -S "$root" -B "$root/build" "${cmake_options[@]}" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" --target velkora
cd "$root/build"
if [[ $# -eq 0 ]]; then
  export GBZEPHRA_HEADLESS="${GBZEPHRA_HEADLESS:-1}"
  set -- --limit-frames 600 --dump-frames 600 --screenshot-prefix "$root/build/run"
fi
exec ./velkora "$@"
