#!/usr/bin/env bash
# Regenerates the program's media data files in assets/ from synthetic sources
# only, so that the repository holds no third-party media:
#   assets/oldfilm.dat   the clip the Old Film effect blends over each picture
#   assets/Complete.wav  the sound played when a file's conversion finishes
# Every source is a formula, noise comes from fixed seeds and the bit-exact
# flags keep version strings and dates out of the files, so a rerun with the
# same FFmpeg build gives the same bytes. Needs the ffmpeg command-line tool.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
assets=$root/assets
mkdir -p "$assets"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One thread everywhere: sliced filters and encoders then give the same bytes
# on every run and every machine.
common=(-hide_banner -nostdin -loglevel error -y -threads 1 -filter_threads 1 -filter_complex_threads 1)
exact=(-fflags +bitexact -flags +bitexact -map_metadata -1)

# --- oldfilm.dat: 4 s of worn, grey film at 320x240, 25 fps ---------------
# Grain: temporal uniform noise, made at half size so that it is coarse
# like film grain and the clip stays small. Scratches: a bright one that jumps to a new
# column every 11 frames and shows on most of them, a dark one that drifts
# slowly, and a faint one that flashes for two frames in five. Dust: a few
# dark specks per frame from a hash of the position and frame number. Then the
# corners darken and the exposure wanders from frame to frame.
bright="lt(abs(X-(mod(floor(N/11)*137+41\,300)+10))\,0.9)*gt(mod(N\,11)\,3)"
dark="lt(abs(X-(96+6*sin(N/13)))\,0.7)"
flash="lt(abs(X-(mod(N*71\,310)+5))\,0.6)*lt(mod(N\,5)\,2)"
speck="gt(mod(abs(sin(floor(X/3)*12.9898+floor(Y/3)*78.233+N*4.1))*43758.5453\,1)\,0.9994)"
film="color=c=0x787878:s=160x120:r=25:d=4,format=gray,
noise=all_seed=20100202:alls=36:allf=t+u,
scale=320:240:flags=bilinear,
geq=lum='clip(p(X\,Y)+95*${bright}-55*${dark}+45*${flash}-80*${speck}\,0\,255)',
vignette=angle=PI/4.5:eval=init,
format=yuv420p,
eq=brightness='0.045*sin(n*2.3)+0.03*sin(n*5.1+1)':contrast=1.05:eval=frame,
format=gray,format=yuv420p"
film=${film//$'\n'/}

ffmpeg "${common[@]}" -f lavfi -i "$film" -an \
    -c:v mpeg4 -vtag mp4v -q:v 8 -g 25 -bf 0 "${exact[@]}" \
    -f mp4 -movflags +faststart "$tmp/oldfilm.mp4"
mv "$tmp/oldfilm.mp4" "$assets/oldfilm.dat"

# --- Complete.wav: a soft two-note chime, E6 then C6 ----------------------
# Each note is a sine with a quieter octave above it, a 5 ms attack (no
# click) and an exponential decay; the tail fades to silence.
note() { # start frequency decay
    echo "gte(t\,$1)*min(1\,(t-$1)/0.005)*exp(-$3*(t-$1))*(sin(2*PI*$2*(t-$1))+0.25*sin(4*PI*$2*(t-$1)))"
}
chime="0.32*($(note 0 1318.51 5)+$(note 0.28 1046.50 4))"
ffmpeg "${common[@]}" -f lavfi -i "aevalsrc=exprs='${chime}':s=44100:c=mono:d=1.1" \
    -af "afade=t=out:st=0.9:d=0.2" -c:a pcm_s16le -ar 44100 "${exact[@]}" \
    -f wav "$tmp/Complete.wav"
mv "$tmp/Complete.wav" "$assets/Complete.wav"

ls -l "$assets/oldfilm.dat" "$assets/Complete.wav"
