// Player times as the user sees and types them.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace editors {

// A signed µs count as "hh:mm:ss.mmm"; hours are not wrapped at 24.
QString FormatPlayTime(int64_t t);

// "h:m:s" with each part a decimal number (a point as separator, e.g.
// "1:30:05.250", "0:0:90", "0.5:0:0") -> µs; nothing when it is not such a
// text or a part is negative.
std::optional<int64_t> ParsePlayTime(const QString &text);

// The time (µs) a position slider's value stands for: duration x value /
// maximum, rounded up, so that the report of that very time puts the slider
// back on the same value (reports map a time down to a value).
int64_t SliderTime(int64_t duration, int value, int maximum);

// The snapshot's file name: folder (a separator added when missing), the base
// name of the playing file, "_", count + 1, and the extension of the format
// index 0..5 (".JPG", ".BMP", ".TGA", ".TIFF", ".GIF", ".PNG").
QString SnapshotFileName(const QString &folder, const QString &playingFile, double count, int formatIndex);

} // namespace editors
