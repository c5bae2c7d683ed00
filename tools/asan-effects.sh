#!/bin/bash
# The pixel-operation and effect tests alone in the sanitizer build (the pixel
# loops keep their -O3 there, so the vectorised loops are the ones checked).
# The build and its settings are tools/sanitize.sh's.
exec "$(dirname "$0")/sanitize.sh" -R '^(PixelOps|EffectChain|ApplyEffects|OldFilmClip|ScratchLines)\.'
