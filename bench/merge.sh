#!/usr/bin/env bash
# Merge benchmark: a merge job of three 30 s 1280x720 members made into one
# 480x272 H.264 + AAC file, the way the program does it (each member converted
# with the merge job's settings, then the three joined by stream copy), through
# the engine (the veltrano-convert harness, one task at a time as a run goes)
# and through the ffmpeg tool (three conversions, then its concat demuxer with
# -c copy), alternating, several runs each. Prints the median wall time of both
# and the ratio engine / ffmpeg, and how far the sound lags the pictures at the
# end of each joined file.
#
#   bench/merge.sh [BUILD_DIR]        (default: build; RUNS=3 by default)
#
# The machine's other load shows in the figures: read the ratio.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
harness=$build/dist/veltrano-convert
runs=${RUNS:-3}

[ -x "$harness" ] || { echo "no harness at $harness (build target dist first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Making three 30 s 1280x720 H.264 + AAC members..."
rates=(25 30 24)
for i in 0 1 2; do
    ffmpeg -nostdin -loglevel error -y \
        -f lavfi -i "testsrc2=size=1280x720:rate=${rates[$i]}:duration=30" \
        -f lavfi -i "sine=frequency=$((440 + 110 * i)):sample_rate=48000:duration=30" \
        -c:v libx264 -preset veryfast -b:v 4M -c:a aac -b:a 128k -shortest "$work/m$i.mp4"
done

settings=(s=480x272 vcodec=libx264 b=1000k r=25 acodec=aac ab=128k ar=44100 ac=2)
ffsettings=(-s 480x272 -c:v libx264 -b:v 1000k -r 25 -c:a aac -b:a 128k -ar 44100 -ac 2)

engine_merge() {
    for i in 0 1 2; do
        "$harness" --quiet -i "$work/m$i.mp4" "$work/e$i.mp4" "${settings[@]}" >/dev/null
    done
    "$harness" --quiet -i "$work/e0.mp4" -i "$work/e1.mp4" -i "$work/e2.mp4" "$work/engine.mp4" \
        vcodec=copy acodec=copy >/dev/null
}

ffmpeg_merge() {
    : >"$work/list.txt"
    for i in 0 1 2; do
        ffmpeg -nostdin -loglevel error -y -i "$work/m$i.mp4" "${ffsettings[@]}" "$work/f$i.mp4"
        echo "file '$work/f$i.mp4'" >>"$work/list.txt"
    done
    ffmpeg -nostdin -loglevel error -y -f concat -safe 0 -i "$work/list.txt" -c copy "$work/ffmpeg.mp4"
}

seconds() { date +%s.%N; }
: >"$work/engine.txt"
: >"$work/ffmpeg.txt"
for ((run = 1; run <= runs; ++run)); do
    echo "Run $run of $runs..."
    t0=$(seconds); engine_merge; t1=$(seconds)
    awk -v a="$t1" -v b="$t0" 'BEGIN { print a - b }' >>"$work/engine.txt"
    t0=$(seconds); ffmpeg_merge; t1=$(seconds)
    awk -v a="$t1" -v b="$t0" 'BEGIN { print a - b }' >>"$work/ffmpeg.txt"
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
te=$(median "$work/engine.txt")
tf=$(median "$work/ffmpeg.txt")

# Sound length minus picture length: what the seams added to the sound.
lag() {
    local v a
    v=$(ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "$1")
    a=$(ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 "$1")
    awk -v v="$v" -v a="$a" 'BEGIN { printf "%+.3f s", a - v }'
}

echo
echo "median of $runs runs"
awk -v te="$te" -v tf="$tf" 'BEGIN { printf "merge of three 30 s 720p members: engine %.2f s, ffmpeg %.2f s, ratio %.3f (target <= 1.05)\n", te, tf, te / tf }'
echo "sound minus pictures at the end: engine $(lag "$work/engine.mp4"), ffmpeg $(lag "$work/ffmpeg.mp4")"
echo "(machine load now: $(cut -d' ' -f1-3 /proc/loadavg))"
