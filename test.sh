#!/usr/bin/env bash
# Installs what is missing, builds, then runs every test through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
. "$root/tools/stages.sh"
stage set-up "$root/tools/setup-deps.sh"
stage build "$root/tools/build.sh"
cd "${VELTRANO_BUILD_DIR:-$root/build}"
stage tests ctest --output-on-failure -j"$(nproc)" --timeout 600
