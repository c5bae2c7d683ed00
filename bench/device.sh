#!/usr/bin/env bash
# Device benchmark: device profiles through the program's command line
# (veltrano --convert: options builder, engine, device check) against the
# ffmpeg tool doing the same job with the same settings, alternating, several
# runs each. Prints the median wall time, peak memory and CPU time of both and
# the ratios veltrano / ffmpeg.
#
#   bench/device.sh [BUILD_DIR]        (default: build; RUNS=3 by default)
#
# (d) a 4K 10-bit HDR10 HEVC clip for the first iPad: scaled, tone-mapped, 8-bit
#     BT.709, H.264 Main 3.1 within the level's rate;
# (e) a 720p 60 fps clip for the video iPods: 320x240, 29.97 fps, Baseline 3.0.
# The machine's other load shows in the figures: read the ratios.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
program=$build/dist/veltrano
runs=${RUNS:-3}
timer=/usr/bin/time

[ -x "$program" ] || { echo "no program at $program (build first)" >&2; exit 1; }
[ -x "$timer" ] || { echo "$timer is missing (Debian package 'time')" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"

echo "Making the 5 s 3840x2160 HDR10 HEVC source and the 10 s 720p60 source..."
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=3840x2160:rate=30000/1001:duration=5" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=5" \
    -vf "zscale=tin=709:pin=709:min=709:t=smpte2084:p=2020:m=2020_ncl:npl=400,format=yuv420p10le" \
    -c:v libx265 -preset ultrafast -x265-params log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -c:a aac "$work/hdr.mp4"
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=60:duration=10" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
    -c:v libx264 -preset veryfast -c:a aac "$work/p60.mp4"

ff=(ffmpeg -nostdin -loglevel error -y)
tonemap="zscale=tin=smpte2084:pin=2020:min=2020_ncl:rin=tv:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p"
job_d_veltrano=("$program" --convert --profile "iPad HD H.264 Video (1280x720)" --output "$work/out" "$work/hdr.mp4")
job_d_ffmpeg=("${ff[@]}" -i "$work/hdr.mp4" -vf "scale=1280:720,fps=2997/100,$tonemap" -c:v libx264 -preset medium
    -profile:v main -level 3.1 -b:v 3000k -maxrate 14000k -bufsize 14000k -rc_init_occupancy 7000k -color_primaries bt709 -color_trc bt709
    -colorspace bt709 -c:a aac -b:a 128k -ar 44100 -ac 2 "$work/out/d.mp4")
job_e_veltrano=("$program" --convert --profile "iPod H.264 Video (320x240)" --output "$work/out" "$work/p60.mp4")
job_e_ffmpeg=("${ff[@]}" -i "$work/p60.mp4" -vf "scale=320:180,pad=320:240:0:30,fps=2997/100,format=yuv420p"
    -c:v libx264 -preset medium -profile:v baseline -level 3.0 -b:v 600k -maxrate 2500k -bufsize 2500k -rc_init_occupancy 1250k
    -color_primaries bt709 -color_trc bt709 -colorspace bt709 -c:a aac -b:a 128k -ar 44100 -ac 2 "$work/out/e.mp4")

for ((run = 1; run <= runs; ++run)); do
    echo "Run $run of $runs..."
    measure d_veltrano "${job_d_veltrano[@]}"
    measure d_ffmpeg "${job_d_ffmpeg[@]}"
    measure e_veltrano "${job_e_veltrano[@]}"
    measure e_ffmpeg "${job_e_ffmpeg[@]}"
done


echo
echo "median of $runs runs, veltrano / ffmpeg"
report "(d) 4K HDR10 HEVC -> iPad 720p H.264, SDR" d_veltrano d_ffmpeg
report "(e) 720p60 -> iPod 320x240 Baseline" e_veltrano e_ffmpeg
echo "(machine load now: $(cut -d' ' -f1-3 /proc/loadavg))"
