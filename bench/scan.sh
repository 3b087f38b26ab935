#!/usr/bin/env bash
# The door's speed and size in one run, every time figure a ratio against a
# reference measured in the same run, A and B in turn (see bench/README.md):
#   at each list size: a name search that finds nothing, one for a common
#   letter and one that finds every line (Nonstop, to a pipe) against
#   `grep -F -i` of the same text printing its lines (LC_ALL=C); the whole
#   list Nonstop to a pipe against `cat` to a pipe, over a TCP socket handed
#   on with telnet and raw against `cat` into such a socket, and as UTF-8
#   against `iconv -f CP437 -t UTF-8`;
#   once: start to menu on a pseudo-terminal against `cat` printing a line
#   there (a caller whose terminal answers the charset probe at once, one
#   whose terminal never answers, one with Charset cp437 and no probe); a remote and a local session idle at the menu (CPU ticks,
#   wake-ups a minute); private memory at the menu, after a search and after
#   a listing; a caller who sends without pause, on a pseudo-terminal and on
#   a socket (the door's CPU over the wall time, and its quit after it).
#
# Environment:
#   BENCH_TREE     the source tree whose door is measured (default: this one)
#   BENCH_BUILD    its Release build directory (default: BENCH_TREE/build-bench),
#                  configured and built here
#   BENCH_SIZES    list sizes in lines (default: "10000 1000000 10000000")
#   BENCH_RUNS     timed runs of each command after one warm-up (default: 5)
#   BENCH_IDLE     seconds the idle sessions are watched (default: 30)
#   BENCH_SESSION_LINES  the list of the pseudo-terminal session (default: 10000)
#   BENCH_FLOOD    seconds each flooding caller sends (default: 10)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "${BENCH_TREE:-$here/..}" && pwd)
build="${BENCH_BUILD:-$tree/build-bench}"
sizes=${BENCH_SIZES:-10000 1000000 10000000}
runs=${BENCH_RUNS:-5}
idle=${BENCH_IDLE:-30}
session_lines=${BENCH_SESSION_LINES:-10000}
flood=${BENCH_FLOOD:-10}

# A build directory made for something else (a Debug or sanitized test build)
# is left alone rather than reconfigured.
if [ -f "$build/CMakeCache.txt" ] &&
  ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
  grep -q '^OSTREL_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "$build is not a plain Release build: give BENCH_BUILD a directory of its own" >&2
  exit 1
fi
cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target ostrel ostrel_core >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The bench programs of this bench/, the scan linked with the measured tree's
# core library, compiled as that build compiles it.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
flags="-std=c++20 -O3 -DNDEBUG -Wall -Wextra -Werror -Wno-unused-parameter"
# shellcheck disable=SC2086
"${cxx:-c++}" $flags -I"$tree" "$here/bench_scan.cpp" "$build/libostrel_core.a" \
  $(pkg-config --libs ncursesw) -o "$work/bench_scan"
# shellcheck disable=SC2086
"${cxx:-c++}" $flags "$here/bench_door.cpp" -lutil -o "$work/bench_door"
scan="$work/bench_scan"
drive="$work/bench_door"
door="$build/ostrel"

# "name  A ms  B ms  ratio" from bench_door's line; the ratio is the median of
# the pairs' ratios, with the ratio of the best times after it.
report() {
  local what=$1 ref=$2 r
  read -r -a r
  printf '  %-34s %9.1f ms  %-21s %9.1f ms  ratio %5.2f (best %5.2f)\n' \
    "$what" "${r[3]}" "$ref" "${r[5]}" "${r[0]}" "${r[1]}"
  last_bytes=${r[6]}
}

printf 'door: %s (%s)\n' "$door" "$(git -C "$tree" log -1 --format=%h 2>/dev/null || echo '?')"
printf 'times: median of %d runs each, A and B in turn; ratio: median of the pairs'"'"' ratios\n' "$runs"
for lines in $sizes; do
  need=$((lines * 70 / 1024 + 65536))  # KiB: the list and some room
  free=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if [ "$free" -lt "$need" ]; then
    echo "skipping $lines lines: $((need / 1024)) MiB needed in $work, $((free / 1024)) free" >&2
    continue
  fi
  mkdir -p "$work/list"
  list="$work/list/REGLIST.TXT"
  "$scan" gen "$lines" "$list"
  cat "$list" >/dev/null  # into the page cache
  size=$(stat -c %s "$list")
  printf '%d lines, %d bytes:\n' "$lines" "$size"
  # The references print what they find, into a pipe read to its end, and
  # read bytes as the door does (LC_ALL=C).
  report "name search, no hit" "grep -F -i" \
    < <("$drive" vs "$runs" "$scan" scan zzqqxz "$list" -- LC_ALL=C grep -F -i zzqqxz "$list")
  report "name search 'e', Nonstop" "grep -F -i" \
    < <("$drive" vs "$runs" "$scan" scan e "$list" -- LC_ALL=C grep -F -i e "$list")
  report "name search, every line, Nonstop" "grep -F -i" \
    < <("$drive" vs "$runs" "$scan" scan bbs "$list" -- LC_ALL=C grep -F -i bbs "$list")
  hits=$("$scan" scan bbs "$list" </dev/null 2>/dev/null | grep -c -F BBS || true)
  [ "$hits" -eq "$lines" ] || { echo "the search showed $hits of $lines lines" >&2; exit 1; }
  report "whole list, Nonstop, to a pipe" "cat to a pipe" \
    < <("$drive" vs "$runs" "$scan" list "$work/list" -- cat "$list")
  [ "$last_bytes" -gt "$size" ] || { echo "the listing wrote $last_bytes bytes" >&2; exit 1; }
  # The same to a socket on the loopback (descriptor 3, read to its end),
  # telnet and raw, against cat sending the file into such a socket; and as
  # UTF-8 to a pipe against iconv.
  report "whole list, telnet on -s" "cat to a TCP socket" \
    < <("$drive" vs-tcp "$runs" "$scan" list "$work/list" --socket 3 -- cat "$list")
  [ "$last_bytes" -gt "$size" ] || { echo "the telnet listing wrote $last_bytes bytes" >&2; exit 1; }
  report "whole list, raw on -s --raw" "cat to a TCP socket" \
    < <("$drive" vs-tcp "$runs" "$scan" list "$work/list" --socket 3 --raw -- cat "$list")
  [ "$last_bytes" -gt "$size" ] || { echo "the raw listing wrote $last_bytes bytes" >&2; exit 1; }
  report "whole list, telnet against raw" "the same with --raw" \
    < <("$drive" vs-tcp "$runs" "$scan" list "$work/list" --socket 3 -- \
      "$scan" list "$work/list" --socket 3 --raw)
  report "whole list, --charset utf8, pipe" "iconv CP437 to UTF-8" \
    < <("$drive" vs "$runs" "$scan" list "$work/list" --charset=utf8 -- \
      LC_ALL=C iconv -f CP437 -t UTF-8 "$list")
  [ "$last_bytes" -gt "$size" ] || { echo "the UTF-8 listing wrote $last_bytes bytes" >&2; exit 1; }
  rm -rf "$work/list"
done

# A node directory as a BBS leaves one: the board list, the configuration
# and the caller's DOOR.SYS; the same with the character set given (no
# probe); and a local session's directory.
mkdir -p "$work/remote" "$work/local"
"$scan" gen "$session_lines" "$work/remote/REGLIST.TXT"
cp "$work/remote/REGLIST.TXT" "$work/local/"
printf '; a caller'"'"'s session\r\n' >"$work/remote/OSTREL.CFG"
printf 'LocalMode\r\n' >"$work/local/OSTREL.CFG"
cp "$tree/tests/data/session/DOOR.SYS" "$work/remote/"
cp -r "$work/remote" "$work/remote-cp437"
printf 'Charset cp437\r\n' >"$work/remote-cp437/OSTREL.CFG"
printf 'Registered BBS list\n' >"$work/line.txt"
echo 'on a pseudo-terminal:'
report "start to menu" "cat printing a line" \
  < <("$drive" menu "$((runs * 2))" "$work/remote" "$door" "$work/line.txt")
report "start to menu, probe unanswered" "cat printing a line" \
  < <("$drive" menu "$((runs * 2))" "$work/remote" "$door" "$work/line.txt" mute)
report "start to menu, Charset cp437" "cat printing a line" \
  < <("$drive" menu "$((runs * 2))" "$work/remote-cp437" "$door" "$work/line.txt")
"$drive" session "$work/remote" "$work/local" "$door" "$idle" >"$work/session.txt"
val() { awk -v k="$1" '$1 == k { print $2 }' "$work/session.txt"; }
printf '  idle %s s at the menu: remote %s CPU ticks, %s wake-ups a minute;'\
' local %s CPU ticks, %s wake-ups a minute\n' \
  "$(val idle_seconds)" "$(val remote_idle_ticks)" "$(val remote_idle_wakeups_per_min)" \
  "$(val local_idle_ticks)" "$(val local_idle_wakeups_per_min)"
echo '  private memory of the remote session (clean + dirty, smaps summed), KiB:'
for when in menu search listing; do
  case $when in
  menu) label="at the menu" ;;
  search) label="after a search ($session_lines lines)" ;;
  listing) label="after the whole list" ;;
  esac
  printf '    %-32s %5s shared libraries aside, %5s with theirs\n' "$label" \
    "$(val "${when}_private_kb")" "$(val "${when}_all_kb")"
done
"$drive" flood "$work/remote" "$door" "$flood" >"$work/flood.txt"
fval() { awk -v k="$1" '$1 == k { print $2 }' "$work/flood.txt"; }
printf '  a caller sending without pause for %s s at the menu (CPU over wall time):\n' "$flood"
for on in pty socket; do
  case $on in
  pty) label="on the pseudo-terminal" ;;
  socket) label="on a TCP socket (-s)" ;;
  esac
  printf '    %-24s %5s %% CPU, %9s bytes/s taken by the line; quit after it in %s ms;'\
' ended %s ms after a hang-up\n' "$label" "$(fval "flood_${on}_cpu_percent")" \
    "$(fval "flood_${on}_bytes_per_s")" "$(fval "flood_${on}_quit_ms")" "$(fval "flood_${on}_hangup_ms")"
done
