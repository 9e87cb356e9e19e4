#!/bin/sh
# Scale figures: translates and compiles the two large stand-in images (the shapes of build A, 512 KB,
# and build B, 1 MB; tools/scale) in a build folder of their own, and prints for each: the translation
# time, the generated source (bytes, units and their sizes), the compile time of the generated code with
# the build's flags at -jN (both builds together, from a clean folder) and unit by unit at -j1 with the
# compiler's peak memory, the program's size, a differential check of a few frames and the translated
# core's frames per second against the interpreter's (over the run, and of one frame repeated with its code
# warm), beside the same ratio on the stand-in game. Every
# compile of the -jN build runs under /usr/bin/time (tools/scale/timed_compile.sh is the compiler
# launcher), so each unit's user time is what a -j1 build spends on it; J1=1 adds a true -j1 pass.
# A benchmark, not a test: it prints figures and judges nothing. The machine's load goes with each figure.
#
#   tools/scale_bench.sh [SCALE_BUILD_DIR [MAIN_BUILD_DIR]]   (defaults: build-scale, build)
#
# Environment: JOBS (the -jN, default 8), FRAMES (default 600), J1=1 (a -j1 pass, unit after unit),
# KEEP=1 (reuse the scale folder's objects: no clean compile).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
# Both folders by absolute path: the compiler launcher runs inside the scale folder and appends its
# figures to a file named from it.
mkdir -p "${1:-$root/build-scale}"
dir=$(cd "${1:-$root/build-scale}" && pwd)
main=$(cd "${2:-$root/build}" 2>/dev/null && pwd || echo "${2:-$root/build}")
jobs=${JOBS:-8}
frames=${FRAMES:-600}
export CCACHE_DISABLE=1
export SCALE_COMPILE_TIMES="$dir/compile-times.log"

load() { uptime | sed 's/.*load average: /load /'; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

echo "== configuring $dir ($(nproc) cores, $(load))"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKORA_WERROR=ON -DVELKORA_TESTS=OFF \
    -DVELKORA_RUNTIME_ONLY=ON -DVELKORA_SCALE_BUILDS=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$root/tools/scale/timed_compile.sh" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log" >&2; exit 1; }
ninja -C "$dir" -j "$jobs" sm83_translate sm83_scale_image gbrt >/dev/null

gen=$dir/tools/scale
for shape in a b; do
    name=scale_$shape
    # The image and its translation, timed together with the translator's own run on its own.
    t0=$(now)
    ninja -C "$dir" "tools/scale/$name.gb" >/dev/null
    t1=$(now)
    ninja -C "$dir" "tools/scale/${name}_build_gen/${name}_dispatch.cpp" >/dev/null
    t2=$(now)
    out=$gen/${name}_build_gen
    units=$(ls "$out"/${name}_unit_*.cpp | wc -l)
    bytes=$(cat "$out"/*.cpp "$out"/*.h | wc -c)
    echo "== $name: image written in $(elapsed "$t0" "$t1") s, translated in $(elapsed "$t1" "$t2") s ($(load))"
    echo "   generated source: $bytes bytes in $units units and the dispatchers"
    ls -l "$out"/*.cpp | awk '{ s = $5; n++; t += s; if (s > max) max = s; if (min == "" || s < min) min = s }
        END { printf "   file sizes: smallest %d, largest %d, mean %d bytes\n", min, max, t / n }'
done

# A clean compile: the objects, libraries and programs of both builds go (the runtime's stay).
if [ -z "${KEEP:-}" ]; then
    find "$dir/tools/scale/CMakeFiles" -name '*.o' -delete
    rm -f "$dir"/tools/scale/libscale_*_build.a "$dir"/tools/scale/scale_*_run
fi
echo "== compiling both builds at -j$jobs ($(load))"
: >"$SCALE_COMPILE_TIMES"
t0=$(now)
ninja -C "$dir" -j "$jobs" scale_a_run scale_b_run >/dev/null
t1=$(now)
echo "   both builds compiled and linked in $(elapsed "$t0" "$t1") s wall ($(load))"
for shape in a b; do
    size "$dir/tools/scale/scale_${shape}_run" | awk -v n="scale_${shape}_run" 'NR == 2 {
        printf "   %s: text %d bytes, data %d, bss %d\n", n, $1, $2, $3 }'
done

echo "== each compile of the -j$jobs build: wall and user seconds (its -j1 time), peak memory"
for shape in a b; do
    grep "scale_${shape}_build_gen/" "$SCALE_COMPILE_TIMES" | sort -k2 -g | while read -r w u m f; do
        printf '   %-26s %9d bytes: %6.1f s wall, %6.1f s user, %5d MB peak\n' "$(basename "$f")" \
            "$(wc -c <"$f")" "$w" "$u" "$((m / 1024))"
    done
    grep "scale_${shape}_build_gen/" "$SCALE_COMPILE_TIMES" | awk -v n="scale_$shape" '
        { u += $2; if ($3 > m) m = $3; c++ }
        END { printf "   %s: %d compiles, %.0f s user in all (the -j1 compile time), largest peak %d MB\n",
              n, c, u, m / 1024 }'
done

if [ -n "${J1:-}" ]; then
    echo "== unit by unit at -j1 (the build's own compile commands; seconds wall, user, peak memory)"
    for shape in a b; do
        ninja -C "$dir" -t commands "scale_${shape}_build" | grep -- " -c .*scale_${shape}_build_gen/" |
            while read -r cmd; do
                file=$(printf '%s\n' "$cmd" | sed 's/.* -c //')
                r=$(cd "$dir" && /usr/bin/time -f "%e %U %M" sh -c "$cmd" 2>&1 >/dev/null | tail -n 1)
                printf '   %-28s %s bytes: %s s wall, %s s user, %s MB peak (%s)\n' "$(basename "$file")" \
                    "$(wc -c <"$file")" "$(echo "$r" | cut -d' ' -f1)" "$(echo "$r" | cut -d' ' -f2)" \
                    "$(echo "$r" | awk '{ printf "%d", $3 / 1024 }')" "$(load)"
                echo "$r" >>"$dir/j1.$shape"
            done
        awk -v n="scale_$shape" '{ w += $1; u += $2; if ($3 > m) m = $3 }
            END { printf "   %s at -j1: %.0f s wall, %.0f s user in all; largest peak %d MB\n", n, w, u, m / 1024 }' \
            "$dir/j1.$shape"
        rm -f "$dir/j1.$shape"
    done
fi

echo "== running ($frames frames; $(load))"
for shape in a b; do
    run=$dir/tools/scale/scale_${shape}_run
    image=$dir/tools/scale/scale_${shape}.gb
    "$run" "$image" differential 3 | tail -n 1
    "$run" "$image" bench "$frames"
    "$run" "$image" repeat "$frames"
done
if [ -x "$main/game/velkora_bench" ]; then
    t=$("$main/game/velkora_bench" --once translated "$frames" | sed -n 's/.*, \([0-9.]*\) fps.*/\1/p')
    i=$("$main/game/velkora_bench" --once interpreted "$frames" | sed -n 's/.*, \([0-9.]*\) fps.*/\1/p')
    awk -v t="$t" -v i="$i" 'BEGIN { printf "[SCALE] stand-in game: translated %.0f fps, interpreted %.0f fps, ratio %.2f\n",
        t, i, t / i }'
else
    echo "(no stand-in figures: $main/game/velkora_bench is not built)"
fi
echo "== done ($(load))"
