/*
 * Makes sample clips with the ffmpeg tool when they are first asked for, and measures finished
 * files by running ffprobe or ffmpeg and parsing what they print. The generators share one
 * temporary folder held by a single object, and a clip already there under its fixed name is
 * returned without being made again. A failed generation is recorded as a test failure, but the
 * path is still returned and the calling test goes on. The measuring functions keep no state and
 * work on whatever path they are given.
 */
#include "realsources.h"

#include "../testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace realsources {
namespace {

// Only standard output comes back; neither the exit code nor the error text is looked at. A tool
// that prints nothing shows up in the callers as no cues, no chapters, or a count or frequency of
// 0. The wait is limited to two minutes (120000 ms).
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

// True only when every byte was taken. The file is closed, and so flushed, when f goes out of
// scope, so a tool started after the call reads the whole text.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A 50 pictures a second moving pattern woven into 25 interlaced frames.
const char *const Woven = "tinterlace=mode=interleave_top,setfield=tff";

} // namespace

Sources &Sources::instance()
{
    static Sources sources;
    return sources;
}

Sources::Sources() = default;

QString Sources::folder(const QString &name) const
{
    // mkpath makes missing parents too and accepts a folder that is already there, so a second
    // call with the same name gives the same folder with its earlier files still in it.
    const QString dir = path(QStringLiteral("out/") + name);
    QDir().mkpath(dir);
    return dir;
}

QString Sources::interlaced576()
{
    const QString file = path(QStringLiteral("pal576i.mpg"));
    if (!QFile::exists(file)) {
        // A scroll of 0.01 of the width is 0.01 x 720 = 7.2 pixels a picture, so the two fields of
        // a frame show different moments. Two pictures go into each frame: 50 in, 25 out for the
        // one second.
        EXPECT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=50,scroll=horizontal=0.01",
                                         "-t", "1", "-vf",
                                         Woven, "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-q:v",
                                         "2", "-an", file}));
    }
    return file;
}

QString Sources::interlaced1080()
{
    const QString file = path(QStringLiteral("camcorder1080i.mts"));
    if (!QFile::exists(file)) {
        EXPECT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=50,scroll=horizontal=0.005",
                                         "-t", "1", "-vf",
                                         Woven, "-c:v", "libx264", "-preset", "veryfast", "-crf", "14", "-flags",
                                         "+ilme+ildct", "-x264-params", "tff=1", "-an", "-f", "mpegts", file}));
    }
    return file;
}

QString Sources::progressive()
{
    const QString file = path(QStringLiteral("progressive.mp4"));
    if (!QFile::exists(file)) {
        EXPECT_TRUE(testsupport::makeClip(file, 1.0, QStringLiteral("640x360"), 44100,
                                          {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-shortest"}));
    }
    return file;
}

QString Sources::flaggedProgressive()
{
    const QString file = path(QStringLiteral("flagged.mkv"));
    if (!QFile::exists(file)) {
        EXPECT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=1", "-c:v",
                                         "libx264", "-preset", "veryfast", "-field_order", "tt", file}));
    }
    return file;
}

QString Sources::twoTracks()
{
    const QString file = path(QStringLiteral("two tracks.mkv"));
    if (!QFile::exists(file)) {
        const QString full = path(QStringLiteral("full.srt"));
        const QString forced = path(QStringLiteral("forced.srt"));
        writeFile(full, "1\n00:00:00,200 --> 00:00:00,600\nFirst line\n\n"
                        "2\n00:00:00,800 --> 00:00:01,200\nSecond line\n\n"
                        "3\n00:00:01,400 --> 00:00:01,800\nThird line\n\n");
        writeFile(forced, "1\n00:00:01,000 --> 00:00:01,500\nForeign speech\n\n");
        // Inputs count from 0 in the order given: picture, 440 Hz, 880 Hz, full, forced. Mapping
        // all five by hand keeps that order and both streams of a kind; left alone, ffmpeg picks
        // one stream per kind. A disposition of 0 clears the default mark.
        EXPECT_TRUE(testsupport::ffmpeg(
            {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=44100:duration=2", "-f", "lavfi", "-i",
             "sine=frequency=880:sample_rate=44100:duration=2", "-i", full, "-i", forced, "-map", "0", "-map", "1",
             "-map", "2", "-map", "3", "-map", "4", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-c:s",
             "srt", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra", "-disposition:a:0",
             "default", "-disposition:a:1", "0", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1",
             "language=eng", "-disposition:s:0", "0", "-disposition:s:1", "forced", file}));
    }
    return file;
}

QString Sources::chapters()
{
    const QString file = path(QStringLiteral("chapters.mkv"));
    if (!QFile::exists(file)) {
        const QString meta = path(QStringLiteral("chapters.txt"));
        writeFile(meta, ";FFMETADATA1\ntitle=The Trip\nartist=Ann Walker\nalbum=Summer\ndate=2011\ncomment=First cut\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000\ntitle=Arrival\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3000\nEND=5500\ntitle=Beach\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=5500\nEND=8000\ntitle=Home\n");
        // The text file is the third input, so number 2 supplies both tags and chapters. Its time
        // base is a thousandth of a second: START=5500 means 5.5 s.
        EXPECT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=8", "-f", "lavfi",
                                         "-i", "sine=frequency=440:sample_rate=44100:duration=8", "-i", meta,
                                         "-map_metadata", "2", "-map_chapters", "2", "-map", "0", "-map", "1", "-c:v",
                                         "libx264", "-preset", "ultrafast", "-c:a", "aac", file}));
    }
    return file;
}

QString Sources::song()
{
    const QString file = path(QStringLiteral("song.mp3"));
    if (!QFile::exists(file)) {
        EXPECT_TRUE(testsupport::ffmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-f", "lavfi", "-i",
             "testsrc=size=200x200:duration=1", "-frames:v", "1", "-map", "0", "-map", "1", "-c:a", "libmp3lame",
             "-c:v", "mjpeg", "-disposition:v", "attached_pic", "-metadata", "title=Song", "-metadata",
             "artist=Ann Walker", "-metadata", "album=Summer", "-metadata", "date=2011", "-metadata", "comment=Live",
             file}));
    }
    return file;
}

int profileIndex(const profiles::TFormats &formats, const QString &name)
{
    // The name must match exactly, and the first match wins. ADD_FAILURE does not stop the test,
    // so a caller gets -1 and has to check it before indexing.
    for (int i = 0; i < formats.size(); ++i) {
        if (formats.at(i).Name == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no profile " << name.toStdString();
    return -1;
}

double toneFrequency(const QString &file, int audioStream)
{
    // Mixed to one channel of 16-bit samples at 16000 a second, so a sample's index divided by
    // 16000 is its time in seconds.
    const QByteArray data = run("ffmpeg", {"-v", "error", "-i", file, "-map", QStringLiteral("0:a:%1").arg(audioStream),
                                           "-ac", "1", "-ar", "16000", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    const auto *s = reinterpret_cast<const int16_t *>(data.constData());
    const int64_t n = data.size() / 2;
    // The first and last tenth of a second go: encoder priming and fades.
    int64_t crossings = 0;
    const int64_t from = 1600;
    const int64_t to = n - 1600;
    for (int64_t i = from + 1; i < to; ++i) {
        crossings += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
    }
    // A tone crosses zero twice a cycle. For 2 s at 440 Hz, n is 32000, the range 1600 to 30400
    // lasts 1.8 s and holds about 1584 crossings: 1584 / 2 / 1.8 = 440. Sound of 0.2 s or less
    // leaves no range and gives 0.
    return to > from ? crossings / 2.0 / ((to - from) / 16000.0) : 0;
}

QVector<Cue> subtitleCues(const QString &file, int stream)
{
    // The times as the file holds them (the ffmpeg tool would move them by the
    // sound's priming); the texts as the tool reads them back.
    const QString which = QStringLiteral("s:%1").arg(stream);
    // One line a packet, such as 0.200000,0.400000,10: start, duration, size in bytes. p=0 drops
    // the leading word "packet", which would shift the fields.
    const QStringList times = QString::fromUtf8(run("ffprobe", {"-v", "error", "-select_streams", which, "-show_entries",
                                                                "packet=pts_time,duration_time,size", "-of", "csv=p=0", file}))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString text =
        QString::fromUtf8(run("ffmpeg", {"-v", "error", "-i", file, "-map", "0:" + which, "-f", "srt", "-"}));
    QStringList texts;
    // Captures the lines after a timing line up to the first empty one, so a cue of several lines
    // stays one text.
    const QRegularExpression block(QStringLiteral("\\d+:\\d+:\\d+,\\d+ --> [^\\n]*\\n((?:.+\\r?\\n?)+)"));
    for (auto it = block.globalMatch(text); it.hasNext();) {
        texts << it.next().captured(1).trimmed();
    }
    QVector<Cue> cues;
    for (const QString &t : times) {
        // MP4 fills the time between lines with empty samples (two bytes: no text).
        if (t.section(QLatin1Char(','), 2, 2).toInt() <= 2) {
            continue;
        }
        const double start = t.section(QLatin1Char(','), 0, 0).toDouble();
        const double length = t.section(QLatin1Char(','), 1, 1).toDouble();
        // cues.size() counts the cues kept so far, so skipped filler packets do not shift the
        // texts. If the tool gave fewer texts than packets, value() returns an empty string for
        // the rest.
        cues.append(Cue{start, start + length, texts.value(cues.size())});
    }
    return cues;
}

QVector<Chapter> chaptersOf(const QString &file)
{
    const QJsonObject root =
        QJsonDocument::fromJson(run("ffprobe", {"-v", "error", "-show_chapters", "-of", "json", file})).object();
    QVector<Chapter> chapters;
    for (const QJsonValue &v : root.value("chapters").toArray()) {
        const QJsonObject c = v.toObject();
        chapters.append(Chapter{c.value("start_time").toString().toDouble(), c.value("end_time").toString().toDouble(),
                                c.value("tags").toObject().value("title").toString()});
    }
    return chapters;
}

int streamCount(const QString &file, const QString &type)
{
    const QString text = QString::fromUtf8(run(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "default=noprint_wrappers=1:nokey=1",
                    file}));
    return static_cast<int>(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).count(type));
}

QString pictureHashes(const QString &file)
{
    const QString text =
        QString::fromUtf8(run("ffmpeg", {"-v", "error", "-i", file, "-map", "0:v:0", "-f", "framemd5", "-"}));
    QStringList hashes;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char('#'))) {
            // A framemd5 line ends with the picture's hash, after stream, timestamps, duration and
            // size. Keeping only the hash lets files with different timing compare equal when they
            // hold the same pictures in the same order.
            hashes << line.section(QLatin1Char(','), -1).trimmed();
        }
    }
    return hashes.join(QLatin1Char(' '));
}

} // namespace realsources
