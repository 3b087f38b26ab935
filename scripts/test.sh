#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UBSan and runs every test, then
# builds the fuzzers with clang and runs each for a bounded time. Before that,
# the Windows build (mingw-w64) and its tests under wine: the portable unit
# tests, the release's ZIP, and, in the Linux tests, the end-to-end test that
# runs its ostrel.exe; the 32-bit door and its ZIP; skipped with a message
# only where mingw-w64 or wine is missing (scripts/deps.sh installs both).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$top/scripts/deps.sh"

windows=()
if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v i686-w64-mingw32-g++ >/dev/null &&
  command -v wine >/dev/null; then
  cmake -S "$top" -B "$top/build-windows" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DOSTREL_TESTS=ON >/dev/null
  cmake --build "$top/build-windows" -j"$jobs"
  ctest --test-dir "$top/build-windows" --output-on-failure -j"$jobs"
  windows=(-DOSTREL_WINDOWS_BUILD="$top/build-windows")
  # 32-bit Windows: the door from the same sources, and its ZIP checked as
  # the 64-bit one's is (its programs would need 32-bit wine to run).
  cmake -S "$top" -B "$top/build-windows32" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF >/dev/null
  cmake --build "$top/build-windows32" -j"$jobs" --target ostrel
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$top/build-windows32/CMakeCache.txt")
  python3 "$top/tests/windows/check_release.py" "$top/build-windows32" "$top" "$version" win32 cpack \
    i686-w64-mingw32-objdump
else
  echo "test.sh: mingw-w64 or wine is not installed: the Windows build and its tests are skipped" >&2
  windows=(-DOSTREL_WINDOWS_BUILD=)
fi

cmake -S "$top" -B "$top/build-test" -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON "${windows[@]}" >/dev/null
cmake --build "$top/build-test" -j"$jobs"
ctest --test-dir "$top/build-test" --output-on-failure -j"$jobs"

bash "$top/scripts/fuzz.sh" "${OSTREL_FUZZ_SECONDS:-20}"
