/*
 * Drives a probe for the looping preview: it fetches the next picture, starting over at the end,
 * and gives the shape to show it in.
 */
#include "editors/previewloop.h"

#include "engine/probe.h"

namespace editors {

bool DecodeLooping(engine::TAVProbe &probe, const std::function<void()> &pending, int maxAttempts)
{
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (pending) {
            pending();
        }
        // Tested before each decode, so a rewind and its decode share one attempt.
        if (probe.Eof()) {
            probe.Seek(0);
        }
        if (probe.Decode()) {
            return true;
        }
    }
    return false;
}

double DisplayAspectOf(engine::TAVProbe &probe, int width, int height)
{
    engine::TVideoStreamInfo info;
    if (probe.GetVideoStreamInfo(info) && info.DisplayAspect > 0) {
        return info.DisplayAspect;
    }
    return height > 0 ? static_cast<double>(width) / height : 1.0;
}

} // namespace editors
