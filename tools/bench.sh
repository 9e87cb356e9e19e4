#!/bin/sh
# Speed figures, side by side: each row runs two programs in turn (A B A B ...), RUNS times a side, on the
# same image, model and frame count, both pinned to the same processor, and prints both sides' median
# frames per second and the median of the ratios A/B taken pair by pair (so a drift of the machine's speed
# during the run affects both alike), each with the lowest and highest of its runs in brackets.
# A benchmark, not a test: it prints figures and judges nothing.
#
#   tools/bench.sh [BUILD_DIR]        (default: build; the project must be built there)
#
# Environment: RUNS (default 11), FRAMES (default 3600), CPU (the processor both sides run on, default
# the last one this shell may use), PEER_BENCH_DIR (the peer benchmark's sources, default
# ../shared/peer-bench beside the repository), TESTDATA (default: the build's VELKORA_TESTDATA),
# HOMEBREW (an extra image to time the interpreter on, optional).
#
# The peer benchmark is built into BUILD_DIR by its own build.sh when the library it needs is installed
# (its README says which); without it the rows against the peer print our figures alone.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-11}
cpu=${CPU:-$(awk '/^Cpus_allowed_list/ { n = split($2, p, /[,-]/); print p[n] }' /proc/self/status)}
frames=${FRAMES:-3600}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM

testdata=${TESTDATA:-$(sed -n 's/^VELKORA_TESTDATA:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)}
cpu_instrs=$testdata/roms/blargg/cpu_instrs/cpu_instrs.gb
acid2=$testdata/roms/acid2/dmg-acid2.gb
standin=$build/velkora.gb
poll=$build/standin/joypad_poll.gb
gbrun=$build/tools/gbrun/gbrun
core=$build/game/velkora_bench
program=$build/velkora
for f in "$gbrun" "$core" "$program" "$standin" "$poll"; do
    [ -e "$f" ] || { echo "bench.sh: $f is missing; build the project in $build first" >&2; exit 1; }
done

# The peer benchmark, built by its own script; when that fails (its library is missing), none.
peer=
src=${PEER_BENCH_DIR:-}
if [ -z "$src" ]; then
    for d in "$root/../shared/peer-bench" "$root/../../shared/peer-bench"; do
        [ -e "$d/build.sh" ] && { src=$d; break; }
    done
fi
if [ -n "$src" ] && [ -e "$src/build.sh" ]; then
    newest=$(ls -t "$src"/* | head -n 1)
    if [ ! -x "$build/peer-bench" ] || [ "$newest" -nt "$build/peer-bench" ]; then
        sh "$src/build.sh" "$build/peer-bench" >"$tmp/peer-build.log" 2>&1 || rm -f "$build/peer-bench"
    fi
    [ -x "$build/peer-bench" ] && peer=$build/peer-bench
fi
[ -n "$peer" ] || echo "(peer benchmark not available: it did not build; its README says what it needs)"

# The frames-per-second figure a run printed: the number before "fps" or "frames/s".
fps_of() {
    awk '{ for (i = 2; i <= NF; ++i) if ($i ~ /^(fps|frames\/s)[,;]?$/) v = $(i - 1) } END { print v + 0 }' "$1"
}

# "median min max" of the numbers on standard input, one a line.
spread() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "0 0 0"; exit }
                                         m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                                         print m, v[1], v[NR] }'
}

# The program as shipped runs with a scratch state folder of its own (the cartridge and boot ROMs copied
# there), so its saves and rom.cfg land there and not beside the build's binaries.
run_program() {
    (cd "$tmp/program" && GBZEPHRA_STATE_DIR="$tmp/program/" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        taskset -c "$cpu" "$program" --benchmark --limit-frames "$frames")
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
        eval "pinned $a_cmd" >"$tmp/out" 2>&1 || true
        fa=$(fps_of "$tmp/out")
        echo "$fa" >>"$tmp/a"
        if [ -n "$b_cmd" ]; then
            eval "pinned $b_cmd" >"$tmp/out" 2>&1 || true
            fb=$(fps_of "$tmp/out")
            echo "$fb" >>"$tmp/b"
            awk -v a="$fa" -v b="$fb" 'BEGIN { if (b > 0) printf "%.4f\n", a / b }' >>"$tmp/r"
        fi
        i=$((i + 1))
    done
    # shellcheck disable=SC2046
    set -- $(spread <"$tmp/a")
    sa=$(printf '%-10s %6.0f fps (%6.0f-%6.0f)' "$a_name" "$1" "$2" "$3")
    if [ -n "$b_cmd" ]; then
        # shellcheck disable=SC2046
        set -- $(spread <"$tmp/b")
        sb=$(printf '%-11s %6.0f fps (%6.0f-%6.0f)' "$b_name" "$1" "$2" "$3")
        # shellcheck disable=SC2046
        set -- $(spread <"$tmp/r")
        printf '%-44s %s   %s   ratio %5.2f (%4.2f-%4.2f)\n' "$label" "$sa" "$sb" "$1" "$2" "$3"
    else
        printf '%-44s %s\n' "$label" "$sa"
    fi
}

# Runs a command, or the shell function run_program, on the chosen processor alone.
pinned() {
    if [ "$1" = run_program ]; then
        shift
        run_program "$@"
    else
        taskset -c "$cpu" "$@"
    fi
}

# A row against the peer, or our side alone without it.
peer_row() {
    label=$1 image=$2
    shift 2
    [ -e "$image" ] || { printf '%-44s (image %s missing)\n' "$label" "$image"; return; }
    if [ -n "$peer" ]; then
        logo=
        [ "$image" = "$standin" ] || [ "$image" = "$poll" ] && logo="-L $cpu_instrs"
        # shellcheck disable=SC2086
        row "$label" ours peer -- "$@" -- "$peer" "$image" -m DMG -f "$frames" $logo
    else
        row "$label" ours - -- "$@"
    fi
}

mkdir -p "$tmp/program"
cp "$standin" "$tmp/program/"
cp -r "$build/bios" "$tmp/program/"
echo "$frames frames, DMG, $runs runs a side, alternating, both on processor $cpu; medians (lowest-highest)"
echo "(ratio: median of the pairs' ratios)"
peer_row "interpreter vs peer, cpu_instrs" "$cpu_instrs" "$gbrun" "$cpu_instrs" --frames "$frames" \
    --model dmg --no-ld-b-b
if [ -n "${HOMEBREW:-}" ]; then
    peer_row "interpreter vs peer, $(basename "$HOMEBREW")" "$HOMEBREW" "$gbrun" "$HOMEBREW" --frames \
        "$frames" --model dmg --no-ld-b-b
fi
peer_row "interpreter vs peer, stand-in" "$standin" "$gbrun" "$standin" --frames "$frames" --model dmg \
    --no-ld-b-b
peer_row "interpreter vs peer, joypad poll" "$poll" "$gbrun" "$poll" --frames "$frames" --model dmg \
    --no-ld-b-b
peer_row "interpreter vs peer, dmg-acid2 (HALT)" "$acid2" "$gbrun" "$acid2" --frames "$frames" --model dmg \
    --no-ld-b-b
peer_row "translated stand-in core vs peer" "$standin" "$core" --once translated "$frames"
row "translated vs interpreted, stand-in" translated interpreted -- "$core" --once translated "$frames" -- \
    "$core" --once interpreted "$frames"
row "translated vs interpreted, stand-in, play" translated interpreted -- "$core" --once translated --play \
    "$frames" -- "$core" --once interpreted --play "$frames"
# The program starts in the boot ROM, so its core does too: both then emulate the same frames.
row "program (velkora --benchmark) vs its core" program core -- run_program -- "$core" --once translated \
    --boot-rom "$build/bios/dmg_boot.bin" "$frames"
