/*
 * Converts between the player's microsecond counts, the "h:m:s" text and slider values, and builds
 * snapshot file names. The functions keep no state, so they can be called in any order.
 */
#include "editors/playtime.h"

#include <QFileInfo>
#include <QStringList>

#include <cmath>

namespace editors {

QString FormatPlayTime(int64_t t)
{
    const int64_t hours = t / 3600000000LL;
    const int64_t minutes = (t / 60000000LL) % 60;
    const int64_t seconds = (t / 1000000LL) % 60;
    // The rest below a millisecond is cut off, not rounded: 5405250999 gives "01:30:05.250".
    const int64_t millis = ((t % 1000000LL) * 1000) / 1000000LL;
    return QString::asprintf("%.2lld:%.2lld:%.2lld.%.3lld", static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(seconds),
                             static_cast<long long>(millis));
}

std::optional<int64_t> ParsePlayTime(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3) {
        return std::nullopt;
    }
    static const double scale[] = {3600.0 * 1000000.0, 60.0 * 1000000.0, 1000000.0};
    int64_t total = 0;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // QString::toDouble reads a point whatever the locale.
        const double value = parts[i].trimmed().toDouble(&ok);
        // No part of a time is below zero ("-0" included): a start before the file is no time.
        if (!ok || !std::isfinite(value) || std::signbit(value) || std::fabs(value * scale[i]) > 9.0e18) {
            return std::nullopt;
        }
        // Each part is rounded to whole microseconds by itself and may exceed 59: "0:0:90" gives
        // 90000000 and "0.5:0:0" gives 1800000000.
        total += static_cast<int64_t>(std::llround(value * scale[i]));
    }
    return total;
}

int64_t SliderTime(int64_t duration, int value, int maximum)
{
    // Without a known duration or a slider range the start is returned, which also keeps the
    // division below from dividing by zero.
    if (duration <= 0 || maximum <= 0) {
        return 0;
    }
    const int64_t product = duration * value;
    // With duration 1000, value 1 and maximum 3 the quotient 333 has a remainder, so 334 is
    // returned; 3 * 334 / 1000 maps back to 1, where 333 would map to 0.
    return product / maximum + (product % maximum > 0 ? 1 : 0);
}

QString SnapshotFileName(const QString &folder, const QString &playingFile, double count, int formatIndex)
{
    static const char *extensions[] = {".JPG", ".BMP", ".TGA", ".TIFF", ".GIF", ".PNG"};
    // An index outside the list, such as the -1 of a combo box with no choice, falls back to
    // ".JPG".
    const char *extension = formatIndex >= 0 && formatIndex < 6 ? extensions[formatIndex] : extensions[0];
    QString name = folder;
    if (!name.endsWith(QLatin1Char('/'))) {
        name += QLatin1Char('/');
    }
    name += QFileInfo(playingFile).completeBaseName();
    // "a.b.mp4" with count 4 and format 5 ends in "a.b_5.PNG".
    name += QLatin1Char('_') + QString::number(std::llround(count) + 1) + QLatin1String(extension);
    return name;
}

} // namespace editors
