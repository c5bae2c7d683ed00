/*
 * Turns the probe's plain-text report and its stream records into the display strings of an
 * information dialog. MediaInfoTexts gathers them: names, duration, overall rate, size and codecs
 * come from report lines, while frame size, frame rate and the audio figures come from the
 * records. The report lookups split the text afresh on each call and keep no state, so their order
 * does not matter. A value that cannot be found becomes an empty string.
 */
#include "jobs/mediainfo.h"

#include <QStringList>

namespace jobs {
namespace {

QStringList reportLines(const QString &report)
{
    QString text = report;
    // CR LF has to be folded before the lone CR; the other way round each CR LF would become two
    // breaks with an empty line between them.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

} // namespace

QString ReportValue(const QString &report, const QString &key, int limit)
{
    for (const QString &line : reportLines(report)) {
        if (line.startsWith(key)) {
            // A limit of -1 takes the rest of the line. The value starts right behind key, so key
            // must include the blank after its colon.
            return line.mid(key.size(), limit);
        }
    }
    return QString();
}

QString StreamCodec(const QString &report, const QString &kind)
{
    for (const QString &line : reportLines(report)) {
        if (!line.startsWith(QLatin1String("Stream #"))) {
            continue;
        }
        // "Stream #0.1(eng): Audio: aac, ..." - the kind stands right after the stream's own colon.
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        // Searching for colon plus blank passes over a colon inside the stream number, as in
        // "Stream #0:1: Audio: aac".
        if (colon < 0 || line.mid(colon + 2, kind.size()) != kind) {
            continue;
        }
        const QString rest = line.mid(colon + 2 + kind.size(), 50);
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        return (comma < 0 ? rest : rest.left(comma)).trimmed();
    }
    return QString();
}

QString ShortRate(double value)
{
    QString text = QString::number(value, 'f', 2);
    // Two decimals guarantee a point that stops this loop, so 100 goes from "100.00" to "100." and
    // then "100", keeping its own zeros.
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

TMediaInfoTexts MediaInfoTexts(const QString &report, const engine::TVideoStreamInfo *video,
                               const engine::TAudioStreamInfo *audio, const QDateTime &created, engine::ScanType scan)
{
    TMediaInfoTexts t;
    // The whole line: a deep folder is longer than any fixed limit.
    const QString path = ReportValue(report, QStringLiteral("File Name: "), -1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Without a slash the index is -1, so mid(0) takes the whole path as the name.
    t.Edit1 = path.mid(slash + 1);
    t.edit4 = slash < 0 ? QString() : path.left(slash + 1);
    t.Edit2 = ReportValue(report, QStringLiteral("Duration: "), 50);
    // The report says "512 kb/s"; the box names its own unit.
    QString rate = ReportValue(report, QStringLiteral("Bit Rate: "), 50).trimmed();
    if (rate.endsWith(QLatin1String(" kb/s"))) {
        t.Edit3 = rate.chopped(5) + QStringLiteral(" kbps");
    } else {
        t.Edit3 = rate; // "N/A" or nothing: no unit to add
    }
    t.edit5 = ReportValue(report, QStringLiteral("File Size: "), 50);
    if (created.isValid()) {
        t.edit6 = created.toString(QStringLiteral("yyyy-MM-dd,hh:mm:ss"));
    }
    t.edit7 = StreamCodec(report, QStringLiteral("Video: "));
    t.edit10 = StreamCodec(report, QStringLiteral("Audio: "));
    if (video) {
        if (video->Width > 0 && video->Height > 0) {
            t.edit8 = QStringLiteral("%1 X %2 pixels").arg(video->Width).arg(video->Height);
        }
        if (video->FrameRateNum > 0 && video->FrameRateDen > 0) {
            t.edit9 = ShortRate(double(video->FrameRateNum) / double(video->FrameRateDen)) + QStringLiteral(" fps");
        }
        t.edit14 = ScanTypeText(scan);
    }
    if (audio) {
        if (audio->BitRate >= 0) {
            // Up to 15 significant digits without padding: 128000 gives "128 kbps", 127999 gives
            // "127.999 kbps". Zero is shown; only negative values leave the box empty.
            t.edit11 = QString::number(double(audio->BitRate) / 1000.0, 'g', 15) + QStringLiteral(" kbps");
        }
        if (audio->SampleRate >= 0) {
            t.edit12 = QString::number(audio->SampleRate) + QStringLiteral(" Hz");
        }
        if (audio->Channels >= 0) {
            t.edit13 = QString::number(audio->Channels);
        }
    }
    return t;
}

QString ScanTypeText(engine::ScanType scan)
{
    switch (scan) {
    case engine::ScanType::TopFieldFirst:
        return QStringLiteral("Interlaced (top field first)");
    case engine::ScanType::BottomFieldFirst:
        return QStringLiteral("Interlaced (bottom field first)");
    case engine::ScanType::Progressive:
        return QStringLiteral("Progressive");
    case engine::ScanType::Unknown:
        break;
    }
    return {};
}

} // namespace jobs
