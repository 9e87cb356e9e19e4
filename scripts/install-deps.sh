#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing. Installing needs root
# or sudo; without either it names the missing packages and ends with status 1.
set -euo pipefail
# The build (compilers, CMake, Ninja, the SM83 assembler, libraries), the tests (GoogleTest, Xvfb, the
# clang pass, the format check) and the launcher's fonts and flag pictures, placed beside the program.
pkgs=(cmake ninja-build g++ libgtest-dev zlib1g-dev sdcc libsdl2-dev libimgui-dev libstb-dev libgles-dev
      libegl-dev xvfb fonts-lato fonts-noto-cjk fonts-noto-core famfamfam-flag-png clang clang-format)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: ${#missing[@]} Debian packages are missing and installing them needs root or sudo;" \
      "as root run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
