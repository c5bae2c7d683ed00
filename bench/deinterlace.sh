#!/usr/bin/env bash
# Deinterlacing benchmark: interlaced camcorder and disc video converted for
# the iPad HD profile through the program's command line (veltrano --convert:
# options builder, engine with bwdif) against the ffmpeg tool doing the same
# job (bwdif, scale, pad, the same encoder settings), alternating, several runs
# each. Prints the median wall time, peak memory and CPU time of both and the
# ratios veltrano / ffmpeg; then the same without deinterlacing on both sides,
# so that the cost of the deinterlacing itself shows.
#
#   bench/deinterlace.sh [BUILD_DIR]        (default: build; RUNS=3 by default)
#
# (a) 10 s of 1080i50 H.264 in an MPEG transport stream (.mts), as camcorders write;
# (b) 20 s of 576i25 MPEG-2 in an MPEG program stream, as DVDs hold it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
runs=${RUNS:-3}
timer=/usr/bin/time

[ -x "$build/dist/veltrano" ] || { echo "no program at $build/dist (build first)" >&2; exit 1; }
[ -x "$timer" ] || { echo "$timer is missing (Debian package 'time')" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out" "$work/program"
private_program "$build/dist" "$work/program"
program=$work/program/veltrano

echo "Making the 10 s 1080i H.264 .mts and the 20 s 576i MPEG-2 sources..."
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=50:duration=10" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
    -vf "tinterlace=mode=interleave_top,setfield=tff" -c:v libx264 -preset veryfast -b:v 16M \
    -flags +ilme+ildct -x264-params tff=1 -c:a ac3 -f mpegts "$work/cam.mts"
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=720x576:rate=50:duration=20" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
    -vf "tinterlace=mode=interleave_top,setfield=tff" -c:v mpeg2video -b:v 6M -flags +ilme+ildct -top 1 \
    -c:a mp2 "$work/dvd.mpg"

ff=(ffmpeg -nostdin -loglevel error -y)
profile="iPad HD H.264 Video (1280x720)"
# What the options builder asks of the encoder for this profile (iPad: Main 3.1).
x264=(-c:v libx264 -preset medium -profile:v main -level 3.1 -b:v 3000k -maxrate 14000k -bufsize 14000k
    -rc_init_occupancy 7000k -color_primaries bt709 -color_trc bt709 -colorspace bt709
    -c:a aac -profile:a aac_low -b:a 128k -ar 44100 -ac 2)
bwdif="bwdif=mode=send_frame:parity=auto:deint=interlaced"
sd709="scale=in_color_matrix=bt601:out_color_matrix=bt709:in_range=tv:out_range=tv:flags=bicubic+accurate_rnd+full_chroma_int"
# (a) 16:9 fills the frame; (b) 720x576 square pixels, 5:4, pillarboxed to 900x720. The profile's
# 29.97 frames a second on both sides, so that both encode as many pictures.
rate="fps=2997/100"
job_a_ff=("${ff[@]}" -i "$work/cam.mts" -vf "$bwdif,scale=1280:720,$rate,format=yuv420p" "${x264[@]}" "$work/out/a.mp4")
job_a_ff_off=("${ff[@]}" -i "$work/cam.mts" -vf "scale=1280:720,$rate,format=yuv420p" "${x264[@]}" "$work/out/a.mp4")
job_b_ff=("${ff[@]}" -i "$work/dvd.mpg" -vf "$bwdif,scale=900:720,pad=1280:720:190:0,$rate,$sd709,format=yuv420p"
    "${x264[@]}" "$work/out/b.mp4")
job_b_ff_off=("${ff[@]}" -i "$work/dvd.mpg" -vf "scale=900:720,pad=1280:720:190:0,$rate,$sd709,format=yuv420p"
    "${x264[@]}" "$work/out/b.mp4")
for ((run = 1; run <= runs; ++run)); do
    echo "Run $run of $runs..."
    measure a_ours "$program" --convert --profile "$profile" --output "$work/out" --deinterlace auto "$work/cam.mts"
    measure a_ff "${job_a_ff[@]}"
    measure b_ours "$program" --convert --profile "$profile" --output "$work/out" --deinterlace auto "$work/dvd.mpg"
    measure b_ff "${job_b_ff[@]}"
    measure a_ours_off "$program" --convert --profile "$profile" --output "$work/out" --deinterlace off "$work/cam.mts"
    measure a_ff_off "${job_a_ff_off[@]}"
    measure b_ours_off "$program" --convert --profile "$profile" --output "$work/out" --deinterlace off "$work/dvd.mpg"
    measure b_ff_off "${job_b_ff_off[@]}"
done

cost() { # label on-file off-file: what deinterlacing adds, in wall seconds
    awk -v l="$1" -v on="$(median "$work/$2.txt" 1)" -v off="$(median "$work/$3.txt" 1)" \
        'BEGIN { printf "%-46s %+6.2f s wall (%+.1f %%)\n", l, on - off, (on - off) / off * 100 }'
}

echo
echo "median of $runs runs, veltrano / ffmpeg"
report "(a) 1080i50 .mts -> iPad HD, deinterlaced" a_ours a_ff
report "(b) 576i MPEG-2 -> iPad HD, deinterlaced" b_ours b_ff
report "(a) the same, not deinterlaced" a_ours_off a_ff_off
report "(b) the same, not deinterlaced" b_ours_off b_ff_off
echo
echo "what deinterlacing adds to the whole job"
cost "(a) veltrano" a_ours a_ours_off
cost "(a) ffmpeg" a_ff a_ff_off
cost "(b) veltrano" b_ours b_ours_off
cost "(b) ffmpeg" b_ff b_ff_off
echo "(machine load now: $(cut -d' ' -f1-3 /proc/loadavg))"
