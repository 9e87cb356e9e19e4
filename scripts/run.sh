#!/usr/bin/env bash
# Installs what is missing, builds, and runs the game on the stand-in data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build"
if [[ -x "$root/build/velkora" ]]; then
  cd "$root/build" && exec ./velkora "$@"
fi
# Until the program itself is built, run the headless runner on the first stand-in image.
exec "$root/build/tools/gbrun" "$@"
