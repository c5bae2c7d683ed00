#!/usr/bin/env bash
# Kept job list benchmark, on the real main window:
#   1. the window's start with 500 kept jobs against the same start with an
#      empty list (median of RUNS=5 each). The jobs come back from
#      JobList.json without probing their sources again (none changed), so the
#      difference must stay under 1 s;
#   2. the same two files converted two at a time beside 5,000 kept jobs and
#      beside none (median of RUNS=3 each): the list must not slow the run
#      (target: at most 1.05 times as long);
#   3. a list of 50,000 jobs: the window's start (target: within 5 s), its
#      memory, a click on a row with the list's write after it, and closing.
#
#   bench/joblist.sh [BUILD_DIR]        (default: build; JOBS=500 KEPT=5000 LARGE=50000)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
tool=$build/tools/joblist-bench
dist=$build/dist
jobs=${JOBS:-500}
kept=${KEPT:-5000}
large=${LARGE:-50000}

[ -x "$tool" ] || { echo "no benchmark tool at $tool (build first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/program" "$work/media"
private_program "$dist" "$work/program"

echo "Making $jobs sources..."
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=1" \
    -f lavfi -i "sine=duration=1" -shortest -c:v libx264 -preset veryfast -c:a aac "$work/one.mp4"
for ((i = 1; i <= jobs; ++i)); do cp "$work/one.mp4" "$work/media/clip$i.mp4"; done

echo "Adding them once, then starting the window with and without the kept list..."
QT_QPA_PLATFORM=offscreen "$tool" start "$work/program" "$work/media"/*.mp4

echo
echo "Two files converted two at a time, beside $kept kept jobs and beside none..."
for n in 1 2; do
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=640x360:rate=25:duration=20" \
        -f lavfi -i "sine=frequency=$((330 * n)):duration=20" -shortest -c:v libx264 -preset veryfast \
        -c:a aac "$work/run$n.mp4"
done
QT_QPA_PLATFORM=offscreen RUNS=${RUNS:-3} "$tool" run "$work/program" "$kept" "$work/run1.mp4" "$work/run2.mp4"

echo
echo "A list of $large jobs..."
QT_QPA_PLATFORM=offscreen RUNS=${RUNS:-3} "$tool" large "$work/program" "$large" "$work/one.mp4"
