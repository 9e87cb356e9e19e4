#!/usr/bin/env bash
# The set-up step for a user who is not root: with no sudo it names what is needed and installs nothing;
# with sudo it installs the missing packages through it. dpkg-query, apt-get and sudo are stand-ins that
# report every package missing and record their calls; the script runs as a real unprivileged user.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
# A copy the unprivileged user can read wherever the checkout is.
script=$tmp/install-deps.sh
cp "$1" "$script"
chmod 644 "$script"
bin=$tmp/bin
mkdir "$bin"
for tool in bash env grep id; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
cat >"$bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
printf 'unknown ok not-installed'
STUB
cat >"$bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
STUB
chmod 755 "$bin"/dpkg-query "$bin"/apt-get
calls=$tmp/calls
touch "$calls"
chmod 666 "$calls"

as_user() {
  if [[ $(id -u) -eq 0 ]]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  else
    "$@"
  fi
}
fail() { echo "FAIL: $*" >&2; exit 1; }

# No sudo on PATH.
status=0
out=$(as_user env -i PATH="$bin" CALLS="$calls" bash "$script" 2>&1) || status=$?
[[ $status -eq 1 ]] || fail "status $status without sudo, expected 1: $out"
[[ $(wc -l <<<"$out") -eq 1 ]] || fail "expected one line: $out"
[[ $out == *"needs root or sudo"* ]] || fail "does not say root or sudo is needed: $out"
[[ $out == *"apt-get install cmake ninja-build g++ "* && $out == *" clang-format" ]] ||
  fail "does not name the packages: $out"
[[ ! -s $calls ]] || fail "apt-get ran without root: $(cat "$calls")"

# With sudo: the same packages, installed through it.
cat >"$bin/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo $*" >>"$CALLS"
STUB
chmod 755 "$bin/sudo"
as_user env -i PATH="$bin" CALLS="$calls" bash "$script" >/dev/null || fail "status $? with sudo"
grep -q '^sudo apt-get update' "$calls" || fail "no update through sudo: $(cat "$calls")"
grep -q '^sudo apt-get install -y -q cmake ninja-build .* clang-format$' "$calls" ||
  fail "no install through sudo: $(cat "$calls")"
echo "install-deps: both cases behave"
