#!/usr/bin/env bash
# Player benchmark: a 20 s 1280x720 30 fps H.264 + AAC file played by the
# engine's preview player (the veltrano-play harness) and by the ffplay tool
# under the same X server (Xvfb). Prints pictures shown / pictures in the file,
# CPU time player / ffplay, the audio-picture offset from the player's own
# clock, and the seek latency (Seek to the new picture) for ten positions.
#
#   bench/player.sh [BUILD_DIR]        (default: build)
#
# Without a sound device both play silently on the system clock
# (SDL_AUDIODRIVER=dummy), so the offset is the picture's lateness against it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
harness=$build/dist/veltrano-play
timer=/usr/bin/time

[ -x "$harness" ] || { echo "no harness at $harness (build the dist target first)" >&2; exit 1; }
[ -x "$timer" ] || { echo "$timer is missing (Debian package 'time')" >&2; exit 1; }
command -v ffplay >/dev/null || { echo "the ffplay tool is missing" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package 'xvfb')" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

echo "Making the 20 s 1280x720 30 fps H.264 + AAC source (key frame every 2 s)..."
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=20" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=20" \
    -c:v libx264 -preset veryfast -g 60 -b:v 4M -c:a aac -b:a 128k -shortest "$work/src.mp4"
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of default=nw=1:nk=1 "$work/src.mp4")

cpu() { # command... -> prints user+system seconds of the command, its output to $work/out
    "$timer" -f '%U %S' -o "$work/time" "$@" >"$work/out" 2>/dev/null || true
    awk '{ printf "%.2f", $1 + $2 }' "$work/time"
}

cat >"$work/both.sh" <<SCRIPT
#!/usr/bin/env bash
# Both players under the one X server xvfb-run started.
set -e
player_cpu=\$( $(declare -f cpu); work=$work; timer=$timer; cpu "$harness" "$work/src.mp4" )
cp "$work/out" "$work/player.out"
ffplay_cpu=\$( $(declare -f cpu); work=$work; timer=$timer; cpu ffplay -loglevel error -autoexit -x 280 -y 209 "$work/src.mp4" )
echo "\$player_cpu \$ffplay_cpu" >"$work/cpu"
SCRIPT
chmod +x "$work/both.sh"
echo "Playing with the engine's player and with ffplay under Xvfb..."
xvfb-run -a "$work/both.sh"
read -r player_cpu ffplay_cpu <"$work/cpu"
line=$(cat "$work/player.out")
shown=$(sed -n 's/.*shown=\([0-9]*\).*/\1/p' <<<"$line")
offset_median=$(sed -n 's/.*offset_median_ms=\([0-9.]*\).*/\1/p' <<<"$line")
offset_max=$(sed -n 's/.*offset_max_ms=\([0-9.]*\).*/\1/p' <<<"$line")

echo "Seeking..."
"$harness" "$work/src.mp4" --seek-test >"$work/seek.out"
seek_median=$(sed -n 's/seek_median_ms=//p' "$work/seek.out")

echo
echo "player output:            $line"
echo "seeks (ms):               $(sed -n 's/seek_ms=//p' "$work/seek.out" | tr '\n' ' ')"
awk -v s="$shown" -v f="$frames" 'BEGIN { printf "pictures shown / in file: %d / %d = %.3f (target >= 0.99)\n", s, f, s / f }'
awk -v p="$player_cpu" -v f="$ffplay_cpu" \
    'BEGIN { printf "CPU time player / ffplay: %.2f s / %.2f s = %.2f (target <= 1.2)\n", p, f, (f > 0 ? p / f : 0) }'
echo "audio-picture offset:     median ${offset_median} ms (target <= 40), worst ${offset_max} ms (target <= 100)"
echo "seek latency:             median ${seek_median} ms (target <= 250)"
