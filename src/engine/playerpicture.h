// Geometry of the player's pictures: fitting a source into the picture area with
// its display aspect (black bars), and turning it upright.
#pragma once

#include "engine/bitmap24.h"

namespace engine {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size the picture takes inside the area: as large as fits, keeping the
// display aspect (frame size times sample aspect, turned by rotation).
PictureSize fitPicture(int frameWidth, int frameHeight, double sampleAspect, int rotation, int areaWidth,
                       int areaHeight);

// Copies `scaled` (the picture before turning, already at its final scale)
// into the centre of `area`, turned clockwise by rotation (0, 90, 180, 270).
void placePicture(const Bitmap24 &scaled, int rotation, Bitmap24 &area);

} // namespace engine
