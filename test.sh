#!/usr/bin/env bash
# Installs what is missing, builds, then runs every test through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/setup-deps.sh"
"$root/tools/build.sh"
cd "${VELTRANO_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j"$(nproc)" --timeout 600
