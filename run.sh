#!/usr/bin/env bash
# Installs what is missing, builds, lays out the program folder and starts Veltrano.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/setup-deps.sh"
"$root/tools/build.sh"
exec "${VELTRANO_BUILD_DIR:-$root/build}/dist/veltrano"
