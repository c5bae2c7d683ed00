/*
 * Collects the sound and subtitle tracks of a source, words them for lists and detail rows, and
 * turns a typed choice into a job's fields. SourceTracksOf copies the streams of an open probe and
 * adds the subtitle files found by name in the same folder; the row and choice functions then work
 * on that value together with a TTree job. Track numbers start at 1, so 1 is taken off to index a
 * vector and added to an index handed out. In a job, 0 leaves the track to the automatic rule,
 * while -1 means every sound track but no subtitles.
 */
#include "jobs/sourcetracks.h"

#include "engine/probe.h"
#include "engine/trackchoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace jobs {
namespace {

// Both prefixes are written by the row builders and looked for by IsTrackRow, so a change of
// wording here changes what counts as a track row.
const QString AudioRowPrefix = QStringLiteral("Audio: ");
const QString SubtitleRowPrefix = QStringLiteral("Subtitles: ");

// Zero and negative counts, such as the default -1, give an empty text, which AudioTrackText
// leaves out of its list; 6 gives "6 channels".
QString channelsText(int channels)
{
    if (channels == 1) {
        return QStringLiteral("mono");
    }
    if (channels == 2) {
        return QStringLiteral("stereo");
    }
    return channels > 0 ? QStringLiteral("%1 channels").arg(channels) : QString();
}

// One mark per track in the same order, so an index the engine's rule returns is also an index
// into tracks.Audio. Languages are lowered here because AutomaticAudioTrack lowers the wanted
// language too.
std::vector<engine::TrackMarks> audioMarks(const TSourceTracks &tracks)
{
    std::vector<engine::TrackMarks> marks;
    for (const TAudioTrack &t : tracks.Audio) {
        engine::TrackMarks m;
        m.language = t.Language.toLower().toStdString();
        m.isDefault = t.Default;
        marks.push_back(m);
    }
    return marks;
}

// As audioMarks, with the forced and bitmap flags that the subtitle rule is also given.
std::vector<engine::TrackMarks> subtitleMarks(const TSourceTracks &tracks)
{
    std::vector<engine::TrackMarks> marks;
    for (const TSubtitleTrack &t : tracks.Subtitles) {
        engine::TrackMarks m;
        m.language = t.Language.toLower().toStdString();
        m.isDefault = t.Default;
        m.forced = t.Forced;
        m.bitmap = t.Bitmap;
        marks.push_back(m);
    }
    return marks;
}

// "2", "#2": a track number; anything else is no number.
int trackNumber(const QString &choice)
{
    // "#2" and " 2 " both give 2, "eng" gives -1. A typed "-3" comes back as -3, and since the
    // callers test for n >= 0 it is then looked up as a language; "0" counts as a number and is
    // refused by their range checks.
    QString text = choice.trimmed();
    if (text.startsWith(QLatin1Char('#'))) {
        text.remove(0, 1);
    }
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? n : -1;
}

// The first track whose language is `language` (a three-letter code, or the
// two letters of the same language where the file says so), from 1; 0 none.
template <typename Track> int trackInLanguage(const QVector<Track> &tracks, const QString &language)
{
    // Goes in file order, so the lowest number wins when several tracks share the language.
    for (int i = 0; i < tracks.size(); ++i) {
        if (tracks.at(i).Language.compare(language, Qt::CaseInsensitive) == 0) {
            return i + 1;
        }
    }
    return 0;
}

// Keeps the error messages readable when no track names its language: "(its languages: none)".
QString languagesText(const QStringList &languages)
{
    return languages.isEmpty() ? QStringLiteral("none") : languages.join(QStringLiteral(", "));
}

} // namespace

// The probe must already have the file open. `sourceFile` is used only to look for subtitle files
// on disk.
TSourceTracks SourceTracksOf(engine::TAVProbe &probe, const QString &sourceFile)
{
    TSourceTracks tracks;
    for (int i = 0; i < probe.AudioStreamCount(); ++i) {
        engine::TAudioStreamInfo info;
        // Stops instead of skipping: leaving out one stream would shift the numbers of all later
        // ones, and track N must stay Audio[N - 1].
        if (!probe.GetAudioStreamInfo(i, info)) {
            break;
        }
        TAudioTrack t;
        t.Language = QString::fromStdString(info.Language).trimmed();
        t.Codec = QString::fromStdString(info.CodecName);
        t.Title = QString::fromStdString(info.Title).simplified();
        t.Channels = info.Channels;
        t.Default = info.IsDefault;
        tracks.Audio.append(t);
    }
    for (int i = 0; i < probe.SubtitleStreamCount(); ++i) {
        engine::TSubtitleStreamInfo info;
        if (!probe.GetSubtitleStreamInfo(i, info)) {
            break;
        }
        TSubtitleTrack t;
        t.Language = QString::fromStdString(info.Language).trimmed();
        t.Codec = QString::fromStdString(info.CodecName);
        t.Title = QString::fromStdString(info.Title).simplified();
        t.Default = info.IsDefault;
        t.Forced = info.IsForced;
        t.Bitmap = info.IsBitmap;
        tracks.Subtitles.append(t);
    }
    tracks.Files = SubtitleFilesBeside(sourceFile);
    return tracks;
}

// An empty name is turned away before the probe is asked. When the file cannot be loaded, the
// subtitle files beside it are not listed either.
TSourceTracks ReadSourceTracks(const QString &sourceFile)
{
    engine::TAVProbe probe;
    if (sourceFile.isEmpty() || !probe.LoadFile(QFile::encodeName(sourceFile).toStdString())) {
        return {};
    }
    return SourceTracksOf(probe, sourceFile);
}

// For "Movie.2020.mkv" the base is "Movie.2020", so "Movie.2020.srt" matches with no language,
// "Movie.2020.pt-BR.ass" with "pt-br", and "Movie.srt" not at all.
QVector<TSubtitleFile> SubtitleFilesBeside(const QString &sourceFile)
{
    const QFileInfo source(sourceFile);
    const QString base = source.completeBaseName();
    QVector<TSubtitleFile> files;
    // With an empty base the pattern below would accept files named just ".srt" or ".en.srt".
    if (base.isEmpty()) {
        return files;
    }
    // NAME.srt, NAME.ass, NAME.LANG.srt (LANG two or three letters, or a
    // code such as "pt-BR"); the name itself may hold any character.
    const QRegularExpression pattern(QStringLiteral("^%1(?:\\.([A-Za-z]{2,3}(?:-[A-Za-z]{2})?))?\\.(srt|ass)$")
                                         .arg(QRegularExpression::escape(base)),
                                     QRegularExpression::CaseInsensitiveOption);
    // Sorting by name gives the files a steady order, which ChooseSubtitle relies on when it
    // numbers them after the inner tracks.
    const QFileInfoList entries = source.dir().entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QRegularExpressionMatch m = pattern.match(entry.fileName());
        // A source that is itself an .srt or .ass file matches its own pattern and must not be
        // listed as its own subtitles.
        if (!m.hasMatch() || entry.absoluteFilePath() == source.absoluteFilePath()) {
            continue;
        }
        TSubtitleFile file;
        file.Path = entry.absoluteFilePath();
        // The capture is empty when the name has no language part.
        file.Language = m.captured(1).toLower();
        files.append(file);
    }
    return files;
}

// The engine's rule answers with an index from 0; adding 1 makes it a track number and turns an
// answer of -1 into 0, none.
int AutomaticAudioTrack(const TSourceTracks &tracks, const QString &language)
{
    return engine::defaultAudioTrack(audioMarks(tracks), language.toLower().toStdString()) + 1;
}

// Same shift from index to number as for sound. SubtitleRowText calls it with an empty language,
// so there only the marks and `forcedOnly` steer the choice.
int AutomaticSubtitleTrack(const TSourceTracks &tracks, bool forcedOnly, const QString &language)
{
    return engine::defaultSubtitleTrack(subtitleMarks(tracks), forcedOnly, language.toLower().toStdString()) + 1;
}

// Parts that are not known are dropped, except the language, which becomes "und": a track with no
// language, title or channel count reads "1: und, aac".
QString AudioTrackText(int number, const TAudioTrack &track)
{
    QStringList parts;
    parts << (track.Language.isEmpty() ? QStringLiteral("und") : track.Language) << track.Codec;
    if (!channelsText(track.Channels).isEmpty()) {
        parts << channelsText(track.Channels);
    }
    if (!track.Title.isEmpty()) {
        parts << track.Title;
    }
    // The joined parts go in last, so a title that contains "%1" is not mistaken for a
    // placeholder.
    QString text = QStringLiteral("%1: %2").arg(number).arg(parts.join(QStringLiteral(", ")));
    if (track.Default) {
        text += QStringLiteral(" (default)");
    }
    return text;
}

QString SubtitleTrackText(int number, const TSubtitleTrack &track)
{
    QStringList parts;
    parts << (track.Language.isEmpty() ? QStringLiteral("und") : track.Language) << track.Codec;
    if (!track.Title.isEmpty()) {
        parts << track.Title;
    }
    // The marks share one pair of brackets: "1: eng, subrip (default, forced)", and without marks
    // there are no brackets.
    QStringList marks;
    if (track.Default) {
        marks << QStringLiteral("default");
    }
    if (track.Forced) {
        marks << QStringLiteral("forced");
    }
    QString text = QStringLiteral("%1: %2").arg(number).arg(parts.join(QStringLiteral(", ")));
    if (!marks.isEmpty()) {
        text += QStringLiteral(" (%1)").arg(marks.join(QStringLiteral(", ")));
    }
    return text;
}

QString SubtitleFileText(const TSubtitleFile &file)
{
    return QStringLiteral("File: %1").arg(QFileInfo(file.Path).fileName());
}

// Two tracks of which the automatic rule takes the second give "Audio: 2: fra, aac, stereo"; with
// AudioTrack -1 the row is "Audio: all 2 tracks".
QString AudioRowText(const TTree &job, const TSourceTracks &tracks)
{
    if (tracks.Audio.size() < 2) {
        return {};
    }
    if (job.AudioTrack == -1) {
        return AudioRowPrefix + QStringLiteral("all %1 tracks").arg(tracks.Audio.size());
    }
    const int n = job.AudioTrack > 0 ? job.AudioTrack : AutomaticAudioTrack(tracks, job.AudioLanguage);
    // The number kept in the job may be higher than this source has tracks, and the automatic rule
    // may find none; both give no row, and the check guards the index below.
    if (n < 1 || n > tracks.Audio.size()) {
        return {};
    }
    return AudioRowPrefix + AudioTrackText(n, tracks.Audio.at(n - 1));
}

// A subtitle file set in the job wins over its track number, so ChooseSubtitle has to keep the two
// fields in step. A result reads "Subtitles: 1: eng, subrip [soft]".
QString SubtitleRowText(const TTree &job, const TSourceTracks &tracks)
{
    if (job.SubtitleTrack < 0) {
        return {};
    }
    QString what;
    bool bitmap = false;
    if (!job.SubtitleFile.isEmpty()) {
        what = QStringLiteral("file %1").arg(QFileInfo(job.SubtitleFile).fileName());
    } else {
        const int n = job.SubtitleTrack > 0 ? job.SubtitleTrack
                                            : AutomaticSubtitleTrack(tracks, job.SubtitleForcedOnly, QString());
        if (n < 1 || n > tracks.Subtitles.size()) {
            return {};
        }
        what = SubtitleTrackText(n, tracks.Subtitles.at(n - 1));
        bitmap = tracks.Subtitles.at(n - 1).Bitmap;
    }
    // A bitmap track is shown as burned in whatever the job says. For a subtitle file `bitmap`
    // stays false, so the job's own flag decides.
    QString how = job.SubtitleBurn || bitmap ? QStringLiteral("burned in") : QStringLiteral("soft");
    if (job.SubtitleForcedOnly) {
        how += QStringLiteral(", forced only");
    }
    return SubtitleRowPrefix + what + QStringLiteral(" [%1]").arg(how);
}

// The empty SourceFile is part of the test: a row that has a source of its own is not a track row
// even if its name begins with "Audio: ".
bool IsTrackRow(const TTree &record)
{
    return record.SourceFile.isEmpty() &&
           (record.FileName.startsWith(AudioRowPrefix) || record.FileName.startsWith(SubtitleRowPrefix));
}

// Tries "all", then a number, then a language. The job is changed only on success; `error` must
// point to a string, since each failure writes to it.
bool ChooseAudioTrack(TTree &job, const TSourceTracks &tracks, const QString &choice, QString *error)
{
    const QString wanted = choice.trimmed();
    // Gathered for the last error message, each language once in file order.
    QStringList languages;
    for (const TAudioTrack &t : tracks.Audio) {
        if (!t.Language.isEmpty() && !languages.contains(t.Language)) {
            languages << t.Language;
        }
    }
    if (wanted.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        if (tracks.Audio.isEmpty()) {
            *error = QStringLiteral("has no sound track");
            return false;
        }
        job.AudioTrack = -1;
        return true;
    }
    const int n = trackNumber(wanted);
    if (n >= 0) {
        if (n < 1 || n > tracks.Audio.size()) {
            *error = QStringLiteral("has no sound track %1 (it has %2)").arg(wanted).arg(tracks.Audio.size());
            return false;
        }
        job.AudioTrack = n;
        return true;
    }
    // Asked only whether the language occurs at all; the track itself is picked below, so it need
    // not be the first one in that language.
    const int inLanguage = trackInLanguage(tracks.Audio, wanted);
    if (inLanguage == 0) {
        *error = QStringLiteral("has no sound track in \"%1\" (its languages: %2)")
                     .arg(wanted, languagesText(languages));
        return false;
    }
    // The file's default among that language's tracks, as a profile's language picks.
    job.AudioTrack = AutomaticAudioTrack(tracks, wanted);
    return true;
}

// Tries "none", a number, a language inside the file, then a language among the files beside it.
// Each success sets both SubtitleTrack and SubtitleFile, because a file left over from an earlier
// choice would win over the new track. `error` must not be null.
bool ChooseSubtitle(TTree &job, const TSourceTracks &tracks, const QString &choice, QString *error)
{
    const QString wanted = choice.trimmed();
    if (wanted.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
        job.SubtitleTrack = -1;
        job.SubtitleFile.clear();
        return true;
    }
    const int n = trackNumber(wanted);
    if (n >= 0) {
        // The tracks inside the file first, then the files beside it, as the settings list them.
        const int inside = tracks.Subtitles.size();
        if (n < 1 || n > inside + tracks.Files.size()) {
            *error = QStringLiteral("has no subtitle track %1 (it has %2)").arg(wanted).arg(inside + tracks.Files.size());
            return false;
        }
        // With 2 tracks inside and 3 files, 4 is the file at index 4 - 2 - 1 = 1. The track is
        // then 0, not -1, because a negative track means no subtitles.
        job.SubtitleTrack = n <= inside ? n : 0;
        job.SubtitleFile = n <= inside ? QString() : tracks.Files.at(n - inside - 1).Path;
        return true;
    }
    if (const int t = trackInLanguage(tracks.Subtitles, wanted)) {
        // The forced track of a language comes second to its full one.
        int pick = t;
        // Takes the first track of the language that is not forced; if all of them are forced,
        // `pick` stays at the first one found.
        for (int i = 0; i < tracks.Subtitles.size(); ++i) {
            const TSubtitleTrack &s = tracks.Subtitles.at(i);
            if (s.Language.compare(wanted, Qt::CaseInsensitive) == 0 && !s.Forced) {
                pick = i + 1;
                break;
            }
        }
        job.SubtitleTrack = pick;
        job.SubtitleFile.clear();
        return true;
    }
    // Reached only when no inner track has the language, so a track inside the file goes before a
    // file beside it.
    for (const TSubtitleFile &file : tracks.Files) {
        if (file.Language.compare(wanted, Qt::CaseInsensitive) == 0) {
            job.SubtitleFile = file.Path;
            job.SubtitleTrack = 0;
            return true;
        }
    }
    // Inner tracks and files go into one list without repeats, so the message names each language
    // that could have been asked for.
    QStringList languages;
    for (const TSubtitleTrack &t : tracks.Subtitles) {
        if (!t.Language.isEmpty() && !languages.contains(t.Language)) {
            languages << t.Language;
        }
    }
    for (const TSubtitleFile &f : tracks.Files) {
        if (!f.Language.isEmpty() && !languages.contains(f.Language)) {
            languages << f.Language;
        }
    }
    *error = QStringLiteral("has no subtitles in \"%1\" (its languages: %2)").arg(wanted, languagesText(languages));
    return false;
}

} // namespace jobs
