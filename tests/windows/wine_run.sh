#!/usr/bin/env bash
# Runs a Windows program of the build under wine, for ctest (the build's
# CMAKE_CROSSCOMPILING_EMULATOR) and for the end-to-end test's stand-in host.
# One wine prefix for the build tree (OSTREL_WINEPREFIX, made on the first
# run, once, under a lock) and one wineserver for the whole run: started
# persistent, it outlives each program, so the programs after the first start
# in a few milliseconds, not the second wine takes to boot. --start makes the
# prefix and starts the server (the tests' fixture), --stop ends it; the
# server also ends by itself a minute after its last program, should --stop
# never come.
#   wine_run.sh --start | --stop | PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${OSTREL_WINEPREFIX:=$here/../../build-windows/wine}"
export WINEPREFIX=$OSTREL_WINEPREFIX
# No debug channels, no wine-mono or wine-gecko installers offered (the
# tests run console programs), and no window for the prefix's first run.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=

if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  echo "wine_run.sh: wine is not installed (scripts/deps.sh installs it)" >&2
  exit 127
fi

# Nothing wine leaves running (the server, its services) may hold the lock
# or the caller's standard output and error: ctest reads those to their end.
start() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
    wineserver -w 9>&-
  fi
  # Status 2: a server for this prefix already runs, services and all.
  local st=0
  wineserver -p60 </dev/null >/dev/null 2>&1 9>&- || st=$?
  if [ $st -eq 0 ]; then
    wineboot </dev/null >/dev/null 2>&1 9>&- || true
  elif [ $st -ne 2 ]; then
    echo "wine_run.sh: wineserver did not start ($st)" >&2
    exit 1
  fi
  exec 9>&-
}

case "${1:-}" in
  --start) start ;;
  --stop) wineserver -k 2>/dev/null || true ;;
  "") echo "usage: wine_run.sh --start | --stop | PROGRAM.exe [ARGUMENTS...]" >&2; exit 2 ;;
  *) start; exec wine "$@" ;;
esac
