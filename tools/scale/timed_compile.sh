#!/bin/sh
# The compiler launcher of tools/scale_bench.sh: runs one compile under /usr/bin/time and appends its wall
# and user seconds, peak memory (KB) and source file to the file that SCALE_COMPILE_TIMES names.
for a in "$@"; do src=$a; done
exec /usr/bin/time -a -o "${SCALE_COMPILE_TIMES:?}" -f "%e %U %M $src" "$@"
