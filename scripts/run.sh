#!/usr/bin/env bash
# Builds the door and starts a local session on the sample board list in this
# terminal.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target ostrel
cd "$top/examples"
exec "$top/build/ostrel" OSTREL.CFG
