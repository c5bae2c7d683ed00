#!/usr/bin/env bash
# Engine benchmark: the same jobs through the engine (the veltrano-convert
# harness) and through the ffmpeg tool, with identical settings, alternating,
# several runs each. Prints the median wall time and peak memory of both and
# the ratios engine / ffmpeg.
#
#   bench/engine.sh [BUILD_DIR]        (default: build; RUNS=5 by default)
#
# The machine's other load shows in the figures: run it on a quiet machine, and
# read the ratios, not the absolute times.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
harness=$build/dist/veltrano-convert
runs=${RUNS:-5}
timer=/usr/bin/time

[ -x "$harness" ] || { echo "no harness at $harness (build first)" >&2; exit 1; }
[ -x "$timer" ] || { echo "$timer is missing (Debian package 'time')" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Making the 30 s 1280x720 H.264 + AAC source..."
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=30" \
    -c:v libx264 -preset veryfast -b:v 4M -c:a aac -b:a 128k -shortest "$work/src.mp4"
for i in 1 2 3; do
    echo "file '$work/src.mp4'" >>"$work/list.txt"
done

ff=(ffmpeg -nostdin -loglevel error -y)
job_a_engine=("$harness" --quiet -i "$work/src.mp4" "$work/a_engine.mp4" s=480x272 vcodec=libx264 b=1000k acodec=aac ab=128k)
job_a_hook=("$harness" --quiet --hook -i "$work/src.mp4" "$work/a_hook.mp4" s=480x272 vcodec=libx264 b=1000k acodec=aac ab=128k)
job_a_ffmpeg=("${ff[@]}" -i "$work/src.mp4" -s 480x272 -c:v libx264 -b:v 1000k -c:a aac -b:a 128k "$work/a_ffmpeg.mp4")
job_b_engine=("$harness" --quiet -i "$work/src.mp4" "$work/b_engine.mp4" s=320x240 vcodec=mpeg4 b=768k acodec=aac)
job_b_ffmpeg=("${ff[@]}" -i "$work/src.mp4" -s 320x240 -c:v mpeg4 -b:v 768k -c:a aac "$work/b_ffmpeg.mp4")
job_c_engine=("$harness" --quiet -i "$work/src.mp4" -i "$work/src.mp4" -i "$work/src.mp4" "$work/c_engine.mp4"
    vcodec=copy acodec=copy)
job_c_ffmpeg=("${ff[@]}" -f concat -safe 0 -i "$work/list.txt" -c copy "$work/c_ffmpeg.mp4")

for ((run = 1; run <= runs; ++run)); do
    echo "Run $run of $runs..."
    measure a_engine "${job_a_engine[@]}"
    measure a_ffmpeg "${job_a_ffmpeg[@]}"
    measure a_hook "${job_a_hook[@]}"
    measure b_engine "${job_b_engine[@]}"
    measure b_ffmpeg "${job_b_ffmpeg[@]}"
    measure c_engine "${job_c_engine[@]}"
    measure c_ffmpeg "${job_c_ffmpeg[@]}"
done

report() { # label engine-file ffmpeg-file time-target
    local te tf me mf ce cf
    te=$(median "$work/$2.txt" 1)
    tf=$(median "$work/$3.txt" 1)
    me=$(median "$work/$2.txt" 2)
    mf=$(median "$work/$3.txt" 2)
    ce=$(median "$work/$2.txt" 3)
    cf=$(median "$work/$3.txt" 3)
    awk -v l="$1" -v te="$te" -v tf="$tf" -v me="$me" -v mf="$mf" -v ce="$ce" -v cf="$cf" -v t="$4" 'BEGIN {
        printf "%-34s wall %6.2f / %6.2f s = %.3f (<= %s)   peak %6.1f / %6.1f MB = %.3f (<= 1.2)   cpu %6.2f / %6.2f s = %.3f\n",
               l, te, tf, te / tf, t, me / 1024, mf / 1024, me / mf, ce, cf, ce / cf }'
}

echo
echo "median of $runs runs, engine / ffmpeg (the last line: hook / no hook)"
report "(a) 480x272 H.264 1000k + AAC" a_engine a_ffmpeg 1.03
report "(b) 320x240 MPEG-4 768k + AAC" b_engine b_ffmpeg 1.03
report "(c) copy join of three" c_engine c_ffmpeg 1.10
report "(a) with a do-nothing hook vs (a)" a_hook a_engine 1.15
echo "(machine load now: $(cut -d' ' -f1-3 /proc/loadavg))"
