#!/usr/bin/env bash
# User.ini benchmark: start-up of the main window and "Save as" with an
# ordinary User.ini (twenty saved profiles) and with a very large one (the
# same twenty profiles after SIZE_MB of other sections, 50 by default), each
# run RUNS times (3 by default) through the real windows. Prints the median
# figures, the start-up difference (target: within 3 s) and the large file's
# slowest "Save as" (target: under 1 s).
#
#   bench/userini.sh [BUILD_DIR]
#
# Every "Save as" with twenty profiles asks whether the oldest may go; the
# tool answers OK, so the file keeps its size from run to run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
tool=$build/tools/userini-bench
dist=$build/dist
runs=${RUNS:-3}
size_mb=${SIZE_MB:-50}

[ -x "$tool" ] || { echo "no benchmark tool at $tool (build first)" >&2; exit 1; }
[ -d "$dist" ] || { echo "no program folder at $dist (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

slots() {
    for n in $(seq 1 20); do
        printf '[Save_%d]\nIndex=0\nName=Saved %d\ncategoryid=5\nWidth=320\nHeight=240\nVideo_Bitrate=768000\n' "$n" "$n"
        printf 'Frame_Rate=29.97\nSample_Rate=44100\nAudio_Bitrate=128000\nChannels=2\nInterpolation=0\n'
        printf 'ResizeStyle=0\nZoom=0\nAudioEncoder=Default\nVideoEncoder=Default\nNorm=0\nFormate=0\n'
    done
}

for kind in small large; do
    mkdir "$work/$kind"
    cp -a "$dist/." "$work/$kind/"
    rm -f "$work/$kind/Setup.ini" "$work/$kind/User.ini"
done
slots >"$work/small/User.ini"
echo "Making a ${size_mb} MB User.ini..."
# Sections of eight keys, some 230 bytes each, as another program might leave
# them; the saved profiles come last.
awk -v bytes=$((size_mb * 1024 * 1024)) 'BEGIN {
    for (n = 0; total < bytes; ++n) {
        s = sprintf("[History_%d]\n", n)
        for (k = 0; k < 8; ++k) {
            s = s sprintf("Entry%d=/home/user/Videos/clip_%06d_%d.mp4\n", k, n, k)
        }
        printf "%s", s
        total += length(s)
    }
}' >"$work/large/User.ini"
slots >>"$work/large/User.ini"
ls -l "$work/small/User.ini" "$work/large/User.ini" | awk '{ print "  " $5 " bytes  " $NF }'

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for ((run = 1; run <= runs; ++run)); do
    for kind in small large; do
        line=$(QT_QPA_PLATFORM=offscreen "$tool" "$work/$kind" 3 2>/dev/null) || {
            echo "the $kind run failed: $line" >&2
            exit 1
        }
        echo "  run $run, $kind User.ini: $line"
        echo "$line" | sed -n 's/.*startup=\([0-9.]*\).*/\1/p' >>"$work/$kind.startup"
        echo "$line" | sed -n 's/.*save=\([0-9.]*\).*/\1/p' >>"$work/$kind.save"
    done
done

s_small=$(median <"$work/small.startup")
s_large=$(median <"$work/large.startup")
v_small=$(median <"$work/small.save")
v_large=$(median <"$work/large.save")
awk -v ss="$s_small" -v sl="$s_large" -v vs="$v_small" -v vl="$v_large" -v mb="$size_mb" 'BEGIN {
    printf "start-up median: ordinary %.3f s, %d MB %.3f s, difference %.3f s (target <= 3 s)\n", ss, mb, sl, sl - ss
    printf "slowest Save as median: ordinary %.3f s, %d MB %.3f s (target < 1 s)\n", vs, mb, vl
}'
