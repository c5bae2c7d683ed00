#!/usr/bin/env bash
# Frame effects benchmark.
#  1. Each pixel operation on a 1920x1080 picture (effects-bench ops) beside the
#     nearest filter of the ffmpeg tool on pictures of the same size, measured as
#     the extra time per picture over a plain pass-through of the same pictures.
#  2. A conversion of a 30 s 1280x720 H.264 + AAC source through the engine,
#     with all twelve effects on the whole frame and without effects; the same
#     effected pictures converted with no effect work (what the encoder alone
#     costs on them: noise and scratches are far harder to compress); and the
#     ffmpeg tool on the source, without effects and with its nearest filters.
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

# Seconds of the best of `runs` runs of a command that prints "seconds=<wall time>".
best_of() {
    local best="" line t
    for ((r = 0; r < runs; ++r)); do
        line=$("$@")
        t=$(echo "$line" | sed -n 's/seconds=\([0-9.]*\).*/\1/p')
        best=$(awk -v t="$t" -v b="$best" 'BEGIN { if (b == "" || t < b) print t; else print b }')
    done
    echo "$best"
}
ours() { # ours SOURCE none|hook|all
    rm -f "$work/out.mp4"
    "$tool" convert "$dist/LibAV" "$1" "$work/out.mp4" "$dist/data/oldfilm.dat" "$2" \
        vcodec=libx264 b=2000k acodec=aac ab=128k
}
tool_run() { # tool_run INPUT-ARGS... -- OUTPUT-ARGS...
    local start end
    start=$(now)
    ffmpeg -nostdin -loglevel error -y "$@" -c:v libx264 -b:v 2000k -c:a aac -b:a 128k "$work/tool.mp4"
    end=$(now)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "seconds=%.3f\n", e - s }'
}
# The ffmpeg tool's nearest filters for the twelve as the bench sets them
# (brightness 40 and contrast 30 as one curve, mosaic 4, blur 2, sharpen 1,
# emboss 1, noise 20, old film 10 with its clip, red, green and blue 10).
chain="[1:v]scale=1280:720:flags=bilinear,format=gbrp[f];[0:v]format=gbrp[v];[v][f]blend=all_mode=multiply:shortest=1"
curve="clip((val*215/255+40-30)*255/195,0,255)"
chain+=",lutrgb=r='$curve':g='$curve':b='$curve'"
chain+=",scale=320:180:flags=neighbor,scale=1280:720:flags=neighbor,boxblur=1:1,boxblur=2:2"
chain+=",convolution=0m='-1 0 -1 0 10 0 -1 0 -1':1m='-1 0 -1 0 10 0 -1 0 -1':2m='-1 0 -1 0 10 0 -1 0 -1':0rdiv=1/6:1rdiv=1/6:2rdiv=1/6"
chain+=",convolution=0m='-4 0 -4 0 10 0 4 0 4':1m='-4 0 -4 0 10 0 4 0 4':2m='-4 0 -4 0 10 0 4 0 4':0rdiv=1/10:1rdiv=1/10:2rdiv=1/10"
chain+=",noise=alls=20:allf=t+u,hue=s=0.34,lutrgb=r='val*245/255+10':g='val*245/255+10':b='val*245/255+10',format=yuv420p[out]"

echo "Converting without effects, with an empty hook and with all twelve..."
none=$(best_of ours "$work/src.mp4" none)
hook=$(best_of ours "$work/src.mp4" hook)
all=$(best_of ours "$work/src.mp4" all)
colour=$(best_of ours "$work/src.mp4" colour)
# The encoder's own share: the pictures the twelve effects make, rendered once
# into an uncompressed file, then converted without any effect work.
"$tool" convert "$dist/LibAV" "$work/src.mp4" "$work/effected.nut" "$dist/data/oldfilm.dat" all \
    vcodec=rawvideo acodec=pcm_s16le >/dev/null
cat "$work/effected.nut" >/dev/null
floor=$(best_of ours "$work/effected.nut" none)
rm -f "$work/effected.nut"
echo "The ffmpeg tool on the same jobs..."
tnone=$(best_of tool_run -i "$work/src.mp4")
tall=$(best_of tool_run -i "$work/src.mp4" -stream_loop -1 -i "$dist/data/oldfilm.dat" \
    -filter_complex "$chain" -map "[out]" -map 0:a -shortest)
awk -v n="$none" -v h="$hook" -v a="$all" -v c="$colour" -v f="$floor" -v tn="$tnone" -v ta="$tall" 'BEGIN {
    printf "conversion 30 s 720p: no effects %.2f s, all twelve %.2f s, ratio %.2f\n", n, a, a / n
    printf "  the engine hands pictures to an empty hook and back: %.2f s (ratio %.2f)\n", h, h / n
    printf "  the same effected pictures converted with no effect work: %.2f s (the encoder alone: ratio %.2f)\n", f, f / n
    printf "  the effects cost beyond the encoder: all twelve / effected pictures = %.2f (target <= 1.5)\n", a / f
    printf "  the six colour effects alone (no grain for the encoder): %.2f s, ratio %.2f\n", c, c / n
    printf "ffmpeg tool: no effects %.2f s (ours / tool %.2f), nearest filters for the twelve %.2f s (ours / tool %.2f)\n", tn, n / tn, ta, a / ta
}'
