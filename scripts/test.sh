#!/usr/bin/env bash
# The test command. Installs what is missing, checks the sources' format, then builds the whole tree and
# tests it three ways:
#   1. under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan): every test of that build, the
#      host's and the game's unit tests, the boot and the interpreter's conformance tests; a sanitizer
#      report from any process, the program run by a process test too, fails the pass. The translated
#      conformance programs stay out of this build (their generated code takes minutes to compile with
#      instrumentation);
#   2. with clang (build-clang): the whole tree with warnings as errors, then every unit test;
#   3. the main gcc build (build): every test.
# Ends with how long each pass took. ccache is used when it is installed. A test that hangs fails after
# ten minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/install-deps.sh"

common=(-G Ninja -DVELKORA_WERROR=ON -DVELKORA_TESTS=ON -DVELKORA_RUNTIME_ONLY=OFF)
if command -v ccache >/dev/null 2>&1; then
  common+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout, so other checkouts of the tree share the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
else
  common+=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
if [[ -n ${VELKORA_TESTDATA:-} ]]; then
  common+=("-DVELKORA_TESTDATA=$VELKORA_TESTDATA")
fi

timings=()
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  timings+=("$(printf '%-16s %4d s' "$name" $((SECONDS - start)))")
}

sanitizer_pass() {
  local dir=$root/build-asan
  cmake -S "$root" -B "$dir" "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKORA_SANITIZE=ON
  cmake --build "$dir" -j "$jobs"
  # A report must fail the pass even from a child process whose exit status a test expects to be
  # non-zero: AddressSanitizer writes its reports to files, checked below; UndefinedBehaviorSanitizer
  # (which prints to the error stream only) stops the process with a status no test expects.
  local reports=$dir/sanitizer-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  local status=0
  ASAN_OPTIONS=detect_leaks=0:log_path=$reports/asan \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=97 \
    ctest --test-dir "$dir" -j "$jobs" --timeout 600 --output-on-failure || status=$?
  if compgen -G "$reports/*" >/dev/null; then
    echo "sanitizer reports:" >&2
    cat "$reports"/* >&2
    status=1
  fi
  return "$status"
}

clang_pass() {
  local dir=$root/build-clang
  cmake -S "$root" -B "$dir" "${common[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --timeout 600 --output-on-failure -L unit
}

main_pass() {
  local dir=$root/build
  cmake -S "$root" -B "$dir" "${common[@]}" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --timeout 600 --output-on-failure
}

report() {
  echo "test command times:"
  printf '  %s\n' "${timings[@]}"
}
trap report EXIT

timed "format check" "$root/scripts/check-format.sh"
timed "sanitizer pass" sanitizer_pass
timed "clang pass" clang_pass
timed "main pass" main_pass
