// The clip editor's arithmetic: a 399-step track between marker places 22 and
// 421, times to places and back, dragging with a 7-pixel gap, and the size a
// clipped job is expected to have.
#pragma once

#include <QString>

#include <cstdint>

namespace editors {

inline constexpr int ClipTrackStart = 22; // the start marker's leftmost place
inline constexpr int ClipTrackEnd = 421;  // the end marker's rightmost place
inline constexpr int ClipTrackSteps = 399;

// round(duration / 399) µs.
int64_t ClipStepTime(int64_t duration);
// (place - 22) x step.
int64_t ClipMarkerTime(int place, int64_t stepTime);
// round(time / (duration / 399)) + offset (22, or 28 for the end after mark out).
int ClipMarkerPlace(int64_t time, int64_t duration, int offset = ClipTrackStart);

// A drag step of the start marker by dx; the end marker stays at endPlace.
int DragStartMarker(int startPlace, int endPlace, int dx);
// A drag step of the end marker by dx; the start marker stays at startPlace.
int DragEndMarker(int startPlace, int endPlace, int dx);

// The estimated size of a clipped job: seconds x kilobytes per second in MB,
// two decimals and " MB".
QString ClipEstimatedSize(int64_t clipStart, int64_t clipEnd, int64_t videoBitrate, int64_t audioBitrate);

} // namespace editors
