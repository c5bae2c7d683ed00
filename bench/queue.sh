#!/usr/bin/env bash
# Queue benchmark: 8 files of mixed lengths (5 to 40 s, 720p and 1080p H.264 +
# AAC) to the iPod MPEG-4 profile (320x240), converted in one run each way:
#   - through the real main window, one at a time;
#   - through the real main window, two at a time;
#   - with the ffmpeg tool, one file after another, the same settings.
# Prints the wall times, the ratios (targets on a 2-core machine: one at a time
# <= 1.0 x the tool, two at a time <= 0.90 x one at a time) and, for both
# window runs, the whole queue's time left the dialog showed at every tenth of
# the run against the time that really remained (target: within 10 % from 20 %
# of the run on; no pauses are made), as the label shows it (whole seconds,
# cut down) and as the figure behind the label.
#
#   bench/queue.sh [BUILD_DIR]        (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
tool=$build/tools/queue-bench
dist=$build/dist
profile="iPod MPEG-4 Video (320x240)"

[ -x "$tool" ] || { echo "no benchmark tool at $tool (build first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is missing" >&2; exit 1; }
[ "$(nproc)" -ge 2 ] || { echo "two at a time needs two cores" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/program" "$work/media" "$work/out1" "$work/out2" "$work/tool"
private_program "$dist" "$work/program"

echo "Making the 8 sources..."
files=()
lengths=(5 40 10 35 15 30 20 25)
for i in "${!lengths[@]}"; do
    len=${lengths[$i]}
    if ((i % 2)); then size=1920x1080; else size=1280x720; fi
    f="$work/media/clip$i-${size}-${len}s.mp4"
    ffmpeg -nostdin -loglevel error -y \
        -f lavfi -i "testsrc2=size=$size:rate=25:duration=$len" \
        -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$len" \
        -c:v libx264 -preset veryfast -b:v 4M -c:a aac -b:a 128k -shortest "$f"
    files+=("$f")
done

window() { # SLOTS OUTDIR
    rm -f "$work/program"/JobList*.json # each run starts from an empty list
    QT_QPA_PLATFORM=offscreen "$tool" "$work/program" "$2" "$1" "$profile" "${files[@]}" 2>"$work/err$1.txt"
}

echo "Through the window, one at a time..."
window 1 "$work/out1" | tee "$work/w1.txt"
echo "Through the window, two at a time..."
window 2 "$work/out2" | tee "$work/w2.txt"

echo "With the ffmpeg tool, one file after another..."
start=$(date +%s.%N)
for f in "${files[@]}"; do
    # The profile: 320x240 MPEG-4 at 768 kbit/s, 29.97 fps, the 16:9 picture
    # letterboxed; AAC stereo 44.1 kHz at 128 kbit/s; MP4.
    ffmpeg -nostdin -loglevel error -y -i "$f" \
        -vf "scale=320:180,pad=320:240:0:30" -r 30000/1001 -c:v mpeg4 -b:v 768k \
        -c:a aac -b:a 128k -ar 44100 -ac 2 "$work/tool/$(basename "$f")"
done
end=$(date +%s.%N)
tt=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
echo "seconds=$tt"

t1=$(sed -n 's/^seconds=\([0-9.]*\).*/\1/p' "$work/w1.txt")
t2=$(sed -n 's/^seconds=\([0-9.]*\).*/\1/p' "$work/w2.txt")
echo
awk -v t1="$t1" -v t2="$t2" -v tt="$tt" 'BEGIN {
    printf "ffmpeg tool %.2f s, window one at a time %.2f s, two at a time %.2f s\n", tt, t1, t2
    printf "one at a time / tool %.3f (target <= 1.0)\n", t1 / tt
    printf "two at a time / one at a time %.3f (target <= 0.90)\n", t2 / t1
}'
for n in 1 2; do
    worst=$(awk -F'[ =%]+' '/^at=/ && $2 >= 20 && /error=/ { e = $8 < 0 ? -$8 : $8; if (e > w) w = e } END { printf "%.1f", w }' "$work/w$n.txt")
    behind=$(awk -F'[ =%]+' '/^at=/ && $2 >= 20 && /estimate_error=/ { e = $12 < 0 ? -$12 : $12; if (e > w) w = e } END { printf "%.1f", w }' "$work/w$n.txt")
    echo "time left, $n at a time: worst error from 20 % on: $worst % shown, $behind % behind the label (target <= 10 %)"
done
