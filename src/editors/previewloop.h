// The editors' playing preview: the picture of the preview file that a timer
// tick shows, looping at the end of the file.
#pragma once

#include <functional>

namespace engine {
class TAVProbe;
}

namespace editors {

// Decodes until a picture comes, rewinding to the start whenever the file is at
// its end; between attempts `pending` runs (the window's pending events). A file
// that yields no picture at all gives up after maxAttempts and returns false.
bool DecodeLooping(engine::TAVProbe &probe, const std::function<void()> &pending, int maxAttempts = 16);

// The display shape (width / height) of the probe's video: its display aspect,
// or the plain width / height when the file does not tell.
double DisplayAspectOf(engine::TAVProbe &probe, int width, int height);

} // namespace editors
