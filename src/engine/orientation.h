// How a video stream is meant to be shown: phones store the sensor's picture
// and a rotation (display matrix, or an older "rotate" tag) beside it. The
// probe, the conversion and the pictures handed to the program all use the
// upright picture, as the ffmpeg tool does with its automatic rotation.
#pragma once

#include "engine/avlib.h"
#include "engine/bitmap24.h"

#include <string>

namespace engine {

// Clockwise turn in degrees that makes the stream's pictures upright: 0, 90,
// 180 or 270 (other angles are left alone, as the tool does).
int streamRotation(const AVStream *stream);

// Whether the upright picture swaps width and height.
inline bool swapsSides(int rotation)
{
    return rotation == 90 || rotation == 270;
}

// The filters that turn a decoded picture upright; empty for 0.
std::string rotationFilters(int rotation);

// The sample aspect of the upright picture (a turn by a quarter swaps it).
AVRational uprightSampleAspect(AVRational sar, int rotation);

// Display aspect of a width x height picture of the given sample aspect
// (unknown sample aspect counts as square pixels).
double displayAspect(int width, int height, AVRational sar);

// Turns a bitmap clockwise by rotation degrees (0, 90, 180, 270).
void rotateBitmap(Bitmap24 &bitmap, int rotation);

} // namespace engine
