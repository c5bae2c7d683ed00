#!/usr/bin/env bash
# Queue benchmark: 7 files of mixed kinds (720p, 1080p and 4K test patterns,
# PAL SD whose colours are converted, a busy fractal, a noisy 720p picture; 3
# to 12 s, H.264 + AAC) to the iPad H.264 profile (1024x768, x264), converted
# in one run each way:
#   - through the real main window, one at a time;
#   - through the real main window, two at a time;
#   - with the ffmpeg tool, one file after another, the same settings.
# Prints the wall times, the ratios (targets on a 2-core machine: one at a time
# <= 1.0 x the tool, two at a time <= 0.90 x one at a time) and, for both
# window runs, the whole queue's time left the dialog showed at every tenth of
# the run against the time that really remained (target: within 10 % from 20 %
# of the run on; no pauses are made), as the label shows it (whole seconds,
# cut down) and as the figure behind the label. Other work on the machine
# changes its speed during a run and so the truth: the load is printed.
#
#   bench/queue.sh [BUILD_DIR]        (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
tool=$build/tools/queue-bench
dist=$build/dist
profile="iPad H.264 Video (1024x768)"

[ -x "$tool" ] || { echo "no benchmark tool at $tool (build first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is missing" >&2; exit 1; }
[ "$(nproc)" -ge 2 ] || { echo "two at a time needs two cores" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/program" "$work/media" "$work/out1" "$work/out2" "$work/tool"
private_program "$dist" "$work/program"

echo "Making the 7 sources..."
# name | picture source | seconds | picture filter of the tool's run (the
# profile fits the picture into 1024x768 with black bars; the colours of SD
# pictures are brought into BT.709 as the program does)
sd709="scale=in_color_matrix=bt601:out_color_matrix=bt709:in_range=tv:out_range=tv:flags=bicubic+accurate_rnd+full_chroma_int"
sources=(
    "clip0-720p|testsrc2=size=1280x720:rate=25|10|scale=1024:576,pad=1024:768:0:96"
    "clip1-1080p|testsrc2=size=1920x1080:rate=25|8|scale=1024:576,pad=1024:768:0:96"
    "clip2-sd|testsrc2=size=720x576:rate=25|10|scale=960:768,pad=1024:768:32:0,$sd709"
    "clip3-4k|testsrc2=size=3840x2160:rate=30|3|scale=1024:576,pad=1024:768:0:96"
    "clip4-fractal|mandelbrot=size=640x480:rate=25|8|scale=1024:768,$sd709"
    "clip5-noise|testsrc2=size=1280x720:rate=25,noise=alls=12:allf=t|8|scale=1024:576,pad=1024:768:0:96"
    "clip6-720p|testsrc2=size=1280x720:rate=30000/1001|12|scale=1024:576,pad=1024:768:0:96"
)
files=()
filters=()
for entry in "${sources[@]}"; do
    IFS='|' read -r name picture len filter <<<"$entry"
    f="$work/media/$name-${len}s.mp4"
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "$picture" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$len" -t "$len" \
        -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$f"
    files+=("$f")
    filters+=("$filter")
done

window() { # SLOTS OUTDIR
    rm -f "$work/program"/JobList*.json # each run starts from an empty list
    echo "(machine load before: $(cut -d' ' -f1-3 /proc/loadavg))"
    QT_QPA_PLATFORM=offscreen "$tool" "$work/program" "$2" "$1" "$profile" "${files[@]}" 2>"$work/err$1.txt"
    echo "(machine load after: $(cut -d' ' -f1-3 /proc/loadavg))"
}

echo "Through the window, one at a time..."
window 1 "$work/out1" | tee "$work/w1.txt"
echo "Through the window, two at a time..."
window 2 "$work/out2" | tee "$work/w2.txt"

echo "With the ffmpeg tool, one file after another..."
start=$(date +%s.%N)
for i in "${!files[@]}"; do
    # The profile: 1024x768 H.264 Main 3.1 at 2 Mbit/s, 29.97 fps, BT.709; AAC
    # stereo 44.1 kHz at 128 kbit/s; MP4.
    ffmpeg -nostdin -loglevel error -y -i "${files[$i]}" \
        -vf "${filters[$i]},fps=30000/1001,format=yuv420p" -c:v libx264 -preset medium -profile:v main -level 3.1 \
        -b:v 2000k -maxrate 14000k -bufsize 14000k -rc_init_occupancy 7000k -color_primaries bt709 -color_trc bt709 \
        -colorspace bt709 -c:a aac -b:a 128k -ar 44100 -ac 2 "$work/tool/$(basename "${files[$i]}")"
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
echo "(machine load now: $(cut -d' ' -f1-3 /proc/loadavg))"
