/*
 * Maps marker places to media times and back, keeps the two markers apart while one is dragged,
 * and estimates the clipped size. Places become times through the rounded step, but times become
 * places through the unrounded quotient, so rounding does not build up along the track.
 */
#include "editors/cliprange.h"

#include <cmath>

namespace editors {

int64_t ClipStepTime(int64_t duration)
{
    return static_cast<int64_t>(std::llround(static_cast<double>(duration) / ClipTrackSteps));
}

int64_t ClipMarkerTime(int place, int64_t stepTime)
{
    return static_cast<int64_t>(place - ClipTrackStart) * stepTime;
}

int ClipMarkerPlace(int64_t time, int64_t duration, int offset)
{
    // A file that reports no length has no scale: its markers stay at the start.
    if (duration <= 0) {
        return offset;
    }
    // With a duration of 399 s and offset 22, a time of 10 s gives 10 + 22 = 32.
    return static_cast<int>(std::llround(static_cast<double>(time) / (static_cast<double>(duration) /
                                                                       ClipTrackSteps))) +
           offset;
}

int DragStartMarker(int startPlace, int endPlace, int dx)
{
    int place = startPlace;
    const int moved = startPlace + dx;
    // A jump past the end marker is accepted here and pulled back below: start 100, end 110, dx 20
    // gives 120, then 103.
    if (moved > ClipTrackStart - 1 && startPlace < endPlace - 6) {
        place = moved;
    }
    if (place >= endPlace - 6) {
        place = endPlace - 7;
    }
    return place;
}

int DragEndMarker(int startPlace, int endPlace, int dx)
{
    int place = endPlace;
    const int moved = endPlace + dx;
    if (moved < ClipTrackEnd + 1 && startPlace + 6 < endPlace) {
        place = moved;
    }
    if (startPlace + 6 >= place) {
        place = startPlace + 7;
    }
    return place;
}

QString ClipEstimatedSize(int64_t clipStart, int64_t clipEnd, int64_t videoBitrate, int64_t audioBitrate)
{
    // Times are in µs and bitrates in bits per second: 10 s at 8,000,000 in total gives 10.00 MB.
    const double seconds = static_cast<double>(clipEnd - clipStart) / 1000000.0;
    const double kilobytesPerSecond = audioBitrate / 1000.0 / 8.0 + videoBitrate / 1000.0 / 8.0;
    return QString::number(seconds * kilobytesPerSecond / 1000.0, 'f', 2) + QStringLiteral(" MB");
}

} // namespace editors
