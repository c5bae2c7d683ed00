#!/usr/bin/env bash
# Add Folder benchmark: a folder of 200 small media files (eight kinds of
# container and stream) added through the real main window, next to the time
# the ffprobe tool needs to probe the same files one after another. Also
# reports how long the window could not answer at worst during the add (the
# longest gap of a 10 ms timer).
#
#   bench/addfolder.sh [BUILD_DIR]      (default: build; FILES=200 by default)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
tool=$build/tools/addfolder-bench
dist=$build/dist
files=${FILES:-200}

[ -x "$tool" ] || { echo "no benchmark tool at $tool (build first)" >&2; exit 1; }
[ -f "$dist/format.dat" ] || { echo "no program folder at $dist (build first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is missing" >&2; exit 1; }
command -v ffprobe >/dev/null || { echo "the ffprobe tool is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/media" "$work/kinds" "$work/program"

# A private program folder: the benchmark must not leave settings in the build's.
private_program "$dist" "$work/program"

echo "Making the media kinds..."
mk() { ffmpeg -nostdin -loglevel error -y "$@"; }
v="testsrc2=size=320x240:rate=25:duration=2"
a="sine=frequency=440:sample_rate=44100:duration=2"
mk -f lavfi -i "$v" -f lavfi -i "$a" -c:v libx264 -preset ultrafast -c:a aac "$work/kinds/k0.mp4"
mk -f lavfi -i "$v" -f lavfi -i "$a" -c:v mpeg4 -c:a libmp3lame "$work/kinds/k1.avi"
mk -f lavfi -i "$v" -f lavfi -i "$a" -c:v libx264 -preset ultrafast -c:a aac "$work/kinds/k2.mkv"
mk -f lavfi -i "$v" -f lavfi -i "$a" -c:v mpeg4 -c:a aac "$work/kinds/k3.mov"
mk -f lavfi -i "$v" -f lavfi -i "$a" -c:v flv1 -c:a libmp3lame -ar 44100 "$work/kinds/k4.flv"
mk -f lavfi -i "$v" -f lavfi -i "$a" -c:v mpeg2video -c:a mp2 "$work/kinds/k5.mpg"
mk -f lavfi -i "$a" -c:a libmp3lame "$work/kinds/k6.mp3"
mk -f lavfi -i "$a" "$work/kinds/k7.wav"

kinds=("$work"/kinds/*)
for ((i = 0; i < files; i++)); do
    src=${kinds[i % ${#kinds[@]}]}
    cp "$src" "$work/media/$(printf 'file%03d' "$i").${src##*.}"
done
echo "$files files, $(du -sh "$work/media" | cut -f1)"

# Warm the page cache for both, so neither pays for the first read.
cat "$work"/media/* >/dev/null

echo "ffprobe, one call per file..."
TIMEFORMAT='%R %U %S'
probe_times=$( { time for f in "$work"/media/*; do
    ffprobe -v error -show_format -show_streams "$f" >/dev/null
done; } 2>&1 )
read -r probe_real probe_user probe_sys <<<"$probe_times"
probe_ms=$(awk -v r="$probe_real" 'BEGIN { printf "%d", r * 1000 }')
probe_cpu_ms=$(awk -v u="$probe_user" -v s="$probe_sys" 'BEGIN { printf "%d", (u + s) * 1000 }')

echo "Add Folder through the main window..."
result=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$tool" "$work/program" "$work/media" 2>/dev/null)
echo "$result"

field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" <<<"$result"; }
rows=$(field rows)
echo
printf '%-34s %8s ms wall %8s ms processor\n' "ffprobe loop ($files files)" "$probe_ms" "$probe_cpu_ms"
printf '%-34s %8s ms wall %8s ms processor  (%s rows)\n' "Add Folder in the window" "$(field add_ms)" \
    "$(field cpu_ms)" "$rows"
printf '%-34s %8s ms  (%s timer ticks)\n' "longest unresponsive stretch" "$(field longest_gap_ms)" "$(field ticks)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$rows" -eq "$files" ] || { echo "expected $files rows" >&2; exit 1; }
