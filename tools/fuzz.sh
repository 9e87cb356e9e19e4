#!/usr/bin/env bash
# Fuzzes every driver under fuzz/ for the given time, several at once, and reports for each one its
# executions per second, its coverage at the end (cov and ft, as libFuzzer counts them) and its findings.
#   tools/fuzz.sh [seconds per driver, default 600] [parallel jobs, default 5] [driver names...]
# Builds the drivers with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/ (the whole tree instrumented for coverage). Each driver starts from its seed corpus in
# fuzz/corpus/<driver>/ and keeps what it adds in build-fuzz/fuzz-runs/<driver>/corpus/, so the
# repository's corpus changes only by hand; a finding is written beside it as crash-*, leak-*, timeout-*
# or oom-* (keep it in fuzz/corpus/<driver>/ as a regression case once it is mended).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
jobs=${2:-5}
shift $(($# < 2 ? $# : 2))
build=$root/build-fuzz
runs=$build/fuzz-runs

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVELKORA_FUZZ=ON -DVELKORA_SANITIZE=ON -DVELKORA_TESTS=OFF \
  -DVELKORA_WERROR=ON -DVELKORA_RUNTIME_ONLY=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_drivers -j "$jobs"

if (($# > 0)); then
  drivers=("$@")
else
  mapfile -t drivers < <(ls "$root/fuzz/corpus")
fi

fuzz_one() {
  local name=$1 dir=$runs/$1
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  # Run inside its own folder (for the files a run leaves in the working folder), with an empty standard
  # input, so a reader that opens it cannot wait for a terminal.
  cd "$dir"
  "$build/fuzz/fuzz_$name" "$dir/corpus" "$root/fuzz/corpus/$name" -max_total_time="$seconds" \
    -timeout=30 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/" \
    </dev/null >"$dir/log" 2>&1 || true
  echo "fuzz: $name done" >&2
}
export -f fuzz_one
export build runs root seconds
printf '%s\n' "${drivers[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one {}'

printf '%-18s %10s %8s %8s %9s  %s\n' driver exec/s cov ft corpus findings
for name in "${drivers[@]}"; do
  dir=$runs/$name
  log=$dir/log
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | grep -o '[0-9]*' || true)
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | grep -o '[0-9]*' || true)
  count=$(find "$dir/corpus" -type f | wc -l)
  findings=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' -o -name 'slow-unit-*' \) -printf '%f ' | sed 's/ $//')
  printf '%-18s %10s %8s %8s %9s  %s\n' "$name" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$count" \
    "${findings:-none}"
done
