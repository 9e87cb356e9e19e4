#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted as .clang-format says (clang-format --dry-run);
# lists the places that are not and ends with status 1. Fix them with: clang-format -i FILE...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . \( -name 'build*' -o -name '.git' \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "format check: the sources above are not formatted (clang-format -i FILE... formats them)" >&2
  exit 1
fi
echo "format check: ${#files[@]} files formatted ($(clang-format --version | head -n1))"
