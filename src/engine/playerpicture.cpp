/*
 * Works out how large a frame can appear in an area without distortion, and copies an already
 * scaled bitmap into the middle of it. The size from fitPicture is that of the turned picture. For
 * 90 and 270 degrees, the bitmap given to placePicture therefore has width and height exchanged.
 */
#include "engine/playerpicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

PictureSize fitPicture(int frameWidth, int frameHeight, double sampleAspect, int rotation, int areaWidth,
                       int areaHeight)
{
    if (frameWidth <= 0 || frameHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) {
        return {};
    }
    double aspect = frameWidth * (sampleAspect > 0 ? sampleAspect : 1.0) / frameHeight;
    if (rotation == 90 || rotation == 270) {
        aspect = 1.0 / aspect;
    }
    PictureSize size;
    // A 1920x1080 frame in an 800x800 area has aspect 1.78 against 1.0, so it takes the full width
    // and 450 rows.
    if (static_cast<double>(areaWidth) / areaHeight > aspect) {
        size.height = areaHeight;
        // A very narrow picture would round to width 0; the clamp keeps at least one column.
        size.width = std::clamp(static_cast<int>(std::lround(areaHeight * aspect)), 1, areaWidth);
    } else {
        size.width = areaWidth;
        size.height = std::clamp(static_cast<int>(std::lround(areaWidth / aspect)), 1, areaHeight);
    }
    return size;
}

void placePicture(const Bitmap24 &scaled, int rotation, Bitmap24 &area)
{
    const bool turned = rotation == 90 || rotation == 270;
    const int w = turned ? scaled.height() : scaled.width();
    const int h = turned ? scaled.width() : scaled.height();
    const int x0 = (area.width() - w) / 2;
    const int y0 = (area.height() - h) / 2;
    if (x0 < 0 || y0 < 0) {
        return;
    }
    const int sw = scaled.width();
    const int sh = scaled.height();
    for (int dy = 0; dy < h; ++dy) {
        uint8_t *dst = area.scanLine(y0 + dy) + 3 * x0;
        if (rotation == 0) {
            std::memcpy(dst, scaled.scanLine(dy), static_cast<std::size_t>(3) * w);
            continue;
        }
        for (int dx = 0; dx < w; ++dx) {
            int sx = 0;
            int sy = 0;
            // Each target pixel looks up its source: at 90 degrees the top left one comes from the
            // source's bottom left.
            if (rotation == 90) {
                sx = dy;
                sy = sh - 1 - dx;
            } else if (rotation == 270) {
                sx = sw - 1 - dy;
                sy = dx;
            } else {
                sx = sw - 1 - dx;
                sy = sh - 1 - dy;
            }
            std::memcpy(dst + 3 * dx, scaled.scanLine(sy) + 3 * sx, 3);
        }
    }
}

} // namespace engine
