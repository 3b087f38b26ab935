#!/usr/bin/env bash
# Times the door's board list scan on a generated list of 1,000,000 lines in
# one run: a name search that finds nothing against `grep -c -F -i` on the
# same file, and a Nonstop search that finds every line, written to a pipe,
# against `cat` of the file. Prints both ratios (best of five runs each).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD:-$top/build-bench}"   # BENCH_BUILD: another build directory
lines=${LINES_IN_LIST:-1000000}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BENCH=ON -DOSTREL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_scan >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
list="$work/REGLIST.TXT"
"$build/bench/bench_scan" gen "$lines" "$list"

# Best wall time in milliseconds of five runs of a shell command.
best_ms() {
  local best=""
  for _ in 1 2 3 4 5; do
    local t0 t1 ms
    t0=$(date +%s%N)
    bash -c "$1" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

cat "$list" >/dev/null                     # into the page cache
bench="$build/bench/bench_scan"
grep_us=$(best_ms "grep -c -F -i zzqqxz '$list'")
scan_us=$(best_ms "'$bench' scan zzqqxz '$list' | cat >/dev/null")
cat_us=$(best_ms "cat '$list' | cat >/dev/null")
all_us=$(best_ms "'$bench' nonstop bbs '$list' | cat >/dev/null")

hits=$("$bench" nonstop bbs "$list" 2>/dev/null | grep -c -F BBS || true)
[ "$hits" -eq "$lines" ] || { echo "nonstop search showed $hits of $lines lines" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf 'list: %d lines, %d bytes\n' "$lines" "$(stat -c %s "$list")"
printf 'name search, no hits: %6.1f ms   grep -c -F -i: %6.1f ms   ratio %s\n' \
  "$(ratio "$scan_us" 1000)" "$(ratio "$grep_us" 1000)" "$(ratio "$scan_us" "$grep_us")"
printf 'nonstop, every line:  %6.1f ms   cat to a pipe: %6.1f ms   ratio %s\n' \
  "$(ratio "$all_us" 1000)" "$(ratio "$cat_us" 1000)" "$(ratio "$all_us" "$cat_us")"
