#include "jobs/jobrules.h"

#include "jobs/sourcetracks.h"

#include "engine/probe.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringView>
#include <algorithm>
#include <optional>

namespace jobs {

namespace {

const QString DurationKey = QStringLiteral("Duration:");
const QString FileSizeKey = QStringLiteral("File Size:");
const QString NoValue = QStringLiteral("---");

// Every extension the converter is known to read. Tested with a plain substring
// search, so short extensions such as ".m" or ".a" count as well.
const QString MediaExtensionText =
    QStringLiteral("*.avi*.avm*.avs|*.mpg*.mpeg*.m1v*.mp2*.dat|*.wmv*.wm*.asf|*.vob|*.dvr-ms|*.rm*.rmvb|*.flv|*.mov|"
                   "*.mp4*.3gp*.mkv*.ogm*.ts*.tp*.ifo*.nsv*.mp3*.aac*.wav*.wma*.cda*.flac*.m4a*.mid*.mka*.mp2*.mpa*."
                   "mpc*.ape*.ofr*.ogg*.ra*.wv*.tta*.ac3*.dts");

// The rest of the first line of the report that starts with key, after the
// key and one blank, up to the end of that line. Keys are looked for at line
// starts only: a file named "Duration: 77:77:77.avi" stands in the "File Name:"
// line and must not be taken for the duration.
std::optional<QString> lineValue(const QString &report, const QString &key)
{
    qsizetype at = 0;
    while (at <= report.size()) {
        qsizetype end = report.size();
        for (qsizetype i = at; i < report.size(); ++i) {
            if (report.at(i) == QLatin1Char('\r') || report.at(i) == QLatin1Char('\n')) {
                end = i;
                break;
            }
        }
        const QStringView line = QStringView(report).mid(at, end - at);
        if (line.startsWith(key)) {
            return line.mid(std::min<qsizetype>(key.size() + 1, line.size())).toString();
        }
        if (end >= report.size()) {
            break;
        }
        at = end + 1;
    }
    return std::nullopt;
}

QString afterDuration(const QString &report, int length)
{
    return lineValue(report, DurationKey).value_or(QString()).left(length);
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
    // At most 40 characters of the line, as the column always showed.
    return lineValue(report, FileSizeKey).value_or(QString()).left(40).toUpper();
}

QStringList MediaExtensions()
{
    QStringList extensions;
    for (QString item : MediaExtensionText.split(QRegularExpression(QStringLiteral("[*|]")), Qt::SkipEmptyParts)) {
        item = item.trimmed().toLower();
        if (item.startsWith(QLatin1Char('.'))) {
            item.remove(0, 1);
        }
        if (!item.isEmpty() && !extensions.contains(item)) {
            extensions.append(item);
        }
    }
    return extensions;
}

namespace {

// "*.[Mm][Pp]4": the file dialogs compare names with letter case, cameras
// and old programs write upper-case extensions.
QString anyCasePattern(const QString &extension)
{
    QString pattern = QStringLiteral("*.");
    for (const QChar c : extension) {
        if (c.isLetter()) {
            pattern += QLatin1Char('[') + c.toUpper() + c.toLower() + QLatin1Char(']');
        } else {
            pattern += c;
        }
    }
    return pattern;
}

} // namespace

QStringList AddFilesNameFilters()
{
    QStringList media;
    for (const QString &extension : MediaExtensions()) {
        media.append(anyCasePattern(extension));
    }
    return {QStringLiteral("All media files (%1)").arg(media.join(QLatin1Char(' '))),
            QStringLiteral("YouTube Video *.FLV (%1)").arg(anyCasePattern(QStringLiteral("flv"))),
            QStringLiteral("All files (*)")};
}

TProbeFacts ProbeFactsOf(engine::TAVProbe &probe)
{
    TProbeFacts facts;
    facts.Report = QString::fromStdString(probe.FileInfoText());
    engine::TFileStreamInfo file;
    if (probe.GetFileStreamInfo(file)) {
        facts.Duration = file.Duration;
    }
    facts.AudioStreams = probe.AudioStreamCount();
    facts.VideoStreams = probe.VideoStreamCount();
    engine::TVideoStreamInfo video;
    if (facts.VideoStreams > 0 && probe.GetVideoStreamInfo(video)) {
        facts.Width = video.Width;
        facts.Height = video.Height;
        facts.DisplayAspect = video.DisplayAspect;
        if (video.FrameRateNum > 0 && video.FrameRateDen > 0) {
            facts.FrameRate = static_cast<double>(video.FrameRateNum) / video.FrameRateDen;
        }
    }
    return facts;
}

TTree MakeJobRecord(const QString &path, const TProbeFacts &facts, int32_t id)
{
    TTree job;
    job.Id = id;
    job.SourceFile = path;
    job.FileName = QFileInfo(path).fileName();
    RefreshProbeFacts(job, facts);
    job.ProfileName = NoValue;
    job.EstimatedSize = NoValue;
    job.State = NoValue;
    job.ProfileIndex = -1;
    job.AudioVolume = -1;
    job.OutputName = job.SourceFile;
    return job;
}

void RefreshProbeFacts(TTree &record, const TProbeFacts &facts)
{
    record.DurationText = DurationTextOf(facts.Report);
    record.SizeText = SizeTextOf(facts.Report);
    record.Duration = facts.Duration;
    record.HasAudio = facts.AudioStreams > 0;
    record.HasVideo = facts.VideoStreams > 0;
    record.SourceWidth = facts.Width;
    record.SourceHeight = facts.Height;
    record.SourceAspect = facts.DisplayAspect;
    record.SourceFrameRate = facts.FrameRate;
}

bool IsFolderCandidate(const QString &fileName)
{
    // The extension starts at the last dot of the name itself.
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return false;
    }
    return MediaExtensionText.contains(name.mid(dot).toLower());
}

bool IsMarkerText(const QString &text)
{
    return text == QLatin1String("Effect") || text == QLatin1String("Clip") || text == QLatin1String("Crop");
}

bool IsOutputNoteRow(const TTree &record)
{
    return record.SourceFile.isEmpty() && (record.FileName.startsWith(QLatin1String("Device: ")) ||
                                           record.FileName.startsWith(QLatin1String("Failed: ")) ||
                                           record.FileName.startsWith(QLatin1String("Note: ")));
}

bool IsNoteRow(const TTree &record)
{
    return IsOutputNoteRow(record) || (record.SourceFile.isEmpty() && record.FileName.startsWith(SourceChangedPrefix));
}

QString NoteRowText(const QString &remark)
{
    return QStringLiteral("Note: ") + remark;
}

bool IsInfoRow(const TTree &record)
{
    return IsNoteRow(record) || IsTrackRow(record);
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
