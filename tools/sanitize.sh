#!/usr/bin/env bash
# The sanitizer build and the whole test suite under it: the program, the
# engine and every test built with AddressSanitizer (leak checks included) and
# UndefinedBehaviorSanitizer at -O1 into build-sanitize/ (or
# $VELTRANO_SANITIZE_DIR), then run through CTest. Any report fails the test
# that caused it. tools/sanitize.supp lists the leaks of the system's libraries
# that are not ours to fix; our own are never listed there.
#
#   tools/sanitize.sh                      # build, then every test
#   tools/sanitize.sh -R 'PixelOps|Effect' # build, then the tests CTest selects
#
# Arguments go to ctest. Run after tools/setup-deps.sh (./test.sh runs it); uses
# ccache when it is installed (then without precompiled headers, see CMakeLists.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/stages.sh"
build=${VELTRANO_SANITIZE_DIR:-$root/build-sanitize}

# Set while building too: the test executables list their tests at build time.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$root/tools/sanitize.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# ccache when the folder is first configured; a folder configured otherwise keeps its choice.
launcher=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build_sanitized() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANO_SANITIZE=ON "${launcher[@]}" >/dev/null &&
        cmake --build "$build" -j"$(nproc)"
}
stage "sanitizer build" build_sanitized

cd "$build"
# Sanitized code runs two to three times slower: the per-test limit grows with it.
stage "sanitizer tests" ctest --output-on-failure -j"$(nproc)" --timeout 1800 "$@"
