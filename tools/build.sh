#!/usr/bin/env bash
# Configures and builds into build/ (the program folder is build/dist).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELTRANO_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
