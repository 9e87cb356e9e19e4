#!/bin/sh
# Speed figures, side by side: each row runs two programs in turn (A B A B ...), RUNS times a side, on the
# same image, model and frame count, and prints both sides' median frames per second and the median of the
# ratios A/B taken pair by pair, so a drift of the machine's speed during the run affects both alike.
# A benchmark, not a test: it prints figures and judges nothing.
#
#   tools/bench.sh [BUILD_DIR]        (default: build; the project must be built there)
#
# Environment: RUNS (default 5), FRAMES (default 3600), PEER_BENCH_DIR (the peer benchmark's sources,
# default ../shared/peer-bench beside the repository), TESTDATA (default: the build's VELKORA_TESTDATA),
# HOMEBREW (an extra image to time the interpreter on, optional).
#
# The peer benchmark is built into BUILD_DIR when its library (Debian's libmgba-dev) is installed; without
# it the rows against the peer print our figures alone.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-5}
frames=${FRAMES:-3600}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM

testdata=${TESTDATA:-$(sed -n 's/^VELKORA_TESTDATA:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)}
cpu_instrs=$testdata/roms/blargg/cpu_instrs/cpu_instrs.gb
acid2=$testdata/roms/acid2/dmg-acid2.gb
standin=$build/velkora.gb
gbrun=$build/tools/gbrun/gbrun
core=$build/game/velkora_bench
program=$build/velkora
for f in "$gbrun" "$core" "$program" "$standin"; do
    [ -e "$f" ] || { echo "bench.sh: $f is missing; build the project in $build first" >&2; exit 1; }
done

# The peer benchmark, when its library is there.
peer=
if [ -e /usr/include/mgba/core/core.h ]; then
    src=${PEER_BENCH_DIR:-}
    if [ -z "$src" ]; then
        for d in "$root/../shared/peer-bench" "$root/../../shared/peer-bench"; do
            [ -e "$d/build.sh" ] && { src=$d; break; }
        done
    fi
    if [ -n "$src" ] && [ -e "$src/build.sh" ]; then
        if [ ! -x "$build/mgba-bench" ] || [ "$src/mgba-bench.c" -nt "$build/mgba-bench" ]; then
            sh "$src/build.sh" "$build/mgba-bench" >"$tmp/peer-build.log" 2>&1 ||
                { echo "bench.sh: the peer benchmark did not build:" >&2; cat "$tmp/peer-build.log" >&2; }
        fi
        [ -x "$build/mgba-bench" ] && peer=$build/mgba-bench
    fi
fi
[ -n "$peer" ] || echo "(peer benchmark not available: install libmgba-dev and libpng-dev for the peer's figures)"

# The frames-per-second figure a run printed: the number before "fps" or "frames/s".
fps_of() {
    awk '{ for (i = 2; i <= NF; ++i) if ($i ~ /^(fps|frames\/s)[,;]?$/) v = $(i - 1) } END { print v + 0 }' "$1"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2];
                                         else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The program as shipped runs with a scratch state folder of its own (the cartridge and boot ROMs copied
# there), so its saves and rom.cfg land there and not beside the build's binaries.
run_program() {
    (cd "$tmp/program" && GBZEPHRA_STATE_DIR="$tmp/program/" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        "$program" --benchmark --limit-frames "$frames")
}

# row LABEL A_NAME B_NAME -- A command... -- B command...   (B empty: A alone)
row() {
    label=$1 a_name=$2 b_name=$3
    shift 4
    a_cmd= b_cmd= side=a
    for w in "$@"; do
        if [ "$w" = "--" ]; then side=b; continue; fi
        q=$(printf "'%s'" "$(printf %s "$w" | sed "s/'/'\\\\''/g")")
        if [ $side = a ]; then a_cmd="$a_cmd $q"; else b_cmd="$b_cmd $q"; fi
    done
    : >"$tmp/a" && : >"$tmp/b" && : >"$tmp/r"
    i=0
    while [ $i -lt "$runs" ]; do
        eval "$a_cmd" >"$tmp/out" 2>&1 || true
        fa=$(fps_of "$tmp/out")
        echo "$fa" >>"$tmp/a"
        if [ -n "$b_cmd" ]; then
            eval "$b_cmd" >"$tmp/out" 2>&1 || true
            fb=$(fps_of "$tmp/out")
            echo "$fb" >>"$tmp/b"
            awk -v a="$fa" -v b="$fb" 'BEGIN { if (b > 0) printf "%.4f\n", a / b }' >>"$tmp/r"
        fi
        i=$((i + 1))
    done
    ma=$(median <"$tmp/a")
    if [ -n "$b_cmd" ]; then
        mb=$(median <"$tmp/b")
        mr=$(median <"$tmp/r")
        printf '%-44s %-12s %9.0f fps   %-12s %9.0f fps   ratio %5.2f\n' "$label" "$a_name" "$ma" "$b_name" \
            "$mb" "$mr"
    else
        printf '%-44s %-12s %9.0f fps\n' "$label" "$a_name" "$ma"
    fi
}

# A row against the peer, or our side alone without it.
peer_row() {
    label=$1 image=$2
    shift 2
    [ -e "$image" ] || { printf '%-44s (image %s missing)\n' "$label" "$image"; return; }
    if [ -n "$peer" ]; then
        logo=
        [ "$image" = "$standin" ] && logo="-L $cpu_instrs"
        # shellcheck disable=SC2086
        row "$label" ours peer -- "$@" -- "$peer" "$image" -m DMG -f "$frames" $logo
    else
        row "$label" ours - -- "$@"
    fi
}

mkdir -p "$tmp/program"
cp "$standin" "$tmp/program/"
cp -r "$build/bios" "$tmp/program/"
echo "$frames frames, DMG, $runs runs a side, alternating; medians (ratio: median of the pairs' ratios)"
peer_row "interpreter vs peer, cpu_instrs" "$cpu_instrs" "$gbrun" "$cpu_instrs" --frames "$frames" \
    --model dmg --no-ld-b-b
if [ -n "${HOMEBREW:-}" ]; then
    peer_row "interpreter vs peer, $(basename "$HOMEBREW")" "$HOMEBREW" "$gbrun" "$HOMEBREW" --frames \
        "$frames" --model dmg --no-ld-b-b
fi
peer_row "interpreter vs peer, stand-in" "$standin" "$gbrun" "$standin" --frames "$frames" --model dmg \
    --no-ld-b-b
peer_row "interpreter vs peer, dmg-acid2 (HALT)" "$acid2" "$gbrun" "$acid2" --frames "$frames" --model dmg \
    --no-ld-b-b
peer_row "translated stand-in core vs peer" "$standin" "$core" --once translated "$frames"
row "translated vs interpreted, stand-in" translated interpreted -- "$core" --once translated "$frames" -- \
    "$core" --once interpreted "$frames"
row "program (velkora --benchmark) vs its core" program core -- run_program -- "$core" --once translated \
    "$frames"
