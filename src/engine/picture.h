// Pictures between the frames of the conversion and the engine's 24-bit
// bitmaps (hook and preview).
#pragma once

#include "engine/bitmap24.h"
#include "engine/ffptr.h"

namespace engine {

class PictureConverter final
{
  public:
    // The frame as a bitmap of the same size.
    bool toBitmap(const AVFrame *frame, Bitmap24 &bitmap);
    // Writes the bitmap back into the frame (same size; the frame is made writable).
    bool toFrame(const Bitmap24 &bitmap, AVFrame *frame);

  private:
    SwsPtr m_toBitmap; // kept between frames: sizes rarely change
    SwsPtr m_toFrame;
};

} // namespace engine
