// The arithmetic behind the progress dialog of a conversion run: percentages,
// the tray picture, elapsed and remaining time texts, the current-clip text and
// where a preview picture goes in its area. Kept free of widgets so the numbers
// the user sees can be checked directly.
#pragma once

#include "engine/options.h"

#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

namespace convert {

// Nearest integer, halves to the even one (the rounding every figure here uses).
int64_t RoundHalfEven(double value);

// The task's percentage from the engine's durations; nothing when the total
// length is unknown (<= 0), so that no figure is divided by it.
std::optional<int> TaskPercent(int64_t currentDuration, int64_t totalDuration);

// The run's percentage with `taskIndex` (0-based) of `taskCount` tasks at
// `taskPercent`: each task is an equal share of the run.
int TotalPercent(int taskPercent, int taskCount, int taskIndex);

// The tray picture (0..10) for the run's percentage.
int TrayPicture(int totalPercent);

// "hh:mm:ss" of a microsecond count; hours are not wrapped at a day.
QString TimeText(int64_t microseconds);

// Remaining time is unknown until the first percentage arrives.
inline constexpr int64_t kRemainingUnknown = -1;

// The remaining time after `elapsed` µs with the run's gauge at `value` of
// `maximum`. A run at 0 has no estimate; a run at its maximum keeps `previous`.
int64_t RemainingTime(int value, int maximum, int64_t elapsed, int64_t previous);

// "??:??:??" while unknown (or negative), otherwise its time text.
QString RemainingTimeText(int64_t remaining);

// At most this many characters are kept before ".." is appended.
inline constexpr int kClipTextLimit = 63;

// Shortens a path to fit the clip text: folder levels before the file name
// give way to one folder named "..", then the whole text is cut. `prefixLength`
// characters of text before the path count towards the limit but are never
// changed.
QString ShortenClipPath(const QString &path, int prefixLength = 0);

// "Current Clip [i/n]: " followed by the output file name, shortened so that
// the whole text stays within the limit plus "..".
QString CurrentClipText(int taskIndex, int taskCount, const QString &outputFileName);

// The tray icon's hint while a task makes progress; lines end with "\r".
QString ProgressHint(const QString &clipText, const QString &elapsedText, const QString &remainingText,
                     int totalPercent);

// The part of a `areaWidth` x `areaHeight` area a `width` x `height` picture
// covers when scaled to fit with its proportions kept and centred; the free
// strips are whole pixels, halves going to the even number. Empty for an empty
// picture or area.
QRect FitPreview(int width, int height, int areaWidth, int areaHeight);

// The engine's priority for a position of the preferences' priority list
// (0 idle ... 5 highest); out-of-range positions mean normal.
engine::TThreadPriority PriorityFromIndex(int index);

} // namespace convert
