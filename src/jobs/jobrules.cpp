#include "jobs/jobrules.h"

#include <QFileInfo>

namespace jobs {

namespace {

const QString DurationKey = QStringLiteral("Duration:");
const QString FileSizeKey = QStringLiteral("File Size:");
const QString NoValue = QStringLiteral("---");

// Every extension the converter is known to read. Tested with a plain substring
// search, so short extensions such as ".m" or ".a" count as well.
const QString MediaExtensions =
    QStringLiteral("*.avi*.avm*.avs|*.mpg*.mpeg*.m1v*.mp2*.dat|*.wmv*.wm*.asf|*.vob|*.dvr-ms|*.rm*.rmvb|*.flv|*.mov|"
                   "*.mp4*.3gp*.mkv*.ogm*.ts*.tp*.ifo*.nsv*.mp3*.aac*.wav*.wma*.cda*.flac*.m4a*.mid*.mka*.mp2*.mpa*."
                   "mpc*.ape*.ofr*.ogg*.ra*.wv*.tta*.ac3*.dts");

QString afterDuration(const QString &report, int length)
{
    const qsizetype d = report.indexOf(DurationKey);
    if (d < 0) {
        return {};
    }
    // "Duration:" and one blank.
    return report.mid(d + DurationKey.size() + 1, length);
}

} // namespace

QString DurationTextOf(const QString &report)
{
    return afterDuration(report, 8);
}

QString PlayTimeTextOf(const QString &report)
{
    return afterDuration(report, 12);
}

QString SizeTextOf(const QString &report)
{
    const qsizetype s = report.indexOf(FileSizeKey);
    if (s < 0) {
        return {};
    }
    // The line ends at the first carriage return within the next 51 characters,
    // or after them.
    qsizetype e = s + 51;
    for (qsizetype i = s; i <= s + 50 && i < report.size(); ++i) {
        if (report.at(i) == QLatin1Char('\r')) {
            e = i;
            break;
        }
    }
    const qsizetype from = s + FileSizeKey.size() + 1;
    if (e <= from) {
        return {};
    }
    return report.mid(from, e - from).toUpper();
}

TTree MakeJobRecord(const QString &path, const TProbeFacts &facts, int32_t id)
{
    TTree job;
    job.Id = id;
    job.SourceFile = path;
    job.FileName = QFileInfo(path).fileName();
    job.DurationText = DurationTextOf(facts.Report);
    job.SizeText = SizeTextOf(facts.Report);
    job.Duration = facts.Duration;
    job.HasAudio = facts.AudioStreams > 0;
    job.HasVideo = facts.VideoStreams > 0;
    job.SourceWidth = facts.Width;
    job.SourceHeight = facts.Height;
    job.SourceAspect = facts.DisplayAspect;
    job.ProfileName = NoValue;
    job.EstimatedSize = NoValue;
    job.State = NoValue;
    job.ProfileIndex = -1;
    job.AudioVolume = -1;
    job.OutputName = job.SourceFile;
    return job;
}

bool IsFolderCandidate(const QString &fileName)
{
    // The extension starts at the last dot of the name itself.
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return false;
    }
    return MediaExtensions.contains(name.mid(dot).toLower());
}

bool IsMarkerText(const QString &text)
{
    return text == QLatin1String("Effect") || text == QLatin1String("Clip") || text == QLatin1String("Crop");
}

QString Tree1GetText(const TTree &record, int column)
{
    switch (column) {
    case 0:
        return record.FileName;
    case 1:
        return record.DurationText;
    case 2:
        return record.SizeText;
    case 3:
        return record.ProfileName;
    case 4:
        return record.EstimatedSize;
    case 5:
        return record.State;
    default:
        return {};
    }
}

int Tree1GetImageIndex(const TTree &record, int level)
{
    if (level == 0) {
        return record.IsMerge ? 1 : 0;
    }
    if (record.FileName == QLatin1String("Effect")) {
        return 1;
    }
    if (record.FileName == QLatin1String("Merge")) {
        return 2;
    }
    if (record.FileName == QLatin1String("Clip")) {
        return 3;
    }
    if (record.FileName == QLatin1String("Crop")) {
        return 4;
    }
    // A member of a merge job carries its file's path; a detail row carries none.
    return record.SourceFile.contains(QLatin1Char('/')) ? 0 : 5;
}

} // namespace jobs
