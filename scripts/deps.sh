#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
need=()
# The build: cmake g++ make pkg-config, ncursesw. The tests: libvterm,
# GoogleTest, Google Benchmark, clang and its fuzzer runtime, mandoc (the manual
# page's lint), dpkg-dev (the package's library dependencies), lintian (the
# package's check), the real peers the end-to-end tests run: the telnet
# client, tmux and luit; the Windows build: the cross-compilers for 64-bit and
# 32-bit Windows, wine that runs the Windows tests, and GoogleTest's source
# (googletest, in /usr/src/googletest) that the Windows tests build it from.
for p in cmake g++ make pkg-config libncurses-dev libvterm-dev libgtest-dev \
         libbenchmark-dev clang libclang-rt-14-dev mandoc dpkg-dev lintian inetutils-telnet tmux luit \
         g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 googletest; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} (run as root, or install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
