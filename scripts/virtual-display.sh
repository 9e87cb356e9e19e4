#!/usr/bin/env bash
# The virtual display that the tests which open windows share during one ctest run (its fixture runs
# this before the first of them and after the last).
#
#   virtual-display.sh start FILE   starts Xvfb, writes ":N PID" to FILE once the server accepts clients
#   virtual-display.sh stop FILE    stops the server named in FILE and removes FILE
#
# Xvfb picks the display number itself (-displayfd): it takes the first number it can bind, so displays
# that other programs on the machine start at the same time never collide with it, as a scan for free
# numbers followed by a start could. Without Xvfb, start writes "none" to FILE and the window tests skip.
# A server whose ctest run ended without the stop step (an interrupted run) ends itself soon after.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop FILE" >&2
  exit 2
}
[[ $# -eq 2 ]] || usage
action=$1
file=$2

# True while the process is alive (a zombie left for a parent that never reaps it counts as gone).
alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

stop_server() {
  local display pid
  read -r display pid <"$file" 2>/dev/null || return 0
  if [[ $display != none && $pid =~ ^[0-9]+$ ]] && [[ $(cat "/proc/$pid/comm" 2>/dev/null) == Xvfb ]]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      alive "$pid" || break
      sleep 0.1
    done
  fi
  rm -f "$file"
}

case $action in
start)
  # A server named in an old FILE is left alone: it ends with the run that started it.
  rm -f "$file"
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "none" >"$file"
    echo "Xvfb is not installed: the tests that open windows will skip"
    exit 0
  fi
  log=$file.log
  # The server writes its display number to descriptor 3, the pipe read below, once it is ready; its
  # other output goes to the log, so it holds none of ctest's pipes open.
  exec 3< <(exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 3>&1 </dev/null >/dev/null 2>"$log")
  pid=$!
  number=
  if ! read -r -t 30 number <&3 || ! [[ $number =~ ^[0-9]+$ ]]; then
    kill "$pid" 2>/dev/null || true
    echo "Xvfb did not start:" >&2
    cat "$log" >&2 || true
    exit 1
  fi
  exec 3<&-
  echo ":$number $pid" >"$file"
  # Ends the server once the run that started it is gone, should the stop step never come.
  owner=$PPID
  (
    while alive "$owner" && alive "$pid"; do
      sleep 2
    done
    if alive "$pid" && [[ $(cat "/proc/$pid/comm" 2>/dev/null) == Xvfb ]]; then
      kill "$pid" 2>/dev/null || true
    fi
  ) </dev/null >/dev/null 2>&1 &
  disown
  echo "virtual display :$number (Xvfb $pid)"
  ;;
stop)
  stop_server
  ;;
*)
  usage
  ;;
esac
