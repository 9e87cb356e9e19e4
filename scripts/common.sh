# Sourced by run.sh and test.sh: the CMake options every build folder of theirs is configured with.
#   velkora_cmake_options [-DNAME=VALUE...]
# fills the array `cmake_options`: Ninja, warnings as errors, the tests, ccache when it is installed, the
# test data named by VELKORA_TESTDATA, then the user's own options, first the words of VELKORA_CMAKE_ARGS
# and then the -D arguments given, so that theirs win (-DVELKORA_WERROR=OFF, -DVELKORA_IMAGE=FILE...).
velkora_cmake_options() {
  cmake_options=(-G Ninja -DVELKORA_WERROR=ON -DVELKORA_TESTS=ON -DVELKORA_RUNTIME_ONLY=OFF)
  if command -v ccache >/dev/null 2>&1; then
    cmake_options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Paths relative to the checkout, so other checkouts of the tree share the cache.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  else
    cmake_options+=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
  fi
  if [[ -n ${VELKORA_TESTDATA:-} ]]; then
    cmake_options+=("-DVELKORA_TESTDATA=$VELKORA_TESTDATA")
  fi
  local words=()
  read -r -a words <<<"${VELKORA_CMAKE_ARGS:-}"
  cmake_options+=("${words[@]}" "$@")
}

# The -D arguments at the front of a script's arguments.
#   velkora_split_cmake_args ARG... fills `cmake_args` with the leading -D arguments and `rest` with the others.
velkora_split_cmake_args() {
  cmake_args=()
  while [[ $# -gt 0 && $1 == -D* ]]; do
    cmake_args+=("$1")
    shift
  done
  rest=("$@")
}
