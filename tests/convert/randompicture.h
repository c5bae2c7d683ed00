// Pictures of random bytes for the pixel-operation and effect tests.
#pragma once

#include "engine/bitmap24.h"

#include <random>

namespace testpictures {

// The same picture for the same seed.
inline engine::Bitmap24 randomPicture(int width, int height, unsigned seed)
{
    std::mt19937 g(seed);
    engine::Bitmap24 p(width, height);
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * 3; ++i) {
            p.scanLine(y)[i] = static_cast<uint8_t>(g() & 0xFF);
        }
    }
    return p;
}

} // namespace testpictures
