/*
 * Turns durations, counts, paths and picture sizes into the values the progress display shows,
 * without keeping any state between calls. Fractional results go through RoundHalfEven, while
 * TrayPicture and TimeText divide integers and so cut off. Input that allows no figure gives an
 * empty optional, a negative marker or an empty rectangle instead of a division by zero.
 * CurrentClipText passes its prefix's length to ShortenClipPath, so both parts share one limit.
 */
#include "convert/runprogress.h"

#include <algorithm>
#include <cmath>

namespace convert {

int64_t RoundHalfEven(double value)
{
    // The default floating-point rounding mode rounds halves to even.
    return static_cast<int64_t>(std::nearbyint(value));
}

std::optional<int> TaskPercent(int64_t currentDuration, int64_t totalDuration)
{
    if (totalDuration <= 0) {
        return std::nullopt;
    }
    // The cast makes this a floating-point division: 1 s of 8 s is 12.5 and becomes 12. Nothing is
    // clamped, so a current duration beyond the total gives more than 100.
    return static_cast<int>(RoundHalfEven(static_cast<double>(currentDuration) / totalDuration * 100.0));
}

int TotalPercent(int taskPercent, int taskCount, int taskIndex)
{
    if (taskCount <= 0) {
        return taskPercent;
    }
    const double n = taskCount;
    // The third of four tasks (index 2) at 50 gives 12.5 + 50 = 62.5, which becomes 62.
    return static_cast<int>(RoundHalfEven(taskPercent / n + 100.0 / n * taskIndex));
}

int TrayPicture(int totalPercent)
{
    // Integer division keeps picture 10 for a finished run: 99 still gives 9.
    return std::clamp(totalPercent / 10, 0, 10);
}

QString TimeText(int64_t microseconds)
{
    const int64_t t = std::max<int64_t>(microseconds, 0);
    const int64_t hours = t / 1000000 / 60 / 60;
    const int64_t minutes = (t / 1000000 / 60) % 60;
    const int64_t seconds = (t / 1000000) % 60;
    // Two digits are a minimum width, so 100 hours print as three digits.
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

int64_t RemainingTime(int value, int maximum, int64_t elapsed, int64_t previous)
{
    if (value <= 0) {
        return kRemainingUnknown;
    }
    if (value >= maximum) {
        return previous;
    }
    // At 25 of 100 after 60 s, 75 / 25 * 60 leaves 180 s.
    return RoundHalfEven(static_cast<double>(maximum - value) / value * static_cast<double>(elapsed));
}

QString RemainingTimeText(int64_t remaining)
{
    return remaining < 0 ? QStringLiteral("??:??:??") : TimeText(remaining);
}

QString ShortenClipPath(const QString &path, int prefixLength)
{
    const QChar sep = QLatin1Char('/');
    const QChar dot = QLatin1Char('.');
    QString p = path;
    const auto tooLong = [&] { return prefixLength + p.size() > kClipTextLimit; };

    // From the second pass on every pass drops one separator, so the passes are
    // bounded by the path's length; the cap only guards against a path no rule
    // was written for.
    for (int guard = path.size() + 2; tooLong() && guard > 0; --guard) {
        // The ".." the previous pass left goes, so that the next folder out
        // takes its place; a ".." right after the root stays as the marker.
        const int dots = p.indexOf(QStringLiteral("/.."));
        // "/a/b/../f.mp4" becomes "/a/b/f.mp4" here, and the rest of the pass turns b into "..".
        // At index 0 the marker stays.
        if (dots > 0) {
            p.remove(dots, 3);
        }
        int last = -1;
        for (int i = p.size() - 1; i >= 0; --i) {
            if (p[i] == sep && (i == 0 || p[i - 1] != dot)) {
                last = i;
                break;
            }
        }
        int first = -1;
        for (int i = last - 1; i >= 0; --i) {
            if (p[i] == sep && p[i + 1] != dot) {
                first = i;
                break;
            }
        }
        // With no folder left between two separators, as in a bare file name, only the cut below
        // can help.
        if (last < 0 || first < 0) {
            break;
        }
        p.replace(first + 1, last - first - 1, QStringLiteral(".."));
    }
    if (tooLong()) {
        p = p.left(std::max(0, kClipTextLimit - prefixLength)) + QStringLiteral("..");
    }
    return p;
}

QString CurrentClipText(int taskIndex, int taskCount, const QString &outputFileName)
{
    const QString prefix = QStringLiteral("Current Clip [%1/%2]: ").arg(taskIndex + 1).arg(taskCount);
    return prefix + ShortenClipPath(outputFileName, static_cast<int>(prefix.size()));
}

QString ProgressHint(const QString &clipText, const QString &elapsedText, const QString &remainingText,
                     int totalPercent)
{
    const QChar cr = QLatin1Char('\r');
    return clipText + cr + QStringLiteral("Elapsed time:") + elapsedText + cr + QStringLiteral("Remaining time:") +
           remainingText + cr + QString::number(totalPercent) + QStringLiteral(" % Processed");
}

QRect FitPreview(int width, int height, int areaWidth, int areaHeight)
{
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) {
        return {};
    }
    const double a = static_cast<double>(width) / areaWidth;
    const double b = static_cast<double>(height) / areaHeight;
    // The larger ratio decides which side fills the area: 1920x1080 in 320x240 gives 6 against
    // 4.5, so the height is 180 with strips of 30.
    if (a >= b) {
        const int c = static_cast<int>(RoundHalfEven((areaHeight - height / a) / 2.0));
        return QRect(0, c, areaWidth, std::max(0, areaHeight - 2 * c));
    }
    const int c = static_cast<int>(RoundHalfEven((areaWidth - width / b) / 2.0));
    return QRect(c, 0, std::max(0, areaWidth - 2 * c), areaHeight);
}

engine::TThreadPriority PriorityFromIndex(int index)
{
    if (index < 0 || index > 5) {
        return engine::tpNormal;
    }
    return static_cast<engine::TThreadPriority>(engine::tpIdle + index);
}

} // namespace convert
