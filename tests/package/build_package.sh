#!/usr/bin/env bash
# Builds the door alone as Release in a tree of its own, packs it with
# `cpack -G DEB`, unpacks the package with `dpkg-deb -x` into a fresh
# directory, as a sysop's machine would install it, and runs lintian on it.
# The end-to-end package test then reads the package's fields, files and
# lintian's report, and runs the unpacked door.
#
#   build_package.sh SOURCE_DIR OUT_DIR [CXX_COMPILER]
#
# OUT_DIR/build    the Release tree (kept between runs, so a rerun is quick)
# OUT_DIR/deb      the .deb
# OUT_DIR/root     the package's files, unpacked
# OUT_DIR/control  the package's control fields (dpkg-deb -f)
# OUT_DIR/lintian  lintian's tags, info and pedantic ones included, and its
#                  exit status on the last line ("status N": 0 when it found
#                  no error and no warning)
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 SOURCE_DIR OUT_DIR [CXX_COMPILER]" >&2
    exit 2
fi
src=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
compiler=()
if [ $# -ge 3 ] && [ -n "$3" ]; then
    compiler=(-DCMAKE_CXX_COMPILER="$3")
fi

if ! command -v lintian >/dev/null; then
    echo "lintian is missing (scripts/deps.sh installs it)" >&2
    exit 1
fi
rm -rf "$out/deb" "$out/root" "$out/control" "$out/lintian"
cmake -S "$src" -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF \
    -DOSTREL_SANITIZE=OFF -DOSTREL_FUZZ=OFF -DOSTREL_BENCH=OFF "${compiler[@]}" >/dev/null
cmake --build "$out/build" --target ostrel -j"$(nproc)"
(cd "$out/build" && cpack -G DEB -B "$out/deb" >/dev/null)

debs=("$out"/deb/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "cpack made no single .deb in $out/deb" >&2
    exit 1
fi
mkdir "$out/root"
dpkg-deb -x "${debs[0]}" "$out/root"
dpkg-deb -f "${debs[0]}" >"$out/control"
echo "unpacked ${debs[0]##*/} into $out/root"

# Its note on standard error that it runs as root (as CI does) is no tag.
status=0
lintian --fail-on error,warning --display-info --pedantic "${debs[0]}" >"$out/lintian.tags" || status=$?
{ cat "$out/lintian.tags"; echo "status $status"; } >"$out/lintian"
rm -f "$out/lintian.tags"
echo "lintian: status $status, $(grep -c '^[EW]: ' "$out/lintian" || true) errors and warnings"
