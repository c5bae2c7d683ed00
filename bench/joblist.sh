#!/usr/bin/env bash
# Kept job list benchmark: the main window's start with 500 kept jobs against
# the same start with an empty list (median of RUNS=5 each). The jobs come back
# from JobList.json without probing their sources again (none changed), so
# the difference must stay under 1 s.
#
#   bench/joblist.sh [BUILD_DIR]        (default: build; JOBS=500)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
tool=$build/tools/joblist-bench
dist=$build/dist
jobs=${JOBS:-500}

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
QT_QPA_PLATFORM=offscreen "$tool" "$work/program" "$work/media"/*.mp4
