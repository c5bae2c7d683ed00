#!/usr/bin/env bash
# Window benchmark: the engine benchmark's job (a) — a 30 s 1280x720 H.264 +
# AAC source to 480x272 H.264 at 1000 kbit/s with AAC at 128 kbit/s — once
# through the engine harness and once through the real main window (add the
# file, press the run button, wait for "Finish"), alternating, several runs
# each. Prints the median wall times and the ratio window / harness.
#
#   bench/window.sh [BUILD_DIR]        (default: build; RUNS=3 by default)
#
# The window's time runs from the button press to "Finish"; the harness's is
# the whole process. Read the ratio on a quiet machine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
harness=$build/dist/veltrano-convert
tool=$build/tools/window-bench
dist=$build/dist
runs=${RUNS:-3}

[ -x "$harness" ] || { echo "no harness at $harness (build first)" >&2; exit 1; }
[ -x "$tool" ] || { echo "no benchmark tool at $tool (build first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/program" "$work/out"

# A private program folder whose first profile is job (a)'s settings.
private_program "$dist" "$work/program"
sed -i -e '0,/<Width>1024<\/Width>/s//<Width>480<\/Width>/' \
    -e '0,/<Height>768<\/Height>/s//<Height>272<\/Height>/' \
    -e '0,/<VideoBitrate>2000000<\/VideoBitrate>/s//<VideoBitrate>1000000<\/VideoBitrate>/' \
    -e '0,/<FrameRate>29970<\/FrameRate>/s//<FrameRate>25000<\/FrameRate>/' \
    "$work/program/format.dat"

echo "Making the 30 s 1280x720 H.264 + AAC source..."
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=30" \
    -c:v libx264 -preset veryfast -b:v 4M -c:a aac -b:a 128k -shortest "$work/src.mp4"

median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for ((run = 1; run <= runs; ++run)); do
    echo "Run $run of $runs..."
    rm -f "$work"/a_engine.mp4 "$work"/out/*
    start=$(date +%s.%N)
    "$harness" --quiet -i "$work/src.mp4" "$work/a_engine.mp4" s=480x272 vcodec=libx264 b=1000k acodec=aac ab=128k \
        >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }' >>"$work/engine.txt"
    rm -f "$work/program"/JobList*.json # each run starts from an empty list
    line=$(QT_QPA_PLATFORM=offscreen "$tool" "$work/program" "$work/src.mp4" "$work/out" 2>/dev/null)
    echo "  harness $(tail -n 1 "$work/engine.txt") s, window: $line"
    echo "$line" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' >>"$work/window.txt"
done

te=$(median "$work/engine.txt")
tw=$(median "$work/window.txt")
awk -v te="$te" -v tw="$tw" 'BEGIN {
    printf "job (a) median: harness %.2f s, window %.2f s, window / harness %.3f (target <= 1.05)\n", te, tw, tw / te
}'
