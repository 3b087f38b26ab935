#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UBSan and runs every test, then
# builds the fuzzers with clang and runs each for a bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$top/scripts/deps.sh"

cmake -S "$top" -B "$top/build-test" -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON >/dev/null
cmake --build "$top/build-test" -j"$jobs"
ctest --test-dir "$top/build-test" --output-on-failure -j"$jobs"

bash "$top/scripts/fuzz.sh" "${OSTREL_FUZZ_SECONDS:-20}"
