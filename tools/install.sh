#!/usr/bin/env bash
# Installs Veltrano for the current user: tools/install.sh [DIR]
# (default ~/.local/opt/veltrano). Builds first when the program folder is not
# laid out yet. DIR/Uninstall removes the installation again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELTRANO_BUILD_DIR:-$root/build}
dir=${1:-$HOME/.local/opt/veltrano}
# The same refusals as the install step, before anything is made: CMake reads a
# backslash as a separator and drops blanks at the end of the folder name.
name=$dir
while [ "$name" != "${name%/}" ]; do name=${name%/}; done
case $name in
*\\*) echo "A folder name with a backslash cannot be installed into (CMake reads it as a separator)." >&2; exit 1 ;;
*[[:space:]]) echo "A folder name that ends with a blank cannot be installed into (CMake drops the blank)." >&2; exit 1 ;;
esac
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
if [ ! -x "$build/dist/veltrano" ] || [ ! -x "$build/dist/Upgrade" ] || [ ! -x "$build/dist/Uninstall" ]; then
    "$root/tools/build.sh"
fi
cmake --build "$build" --target dist >/dev/null
cmake --install "$build" --prefix "$dir"
echo "Veltrano is installed in $dir; start it from the desktop menu or with $dir/veltrano."
