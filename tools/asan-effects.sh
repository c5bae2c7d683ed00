#!/bin/bash
# Builds the pixel-operation and effect tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (the old-film tests need build/dist
# laid out first) and runs them: tools/asan-effects.sh. Optimised as the program
# is (OPT=-O3 unless set), so the vectorised baseline loops are the ones checked.
set -e
cd "$(dirname "$0")/.."
OUT=build-asan
mkdir -p "$OUT"
FLAGS="-std=c++20 ${OPT:--O3} -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined -fPIC"
INC="-Isrc -Itests $(pkg-config --cflags Qt6Core libavformat libavcodec libavutil libswscale libswresample libavfilter sdl2)"
objs=()
for f in tests/convert/pixelops_test.cpp tests/convert/effects_test.cpp tests/testsupport.cpp src/convert/pixelops.cpp src/convert/effects.cpp src/engine/*.cpp; do
  o=$OUT/$(echo $f | tr / _).o
  objs+=($o)
  ${CCACHE:-ccache} g++ $FLAGS $INC -DVELTRANO_DIST=\"$PWD/build/dist\" -c $f -o $o &
  while [ $(jobs -r | wc -l) -ge 2 ]; do sleep 0.5; done
done
wait
g++ $FLAGS -o $OUT/effects_tests_asan "${objs[@]}" $(pkg-config --libs Qt6Core sdl2) -lgtest -lgtest_main -ldl -lpthread
echo built
QT_QPA_PLATFORM=offscreen "$OUT/effects_tests_asan"
