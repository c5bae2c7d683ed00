/*
 * Reduces a stream's stored rotation to one of four clockwise angles and applies that angle to
 * filter text, sample aspect and in-memory pixels. The angle from streamRotation is what the other
 * functions take as rotation, and they treat anything but 90, 180 and 270 as no turn, so its
 * fallback of 0 leaves pictures as they are. Nothing is kept between calls.
 */
#include "engine/orientation.h"

#include "engine/numtext.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace engine {

int streamRotation(const AVStream *stream)
{
    if (!stream) {
        return 0;
    }
    double theta = 0;
    const uint8_t *matrix = ff::av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix) {
        // The matrix turns counter-clockwise; the picture needs the opposite turn.
        theta = -std::round(ff::av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix)));
    } else if (const AVDictionaryEntry *tag = ff::av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
        double value = 0;
        const char *end = readReal(tag->value, value);
        if (end != tag->value && *end == '\0') {
            theta = value;
        }
    }
    if (std::isnan(theta)) {
        return 0;
    }
    // Brings the angle into the range from -0.9 to just under 359.1, so that a value slightly
    // short of a full turn lands near 0. For -90 the floor is -1, which gives 270; for 450 it is
    // 1, which gives 90.
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    for (const int quarter : {90, 180, 270}) {
        if (std::fabs(theta - quarter) < 1) {
            return quarter;
        }
    }
    return 0;
}

std::string rotationFilters(int rotation)
{
    switch (rotation) {
    case 90:
        return "transpose=clock";
    case 180:
        return "hflip,vflip";
    case 270:
        return "transpose=cclock";
    default:
        return {};
    }
}

AVRational uprightSampleAspect(AVRational sar, int rotation)
{
    if (sar.num <= 0 || sar.den <= 0 || !swapsSides(rotation)) {
        return sar;
    }
    return AVRational{sar.den, sar.num};
}

double displayAspect(int width, int height, AVRational sar)
{
    if (width <= 0 || height <= 0) {
        return 0;
    }
    if (sar.num <= 0 || sar.den <= 0) {
        sar = AVRational{1, 1};
    }
    return double(width) * sar.num / (double(height) * sar.den);
}

void rotateBitmap(Bitmap24 &bitmap, int rotation)
{
    if (rotation != 90 && rotation != 180 && rotation != 270) {
        return;
    }
    const int w = bitmap.width();
    const int h = bitmap.height();
    // Pixels go to a second bitmap because an in-place move would overwrite ones not yet read.
    Bitmap24 turned(swapsSides(rotation) ? h : w, swapsSides(rotation) ? w : h);
    for (int y = 0; y < h; ++y) {
        const uint8_t *src = bitmap.scanLine(y);
        for (int x = 0; x < w; ++x) {
            int tx = x;
            int ty = y;
            if (rotation == 90) {
                // With w = 4 and h = 2, source pixel (0,0) goes to (1,0) and (3,1) goes to (0,3).
                tx = h - 1 - y;
                ty = x;
            } else if (rotation == 180) {
                tx = w - 1 - x;
                ty = h - 1 - y;
            } else {
                tx = y;
                ty = w - 1 - x;
            }
            std::memcpy(turned.scanLine(ty) + 3 * tx, src + 3 * x, 3);
        }
    }
    bitmap = std::move(turned);
}

} // namespace engine
