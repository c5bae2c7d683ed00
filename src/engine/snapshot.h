// Writes a picture as an image file with FFmpeg's image encoders, the format
// chosen by the file name's extension (jpg/jpeg, bmp, tga, tif/tiff, gif, png;
// any letter case). JPEG at the highest quality, TIFF with LZW, PNG with the
// Paeth row filter at zlib level 9. An existing file is replaced.
#pragma once

#include "engine/bitmap24.h"

#include <string>

namespace engine {

// False with the reason in error (no encoder for the extension, the encoder
// refused, the file cannot be written).
bool WritePicture(const Bitmap24 &picture, const std::string &fileName, std::string &error);

} // namespace engine
