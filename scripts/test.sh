#!/usr/bin/env bash
# The test command. Installs what is missing, then runs four passes, the quickest verdicts first:
#   1. the format check: every C++ source formatted as .clang-format says (scripts/check-format.sh);
#   2. with clang (build-clang): warnings as errors, building and running the unit tests only (the
#      `unit_tests` target, the tests labelled "unit"), the fuzz drivers among them as libFuzzer programs
#      run over their corpus;
#   3. the main gcc build (build, the folder scripts/run.sh uses): the whole tree, every test;
#   4. under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan): every test of that build, the
#      host's and the game's unit tests, the boot and the interpreter's conformance tests; a sanitizer
#      report from any process, the program run by a process test too, fails the pass. The translated
#      conformance programs stay out of this build (their generated code takes minutes to compile with
#      instrumentation).
# A test pass also fails when its tests left a file in the build folder that was not there before they ran
# (ctest's own Testing/, and the test-artifacts/ and sanitizer-reports/ folders kept for a person, apart):
# every test writes into a temporary folder of its own. The pass names each file left.
# Every pass runs and reports even when an earlier one failed; the command ends with each pass's verdict
# and time, and with status 1 when any pass failed.
#   scripts/test.sh [-DNAME=VALUE...]
# The -D arguments (and the words of VELKORA_CMAKE_ARGS) go to CMake in every pass, after the defaults,
# for example -DVELKORA_WERROR=OFF. ccache is used when it is installed. A test that hangs fails after
# ten minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/common.sh"
velkora_split_cmake_args "$@"
if ((${#rest[@]})); then
  echo "test.sh: only -DNAME=VALUE arguments are taken, not: ${rest[*]}" >&2
  exit 2
fi
jobs=$(nproc)
"$root/scripts/install-deps.sh"
velkora_cmake_options ${cmake_args[@]+"${cmake_args[@]}"}

# Each pass is a function whose status is its verdict; a failed step returns at once.

# The files and folders under the build folder $1, sorted, without ctest's records and the folders kept
# for a person to look at after a run.
build_files() {
  find "$1" \( -path "$1/Testing" -o -path "$1/test-artifacts" -o -path "$1/sanitizer-reports" \) -prune \
    -o -print | LC_ALL=C sort
}

# ctest in the build folder $1 with the other arguments; its status, or 1 when it passed but the tests
# left something new in the build folder, named on the error stream.
run_tests() {
  local dir=$1 status=0 before left
  shift
  before=$(build_files "$dir")
  ctest --test-dir "$dir" "$@" || status=$?
  left=$(LC_ALL=C comm -13 <(printf '%s\n' "$before") <(build_files "$dir"))
  if [[ -n $left ]]; then
    echo "the tests left files in the build folder:" >&2
    printf '  %s\n' "$left" >&2
    ((status != 0)) || status=1
  fi
  return "$status"
}
format_pass() {
  "$root/scripts/check-format.sh"
}

clang_pass() {
  local dir=$root/build-clang
  cmake -S "$root" -B "$dir" "${cmake_options[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELKORA_FUZZ=ON || return
  cmake --build "$dir" -j "$jobs" --target unit_tests || return
  run_tests "$dir" -j "$jobs" --timeout 600 --output-on-failure -L unit
}

main_pass() {
  local dir=$root/build
  cmake -S "$root" -B "$dir" "${cmake_options[@]}" -DCMAKE_BUILD_TYPE=Release || return
  cmake --build "$dir" -j "$jobs" || return
  run_tests "$dir" -j "$jobs" --timeout 600 --output-on-failure
}

sanitizer_pass() {
  local dir=$root/build-asan
  cmake -S "$root" -B "$dir" "${cmake_options[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKORA_SANITIZE=ON ||
    return
  cmake --build "$dir" -j "$jobs" || return
  # A report must fail the pass even from a child process whose exit status a test expects to be
  # non-zero: AddressSanitizer writes its reports to files, checked below; UndefinedBehaviorSanitizer
  # (which prints to the error stream only) stops the process with a status no test expects.
  local reports=$dir/sanitizer-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  local status=0
  ASAN_OPTIONS=detect_leaks=0:log_path=$reports/asan \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=97 \
    run_tests "$dir" -j "$jobs" --timeout 600 --output-on-failure || status=$?
  if compgen -G "$reports/*" >/dev/null; then
    echo "sanitizer reports:" >&2
    cat "$reports"/* >&2
    status=1
  fi
  return "$status"
}

results=()
failed=0
report() {
  ((${#results[@]})) || return 0
  echo "test command verdicts:"
  printf '  %s\n' "${results[@]}"
}
trap report EXIT

# Runs one pass (name, function) and records its verdict and time.
pass() {
  local name=$1 start=$SECONDS verdict=passed status=0
  echo "==== $name"
  "$2" || status=$?
  if ((status != 0)); then
    verdict="FAILED (status $status)"
    failed=1
  fi
  results+=("$(printf '%-15s %-20s %5d s' "$name" "$verdict" $((SECONDS - start)))")
}

pass "format check" format_pass
pass "clang pass" clang_pass
pass "main pass" main_pass
pass "sanitizer pass" sanitizer_pass
exit "$failed"
