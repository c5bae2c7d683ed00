#!/usr/bin/env bash
# Frame effects benchmark.
#  1. Each pixel operation on a 1920x1080 picture (effects-bench ops) beside the
#     nearest filter of the ffmpeg tool on pictures of the same size, measured as
#     the extra time per picture over a plain pass-through of the same pictures.
#  2. A conversion of a 30 s 1280x720 H.264 + AAC source through the engine,
#     with all twelve effects on the whole frame and without effects.
#
#   bench/effects.sh [BUILD_DIR]       (default: build; PICTURES=50, RUNS=3)
#
# Read the ratios on a quiet machine; the minimum of RUNS runs is kept.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
tool=$build/tools/effects-bench
dist=$build/dist
pictures=${PICTURES:-50}
runs=${RUNS:-3}

if [ ! -x "$tool" ]; then
    echo "Building effects-bench..."
    cmake --build "$build" --target effects-bench dist >/dev/null
fi
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# Seconds of one ffmpeg run of `pictures` 1920x1080 bgr24 pictures through a filter graph.
ffrun() {
    local start end best=""
    for ((r = 0; r < runs; ++r)); do
        start=$(now)
        ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v "$pictures" \
            -filter_complex "format=bgr24,$1" -f null -
        end=$(now)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) print t; else print b }')
    done
    echo "$best"
}

echo "Timing the pixel operations (1920x1080, $pictures pictures)..."
"$tool" ops 1920 1080 "$pictures" >"$work/ops.txt"
declare -A ours
while read -r line; do
    name=$(echo "$line" | sed -n 's/op=\([a-z-]*\) .*/\1/p')
    ms=$(echo "$line" | sed -n 's/.*ms=\([0-9.]*\)/\1/p')
    ours[$name]=$ms
done <"$work/ops.txt"

echo "Timing the ffmpeg counterparts..."
base=$(ffrun "null")
declare -A filters=(
    [lightness]="lutrgb=r='val*0.76+60':g='val*0.76+60':b='val*0.76+60'"
    [contrast]="lutrgb=r='clip((val-60)*1.9,0,255)':g='clip((val-60)*1.9,0,255)':b='clip((val-60)*1.9,0,255)'"
    [channel]="lutrgb=r='val*0.8+50'"
    [saturation]="hue=s=1.5"
    [blur]="boxblur=1:1"
    [fivepoint]="convolution=0m='-1 0 -1 0 10 0 -1 0 -1':1m='-1 0 -1 0 10 0 -1 0 -1':2m='-1 0 -1 0 10 0 -1 0 -1':0rdiv=1/6:1rdiv=1/6:2rdiv=1/6"
    [noise]="noise=alls=40:allf=u"
    [mosaic]="scale=240:135:flags=neighbor,scale=1920:1080:flags=neighbor"
    [bilinear]="scale=1280:720:flags=bilinear"
    [multiply]="split[a][b];[a][b]blend=all_mode=multiply"
)
printf "%-11s %12s %12s %8s\n" "operation" "ours ms" "ffmpeg ms" "ratio"
for op in lightness contrast channel saturation blur fivepoint noise mosaic bilinear multiply; do
    t=$(ffrun "${filters[$op]}")
    theirs=$(awk -v t="$t" -v b="$base" -v n="$pictures" 'BEGIN { x = (t - b) * 1000 / n; if (x < 0.001) x = 0.001; printf "%.3f", x }')
    awk -v op="$op" -v o="${ours[$op]}" -v f="$theirs" 'BEGIN { printf "%-11s %12.3f %12.3f %8.2f\n", op, o, f, o / f }'
done

for op in oldfilm-lines chain-all-twelve; do
    printf "%-17s %6.3f ms (no counterpart)\n" "$op" "${ours[$op]}"
done

echo "Making the 30 s 1280x720 H.264 + AAC source..."
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=30" \
    -c:v libx264 -preset veryfast -b:v 4M -c:a aac -b:a 128k -shortest "$work/src.mp4"

convert() {
    local best=""
    for ((r = 0; r < runs; ++r)); do
        rm -f "$work/out.mp4"
        line=$("$tool" convert "$dist/LibAV" "$work/src.mp4" "$work/out.mp4" "$dist/data/oldfilm.dat" "$1" \
            vcodec=libx264 b=2000k acodec=aac ab=128k)
        t=$(echo "$line" | sed -n 's/seconds=\([0-9.]*\).*/\1/p')
        best=$(awk -v t="$t" -v b="$best" 'BEGIN { if (b == "" || t < b) print t; else print b }')
    done
    echo "$best"
}
echo "Converting without effects, with an empty hook and with all twelve..."
none=$(convert none)
hook=$(convert hook)
all=$(convert all)
awk -v n="$none" -v h="$hook" -v a="$all" 'BEGIN {
    printf "conversion 30 s 720p: no effects %.2f s, all twelve %.2f s, ratio %.2f (target <= 1.5)\n", n, a, a / n
    printf "  of which the engine hands pictures to an empty hook and back: %.2f s (ratio %.2f)\n", h, h / n
}'
