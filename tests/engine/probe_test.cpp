// The media probe on media generated at test time; facts checked against ffprobe.
#include "engine/avlib.h"
#include "engine/bitmap24.h"
#include "engine/probe.h"
#include "../testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::TAVProbe;

// Splits on the CRLF pair alone, so a stray CR or LF stays inside a piece where the tests can find
// it. A text ending in CRLF gives an empty last piece ("a\r\n" becomes "a" and ""), and an empty
// text gives one empty piece, so the result is never an empty vector.
std::vector<std::string> reportLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 2;
    }
}

// How the job list and the information dialog read the report: the text after
// the first occurrence of key up to the terminator.
std::string valueAfter(const std::string &text, const std::string &key, char terminator)
{
    // A missing key and an empty value both come back as an empty string. Tests that must tell
    // them apart search the text themselves.
    const size_t at = text.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const size_t from = at + key.size();
    const size_t end = text.find(terminator, from);
    // Without a terminator the value runs to the end of the text, so a field on the last line,
    // which has no CRLF behind it, can still be read.
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

int64_t probedMicroseconds(const QString &path, const QString &entry, const QString &streams = {})
{
    const QString value = testsupport::ffprobe(path, entry, streams);
    return value.isEmpty() || value == "N/A" ? -1 : std::llround(value.toDouble() * 1e6);
}

// Pictures ffprobe decodes from the first video stream.
int decodedFrameCount(const QString &path)
{
    // The count comes from really decoding the stream (-count_frames), not from a number in the
    // container, so it can serve as the reference for decodeAll.
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", path});
    p.waitForFinished(60000);
    bool ok = false;
    // Output that is not a plain number, including none at all when ffprobe could not run, leaves
    // ok false and gives -1. The caller stops the case on any count that is not positive.
    const int n = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? n : -1;
}

// Counts pictures from the current position, so after a Seek the result is what remains. Decode
// returning false ends the loop whatever the cause; tests that care whether the end was reached
// check Eof afterwards.
int decodeAll(TAVProbe &probe)
{
    int n = 0;
    while (probe.Decode()) {
        ++n;
    }
    return n;
}

// GoogleTest builds a new fixture for each test, so every test has its own folder and its own
// probe. The clip files go into that folder and vanish with it.
class ProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // An ASSERT failing in SetUp keeps the test body from running, so the bodies can rely on
        // the libraries being loaded.
        ASSERT_TRUE(m_probe.LoadAVLib((testsupport::distDir() + "/LibAV").toStdString())) << m_probe.LastErrMsg();
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A clip made with the ffmpeg tool; fails the test when it cannot be made.
    QString clip(const QString &name, double seconds, const QString &size, int sampleRate, const QStringList &extra)
    {
        const QString file = path(name);
        // EXPECT is used because ASSERT cannot be used in a function that returns a value. After a
        // failure the path is still returned and the test goes on to its own checks. As the tests
        // use it, a null size gives a clip without video and a sample rate of 0 one without audio.
        EXPECT_TRUE(testsupport::makeClip(file, seconds, size, sampleRate, extra)) << name.toStdString();
        return file;
    }

    // Declared before m_probe, so it is destroyed after it: the probe goes first, then the folder
    // with its files.
    QTemporaryDir m_dir;
    TAVProbe m_probe;
};

// A unit takes over only above its limit, not at it: 1024 bytes are still shown as bytes, while
// 1025 / 1024 = 1.0009 is shown as 1.00 KB. The same holds at 1048576 and 1073741824. Larger units
// have two decimals, so 5767168 / 1048576 gives 5.50 MB.
TEST(ProbeText, FileSizeUnits)
{
    const struct {
        int64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0 Byte"},
        {1000, "1000 Byte"},
        {1024, "1024 Byte"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {5767168, "5.50 MB"},
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
        {5368709120LL, "5.00 GB"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(engine::formatProbeFileSize(c.bytes), c.text) << c.bytes;
    }
}

// Microseconds are cut, not rounded, to milliseconds: 999 gives .000 and 59999999 stays below a
// minute. 3723004000 is 3723.004 s, or 1 h, 2 min and 3.004 s. Hours do not wrap at 24 and may
// grow past two digits, and a negative time is formatted by its magnitude with the sign in front.
TEST(ProbeText, PlayTime)
{
    const struct {
        int64_t us;
        const char *text;
    } cases[] = {
        {0, "00:00:00.000"},
        {999, "00:00:00.000"},
        {1234567, "00:00:01.234"},
        {59999999, "00:00:59.999"},
        {3723004000LL, "01:02:03.004"},
        {360000000000LL, "100:00:00.000"},
        {-1500000, "-00:00:01.500"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(engine::formatProbeTime(c.us), c.text) << c.us;
    }
}

TEST_F(ProbeTest, ReportsVideoAndAudioFileInOrder)
{
    // The odd tags feed later checks: the track "3/12" must come back as 3, and the comment holds
    // a CRLF that must not split a report line.
    const QString file =
        clip("clip.mp4", 2, "320x240", 44100,
             {"-c:v", "libx264", "-c:a", "aac", "-metadata", "title=Clip One", "-metadata", "artist=Some Body",
              "-metadata", "date=2019", "-metadata", "track=3/12", "-metadata", "creation_time=2021-03-04T05:06:07Z",
              "-metadata", "comment=first line\r\nsecond line"});
    ASSERT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
    const std::string text = m_probe.FileInfoText();
    const std::vector<std::string> lines = reportLines(text);
    ASSERT_GE(lines.size(), 10u) << text;

    const int64_t duration = probedMicroseconds(file, "format=duration");
    // ffprobe gives bits per second. The report shows kb/s by integer division, dropping the
    // remainder, while the structure keeps the full figure.
    const int64_t bitRate = testsupport::ffprobe(file, "format=bit_rate").toLongLong();
    EXPECT_EQ(lines[0], "File Name: " + file.toStdString());
    EXPECT_EQ(lines[1], "Format Name: mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(lines[2], "Format Long Name: QuickTime / MOV");
    EXPECT_EQ(lines[3], "File Size: " + engine::formatProbeFileSize(QFileInfo(file).size()));
    EXPECT_EQ(lines[4], "Duration: " + engine::formatProbeTime(duration));
    EXPECT_EQ(lines[5], "StartTime: " + testsupport::ffprobe(file, "format=start_time").toStdString());
    EXPECT_EQ(lines[6], "Bit Rate: " + std::to_string(bitRate / 1000) + " kb/s");
    EXPECT_EQ(lines[7], "Time Stamp: 2021-03-04 05:06:07");
    EXPECT_EQ(lines[8], "Metadata:");

    // Tag values never break the report's lines.
    for (const std::string &line : lines) {
        // reportLines has already removed each CRLF pair, so any CR or LF left over came from a
        // value.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    EXPECT_NE(text.find("\r\n  title: Clip One\r\n"), std::string::npos) << text;
    // CR and LF are each replaced by a blank, which is why two blanks stand between the words.
    EXPECT_NE(text.find("\r\n  comment: first line  second line\r\n"), std::string::npos) << text;

    std::vector<std::string> streams;
    for (size_t i = 9; i < lines.size(); ++i) {
        if (lines[i].rfind("Stream #", 0) == 0) {
            streams.push_back(lines[i]);
        }
    }
    ASSERT_EQ(streams.size(), 2u) << text;
    EXPECT_EQ(lines.back(), streams.back()) << "streams come last";
    // rfind with position 0 can match only at the start, which makes it a starts-with test. The
    // rest of the line is left open because it depends on the encoder.
    EXPECT_EQ(streams[0].rfind("Stream #0.0(und): Video: h264, yuv420p, 320x240", 0), 0u) << streams[0];
    EXPECT_NE(streams[0].find(", 25.00 fps"), std::string::npos) << streams[0];
    EXPECT_EQ(streams[1].rfind("Stream #0.1(und): Audio: aac, 44100 Hz, mono, fltp, ", 0), 0u) << streams[1];

    // What the rest of the program cuts out of the report.
    EXPECT_EQ(valueAfter(text, "Video: ", ','), "h264");
    EXPECT_EQ(valueAfter(text, "Audio: ", ','), "aac");
    // "Duration:" has nine characters and a blank follows, so +10 lands on the first digit. Eight
    // characters take hh:mm:ss and leave out the milliseconds.
    EXPECT_EQ(text.substr(text.find("Duration:") + 10, 8), "00:00:02");
    EXPECT_EQ(valueAfter(text, "File Size: ", '\r'), engine::formatProbeFileSize(QFileInfo(file).size()));
    EXPECT_EQ(valueAfter(text, "Bit Rate: ", '\r'), std::to_string(bitRate / 1000) + " kb/s");

    engine::TFileStreamInfo info;
    ASSERT_TRUE(m_probe.GetFileStreamInfo(info));
    EXPECT_EQ(info.Duration, duration);
    EXPECT_EQ(info.StartTime, 0);
    EXPECT_EQ(info.BitRate, bitRate);
    // 2021-03-04 05:06:07 taken as UTC is 1614834367 s after the epoch, stored in microseconds.
    // Reading the tag as local time would shift it by the zone's offset.
    EXPECT_EQ(info.Timestamp, 1614834367LL * 1000000);
    EXPECT_EQ(info.Year, 2019);
    EXPECT_EQ(info.Track, 3);
    EXPECT_EQ(info.Title, "Clip One");
    EXPECT_EQ(info.Author, "Some Body");
    EXPECT_EQ(info.Genre, "");

    EXPECT_EQ(m_probe.VideoStreamCount(), 1);
    EXPECT_EQ(m_probe.AudioStreamCount(), 1);

    engine::TVideoStreamInfo video;
    ASSERT_TRUE(m_probe.GetVideoStreamInfo(video));
    EXPECT_EQ(video.CodecName, "h264");
    EXPECT_EQ(video.Language, "und");
    EXPECT_EQ(video.Width, 320);
    EXPECT_EQ(video.Height, 240);
    EXPECT_EQ(video.FrameRateNum, 25);
    EXPECT_EQ(video.FrameRateDen, 1);
    EXPECT_EQ(video.PixelFormat, AV_PIX_FMT_YUV420P);
    // The clip has square pixels, so the display aspect is simply 320 / 240.
    EXPECT_DOUBLE_EQ(video.DisplayAspect, 4.0 / 3.0);
    EXPECT_EQ(video.DurationUs, probedMicroseconds(file, "stream=duration", "v:0"));
    EXPECT_EQ(video.BitRate, testsupport::ffprobe(file, "stream=bit_rate", "v:0").toInt());

    engine::TAudioStreamInfo audio;
    ASSERT_TRUE(m_probe.GetAudioStreamInfo(audio));
    EXPECT_EQ(audio.CodecName, "aac");
    EXPECT_EQ(audio.SampleRate, 44100);
    EXPECT_EQ(audio.Channels, 1);
    EXPECT_EQ(audio.SampleFormat, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(audio.BitRate, testsupport::ffprobe(file, "stream=bit_rate", "a:0").toInt());
    EXPECT_EQ(audio.DurationUs, probedMicroseconds(file, "stream=duration", "a:0"));
}

TEST_F(ProbeTest, ReportsAudioOnlyFiles)
{
    // The codec given to ffmpeg is an encoder name, while the report shows the name of the codec
    // itself: libmp3lame writes what is shown as mp3.
    const struct {
        const char *name;
        const char *codec;
        const char *shownCodec;
    } cases[] = {
        {"tone.wav", "pcm_s16le", "pcm_s16le"},
        {"tone.mp3", "libmp3lame", "mp3"},
        {"tone.ogg", "flac", "flac"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = clip(c.name, 1, QString(), 22050, {"-c:a", c.codec});
        ASSERT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
        const std::string text = m_probe.FileInfoText();
        EXPECT_EQ(valueAfter(text, "Format Name: ", '\r'),
                  testsupport::ffprobe(file, "format=format_name").toStdString());
        EXPECT_EQ(valueAfter(text, "Audio: ", ','), c.shownCodec) << text;
        EXPECT_NE(text.find(std::string("Audio: ") + c.shownCodec + ", 22050 Hz, mono"), std::string::npos) << text;
        EXPECT_EQ(text.find("Video: "), std::string::npos) << text;
        EXPECT_EQ(valueAfter(text, "Duration: ", '\r'),
                  engine::formatProbeTime(probedMicroseconds(file, "format=duration")));
        EXPECT_EQ(m_probe.VideoStreamCount(), 0);
        EXPECT_EQ(m_probe.AudioStreamCount(), 1);

        engine::TVideoStreamInfo video;
        // A value that is neither the default nor the expected one proves that the failing call
        // resets the fields, so a caller reusing the structure does not see the previous file's
        // data.
        video.Width = 99;
        EXPECT_FALSE(m_probe.GetVideoStreamInfo(video));
        EXPECT_EQ(m_probe.LastErrMsg(), "no video stream.");
        EXPECT_EQ(video.Width, -1);
        EXPECT_EQ(video.Height, -1);
        EXPECT_EQ(video.FrameRateNum, -1);
        EXPECT_EQ(video.FrameRateDen, -1);
        EXPECT_EQ(video.BitRate, -1);

        engine::TAudioStreamInfo audio;
        EXPECT_TRUE(m_probe.GetAudioStreamInfo(audio));
        EXPECT_EQ(audio.SampleRate, 22050);
        EXPECT_EQ(audio.Channels, 1);

        // Without a video stream there is nothing to decode, and the probe must count as at its
        // end straight away, or a loop waiting for Eof would never finish.
        EXPECT_FALSE(m_probe.Decode());
        EXPECT_TRUE(m_probe.Eof());
    }
}

TEST_F(ProbeTest, VideoOnlyFileHasNoAudioInfo)
{
    const QString file = clip("silent.mkv", 0.4, "160x120", 0, {"-c:v", "mpeg4"});
    ASSERT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
    EXPECT_EQ(m_probe.AudioStreamCount(), 0);
    engine::TAudioStreamInfo audio;
    audio.SampleRate = 8000;
    EXPECT_FALSE(m_probe.GetAudioStreamInfo(audio));
    EXPECT_EQ(m_probe.LastErrMsg(), "no audio stream.");
    EXPECT_EQ(audio.SampleRate, -1);
    EXPECT_EQ(audio.Channels, -1);
    EXPECT_EQ(audio.BitRate, -1);
    EXPECT_EQ(audio.CodecName, "");
    EXPECT_EQ(valueAfter(m_probe.FileInfoText(), "Video: ", ','), "mpeg4");
}

TEST_F(ProbeTest, UnknownDurationAndBitRate)
{
    // A raw elementary stream carries neither duration nor bit rate.
    const QString file = clip("raw.h264", 1, "160x120", 0, {"-c:v", "libx264", "-f", "h264"});
    ASSERT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
    // Makes sure the clip really lacks a duration by ffprobe's reading too. Otherwise the N/A
    // checks below would prove nothing.
    ASSERT_EQ(testsupport::ffprobe(file, "format=duration"), "N/A");
    const std::string text = m_probe.FileInfoText();
    EXPECT_NE(text.find("\r\nDuration: N/A\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nBit Rate: N/A"), std::string::npos) << text;
    EXPECT_EQ(valueAfter(text, "Video: ", ','), "h264");
    engine::TFileStreamInfo info;
    ASSERT_TRUE(m_probe.GetFileStreamInfo(info));
    // What the text shows as N/A is -1 in the structure. The stream has no tags either, so time
    // stamp, year and track are unknown in the same way.
    EXPECT_EQ(info.Duration, -1);
    EXPECT_EQ(info.BitRate, -1);
    EXPECT_EQ(info.Timestamp, -1);
    EXPECT_EQ(info.Year, -1);
    EXPECT_EQ(info.Track, -1);
}

TEST_F(ProbeTest, FailuresSayWhy)
{
    const QString good = clip("good.mp4", 0.2, "160x120", 0, {"-c:v", "mpeg4"});
    // The name promises MP4 but the content is plain text, so the load has to fail on the content.
    QFile text(path("notes.mp4"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Shopping list: milk, bread, a new video converter.\n");
    text.close();
    const std::string missing = path("missing.mp4").toStdString();

    // Failures tied to a file start with its path, then a colon and the reason. An unknown format
    // name is reported with that name instead, even though the file itself is good.
    const struct {
        const char *what;
        std::string file;
        std::string format;
        std::string message;
    } cases[] = {
        {"missing file", missing, "", missing + ": No such file or directory"},
        {"text named .mp4", text.fileName().toStdString(), "",
         text.fileName().toStdString() + ": Invalid data found when processing input"},
        {"unknown format name", good.toStdString(), "nosuchformat", "Unknown input format: nosuchformat"},
        {"folder", m_dir.path().toStdString(), "", m_dir.path().toStdString() + ": Is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A failed load also drops the file loaded before.
        ASSERT_TRUE(m_probe.LoadFile(good.toStdString())) << m_probe.LastErrMsg();
        EXPECT_FALSE(m_probe.LoadFile(c.file, c.format));
        EXPECT_EQ(m_probe.LastErrMsg(), c.message);
        EXPECT_EQ(m_probe.FileInfoText(), "");
        EXPECT_EQ(m_probe.VideoStreamCount(), 0);
        EXPECT_FALSE(m_probe.Decode());
        engine::TFileStreamInfo info;
        EXPECT_FALSE(m_probe.GetFileStreamInfo(info));
        EXPECT_EQ(info.Duration, -1);
    }
}

TEST_F(ProbeTest, DamagedFilesEndInsteadOfHanging)
{
    // faststart puts the MP4 index in front of the media data. That is why the shortened copies
    // below can still be opened although their tail is gone.
    const QString source = clip("whole.mp4", 2, "160x120", 8000, {"-c:v", "libx264", "-movflags", "+faststart"});
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray whole = in.readAll();
    // A clip this large keeps the 4000-byte cut far from the end of the file, so that copy really
    // loses most of its media data.
    ASSERT_GT(whole.size(), 20000);

    QByteArray scribbled = whole;
    // Overwrites 40 bytes every 997 within the middle third. The last burst starts before two
    // thirds of the size, so with the minimum size above it cannot run past the array. The front,
    // with the index, stays whole.
    for (qsizetype at = whole.size() / 3; at < whole.size() * 2 / 3; at += 997) {
        for (int i = 0; i < 40; ++i) {
            // The bytes depend only on their position, so the same input is damaged the same way
            // on every run.
            scribbled[at + i] = char((at * 31 + i * 17) & 0xff);
        }
    }
    QByteArray noise(whole.size(), 0);
    for (qsizetype i = 0; i < noise.size(); ++i) {
        noise[i] = char((i * 2654435761u) >> 13);
    }
    const struct {
        const char *name;
        QByteArray bytes;
        bool opens;
    } cases[] = {
        {"cut short.mp4", whole.left(whole.size() * 2 / 3), true},
        {"scribbled.mp4", scribbled, true},
        {"index only.mp4", whole.left(4000), true},
        {"noise.avi", noise, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile out(path(c.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        const bool opened = m_probe.LoadFile(out.fileName().toStdString());
        ASSERT_EQ(opened, c.opens) << m_probe.LastErrMsg();
        if (!opened) {
            EXPECT_EQ(m_probe.LastErrMsg().rfind(out.fileName().toStdString() + ": ", 0), 0u) << m_probe.LastErrMsg();
            continue;
        }
        EXPECT_FALSE(m_probe.FileInfoText().empty());
        // 2 s at 25 fps are 50 pictures. Damage may lose some, so only the upper limit is fixed;
        // the main point is that the loop ends at all.
        EXPECT_LE(decodeAll(m_probe), 50);
        EXPECT_TRUE(m_probe.Eof());
        // Going back to the start has to work after the end was reached in a damaged file, and the
        // second pass must end as well.
        EXPECT_TRUE(m_probe.Seek(0)) << m_probe.LastErrMsg();
        decodeAll(m_probe);
        EXPECT_TRUE(m_probe.Eof());
    }
}

TEST_F(ProbeTest, ForcedFormatName)
{
    const QString file = clip("raw.bin", 0.4, "160x120", 0, {"-c:v", "libx264", "-f", "h264"});
    // The extension .bin says nothing about the content, so the format is named by the caller. 0.4
    // s at 25 fps gives the 10 pictures expected below.
    ASSERT_TRUE(m_probe.LoadFile(file.toStdString(), "h264")) << m_probe.LastErrMsg();
    EXPECT_EQ(valueAfter(m_probe.FileInfoText(), "Format Name: ", '\r'), "h264");
    EXPECT_EQ(decodeAll(m_probe), 10);
}

TEST_F(ProbeTest, DecodesEveryPictureAndRewinds)
{
    // B-frames and frame threads hold pictures back: they come out only when
    // the decoder is drained at the end.
    const struct {
        // All cases are made with a sample rate, but a raw H.264 stream cannot hold audio, hence
        // the -an in that one.
        const char *name;
        QStringList args;
    } cases[] = {
        {"bframes.mp4", {"-c:v", "libx264", "-bf", "3"}},
        {"mpeg4.avi", {"-c:v", "mpeg4", "-bf", "2"}},
        {"raw.h264", {"-an", "-c:v", "libx264", "-f", "h264"}},
        {"mpeg2.mkv", {"-c:v", "mpeg2video", "-g", "7"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = clip(c.name, 1, "160x120", 8000, c.args);
        // The reference is what ffprobe decodes, not seconds times frame rate, as encoder and
        // container may change the number of pictures.
        const int expected = decodedFrameCount(file);
        ASSERT_GT(expected, 0);
        ASSERT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
        EXPECT_FALSE(m_probe.Eof());
        EXPECT_EQ(decodeAll(m_probe), expected);
        EXPECT_TRUE(m_probe.Eof());
        EXPECT_FALSE(m_probe.Decode()) << "stays at the end";

        engine::Bitmap24 last;
        EXPECT_TRUE(m_probe.CopyToBitmap(last)) << "the last picture stays available";

        // The seek must clear both the end state and whatever the decoder still holds. Leftovers
        // would make the second count differ from the first.
        ASSERT_TRUE(m_probe.Seek(0)) << m_probe.LastErrMsg();
        EXPECT_FALSE(m_probe.Eof());
        EXPECT_EQ(decodeAll(m_probe), expected);
    }
}

TEST_F(ProbeTest, SeekSkipsToThePosition)
{
    // With a key frame distance of 50, the 50 pictures may all depend on the first one. A seek may
    // then have to decode from the start and drop pictures before the target.
    const QString file = clip("seek.mp4", 2, "160x120", 0, {"-c:v", "libx264", "-g", "50"});
    ASSERT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
    ASSERT_TRUE(m_probe.Decode());
    // 1.2 s at 25 fps is picture 30 counting from 0, so 50 - 30 = 20 are left. Stopping at the key
    // frame instead would give more.
    ASSERT_TRUE(m_probe.Seek(1200000)) << m_probe.LastErrMsg();
    // 25 fps: pictures at 1.20 s ... 1.96 s remain.
    EXPECT_EQ(decodeAll(m_probe), 20);
    ASSERT_TRUE(m_probe.Seek(0));
    EXPECT_EQ(decodeAll(m_probe), 50);
}

TEST_F(ProbeTest, CopyToBitmapNeedsADecodedPicture)
{
    const QString file = clip("p.mp4", 0.2, "160x120", 0, {"-c:v", "mpeg4"});
    engine::Bitmap24 bitmap;
    // No file has been loaded yet; the call reports the same message as for a loaded file without
    // a decoded picture.
    EXPECT_FALSE(m_probe.CopyToBitmap(bitmap));
    EXPECT_EQ(m_probe.LastErrMsg(), "picture not ready, please decode first");

    ASSERT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
    EXPECT_FALSE(m_probe.CopyToBitmap(bitmap));
    EXPECT_EQ(m_probe.LastErrMsg(), "picture not ready, please decode first");
    ASSERT_TRUE(m_probe.Decode());
    EXPECT_TRUE(m_probe.CopyToBitmap(bitmap));

    // A new file starts without a picture.
    ASSERT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
    EXPECT_FALSE(m_probe.CopyToBitmap(bitmap));
    m_probe.CloseFile();
    EXPECT_FALSE(m_probe.CopyToBitmap(bitmap));
}

TEST_F(ProbeTest, BitmapHasThePictureColours)
{
    // 318 pixels: rows of 954 bytes padded to 956, so a stride mistake shows.
    const struct {
        const char *name;
        const char *colour;
        QStringList args;
        // Listed in the byte order of the bitmap, blue first: 0x3366CC is red 0x33, green 0x66,
        // blue 0xCC. The cases with extra arguments both convert the samples and tag the stream,
        // so the right colours appear only if the probe follows the tagged matrix or range.
        int b, g, r;
    } cases[] = {
        {"red", "red", {}, 0, 0, 255},
        {"blue-grey 601", "0x3366CC", {}, 0xCC, 0x66, 0x33},
        {"green 709",
         "0x20C040",
         {"-vf", "scale=out_color_matrix=bt709,format=yuv420p", "-colorspace", "bt709"},
         0x40,
         0xC0,
         0x20},
        {"orange full range",
         "0xF08010",
         {"-vf", "scale=out_range=full,format=yuv420p", "-color_range", "pc"},
         0x10,
         0x80,
         0xF0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("%1.mkv").arg(c.colour));
        const QString source = QStringLiteral("color=c=%1:s=318x238:d=0.2").arg(c.colour);
        ASSERT_TRUE(testsupport::ffmpeg(QStringList{"-f", "lavfi", "-i", source} + c.args +
                                        QStringList{"-c:v", "libx264", "-qp", "0", file}));
        ASSERT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
        ASSERT_TRUE(m_probe.Decode());
        engine::Bitmap24 bitmap;
        ASSERT_TRUE(m_probe.CopyToBitmap(bitmap)) << m_probe.LastErrMsg();
        ASSERT_EQ(bitmap.width(), 318);
        ASSERT_EQ(bitmap.height(), 238);
        ASSERT_EQ(bitmap.stride(), engine::Bitmap24::strideFor(318)); // rows padded for the scaler's vectors
        // The corners and the centre: a wrong row length moves the lower rows sideways, and a
        // picture cut short shows at the right or bottom edge.
        const int points[][2] = {{0, 0}, {317, 0}, {159, 119}, {0, 237}, {317, 237}};
        for (const auto &p : points) {
            const uint8_t *px = bitmap.scanLine(p[1]) + p[0] * 3;
            EXPECT_NEAR(px[0], c.b, 4) << "blue at " << p[0] << "," << p[1];
            EXPECT_NEAR(px[1], c.g, 4) << "green at " << p[0] << "," << p[1];
            EXPECT_NEAR(px[2], c.r, 4) << "red at " << p[0] << "," << p[1];
        }
    }
}

TEST_F(ProbeTest, SeveralProbesWorkAtOnce)
{
    const QString a = clip("a.mp4", 1, "160x120", 0, {"-c:v", "libx264"});
    const QString b = clip("b.avi", 0.6, "176x144", 0, {"-c:v", "mpeg4"});

    // Interleaved on one thread.
    TAVProbe other;
    ASSERT_TRUE(m_probe.LoadFile(a.toStdString()));
    ASSERT_TRUE(other.LoadFile(b.toStdString()));
    int na = 0, nb = 0;
    bool moreA = true, moreB = true;
    while (moreA || moreB) {
        // The flag is tested first, so a probe that has ended is not asked again. The shorter clip
        // stops after 15 pictures while the other goes on alone to 25.
        if (moreA && (moreA = m_probe.Decode())) {
            ++na;
        }
        if (moreB && (moreB = other.Decode())) {
            ++nb;
        }
    }
    EXPECT_EQ(na, 25);
    EXPECT_EQ(nb, 15);

    // And on threads of their own, as the dialogs and the conversion use them.
    int counts[2] = {-1, -1};
    int widths[2] = {0, 0};
    auto work = [](const QString &file, int &count, int &width) {
        // Each thread creates, uses and destroys its own probe and bitmap, so no probe is shared
        // between them.
        TAVProbe probe;
        if (probe.LoadFile(file.toStdString())) {
            count = 0;
            engine::Bitmap24 bitmap;
            while (probe.Decode()) {
                ++count;
                probe.CopyToBitmap(bitmap);
            }
            width = bitmap.width();
        }
    };
    // std::thread copies its arguments, so std::ref is needed for the results to reach the arrays.
    // Each thread writes its own elements, and they are read only after both joins.
    std::thread ta(work, a, std::ref(counts[0]), std::ref(widths[0]));
    std::thread tb(work, b, std::ref(counts[1]), std::ref(widths[1]));
    ta.join();
    tb.join();
    EXPECT_EQ(counts[0], 25);
    EXPECT_EQ(counts[1], 15);
    EXPECT_EQ(widths[0], 160);
    EXPECT_EQ(widths[1], 176);
}

TEST_F(ProbeTest, CloseFileForgetsTheFile)
{
    const QString file = clip("c.mp4", 0.2, "160x120", 8000, {"-c:v", "mpeg4"});
    ASSERT_TRUE(m_probe.LoadFile(file.toStdString()));
    ASSERT_TRUE(m_probe.Decode());
    m_probe.CloseFile();
    EXPECT_EQ(m_probe.FileInfoText(), "");
    EXPECT_EQ(m_probe.VideoStreamCount(), 0);
    EXPECT_EQ(m_probe.AudioStreamCount(), 0);
    EXPECT_FALSE(m_probe.Decode());
    EXPECT_FALSE(m_probe.Seek(0));
    m_probe.CloseFile(); // twice is harmless
}

TEST_F(ProbeTest, NamesWithNonAsciiAndColons)
{
    // The colon matters because FFmpeg may take the text before it for a protocol name. The full
    // path is tried first, then the bare name.
    const QString file = clip(QStringLiteral("Été 日本 a:b.mp4"), 0.2, "160x120", 0, {"-c:v", "mpeg4"});
    ASSERT_TRUE(QFileInfo::exists(file));
    ASSERT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
    EXPECT_EQ(valueAfter(m_probe.FileInfoText(), "File Name: ", '\r'), file.toStdString());

    // A relative name with a colon is a file, not a URL.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    // The result is kept and checked later, because the current folder belongs to the whole
    // process and must be restored even when the load fails.
    const bool loaded = m_probe.LoadFile(QStringLiteral("Été 日本 a:b.mp4").toStdString());
    QDir::setCurrent(cwd);
    EXPECT_TRUE(loaded) << m_probe.LastErrMsg();
    EXPECT_EQ(m_probe.VideoStreamCount(), 1);
}

} // namespace

TEST_F(ProbeTest, ReportsWhatADeviceCaresAbout)
{
    struct Case {
        const char *name;
        QStringList args;
        int profile;
        const char *profileName;
        // H.264 levels are ten times the written number, so 4.0 is 40. The chroma shifts are
        // powers of two: 1, 1 halves both directions (4:2:0), while 1, 0 halves only the width
        // (4:2:2). Baseline has no B-frames and therefore no reorder delay.
        int level, bits, chromaX, chromaY, transfer, primaries, reorder;
    };
    const QList<Case> cases{
        {"high.mp4",
         {"-c:v", "libx264", "-profile:v", "high", "-level", "4.0", "-pix_fmt", "yuv420p"},
         100, "High", 40, 8, 1, 1, AVCOL_TRC_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED, 2},
        {"baseline.mp4",
         {"-c:v", "libx264", "-profile:v", "baseline", "-level", "3.0", "-color_trc", "bt709", "-color_primaries",
          "bt709", "-colorspace", "bt709"},
         578, "Constrained Baseline", 30, 8, 1, 1, AVCOL_TRC_BT709, AVCOL_PRI_BT709, 0},
        {"pq422.mkv",
         {"-c:v", "libx264", "-level", "3.1", "-pix_fmt", "yuv422p10le", "-color_trc", "smpte2084", "-color_primaries", "bt2020",
          "-colorspace", "bt2020nc"},
         122, "High 4:2:2", 31, 10, 1, 0, AVCOL_TRC_SMPTE2084, AVCOL_PRI_BT2020, 2},
        {"simple.mp4", {"-c:v", "mpeg4"}, 0, "Simple Profile", 1, 8, 1, 1, AVCOL_TRC_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = clip(c.name, 0.5, "320x240", 44100, c.args + QStringList{"-c:a", "aac"});
        ASSERT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
        engine::TFileStreamInfo f;
        ASSERT_TRUE(m_probe.GetFileStreamInfo(f));
        EXPECT_EQ(f.FormatName, std::string(QString(c.name).endsWith(".mkv") ? "matroska,webm" : "mov,mp4,m4a,3gp,3g2,mj2"));
        engine::TVideoStreamInfo v;
        ASSERT_TRUE(m_probe.GetVideoStreamInfo(v));
        EXPECT_EQ(v.Profile, c.profile);
        EXPECT_EQ(v.ProfileName, std::string(c.profileName));
        EXPECT_EQ(v.Level, c.level);
        // 320 and 240 are multiples of 16, so the coded size needs no padding and equals the shown
        // size.
        EXPECT_EQ(v.CodedWidth, 320);
        EXPECT_EQ(v.CodedHeight, 240);
        EXPECT_EQ(v.BitsPerComponent, c.bits);
        EXPECT_EQ(v.ChromaShiftX, c.chromaX);
        EXPECT_EQ(v.ChromaShiftY, c.chromaY);
        EXPECT_EQ(v.ColorTransfer, c.transfer);
        EXPECT_EQ(v.ColorPrimaries, c.primaries);
        EXPECT_EQ(v.ReorderDelay, c.reorder);
        engine::TAudioStreamInfo a;
        ASSERT_TRUE(m_probe.GetAudioStreamInfo(a));
        EXPECT_EQ(a.Profile, 1);
        EXPECT_EQ(a.ProfileName, std::string("LC"));
        m_probe.CloseFile();
    }
}

TEST_F(ProbeTest, HdrPicturesComeToneMapped)
{
    // As the player: the editors' pictures of an HDR source are those of its device conversion.
    const QString hdr = path("orange_pq.mkv");
    const QString sdr = path("orange_sdr.mkv");
    ASSERT_TRUE(testsupport::makeHdrAndToneMapped(hdr, sdr, 0.2));
    // Both files go through the same load, decode and copy, so the conversion to RGB affects them
    // alike and the comparison is left with the tone mapping.
    auto centre = [&](const QString &file) {
        engine::Bitmap24 bitmap;
        EXPECT_TRUE(m_probe.LoadFile(file.toStdString())) << m_probe.LastErrMsg();
        EXPECT_TRUE(m_probe.Decode());
        EXPECT_TRUE(m_probe.CopyToBitmap(bitmap)) << m_probe.LastErrMsg();
        m_probe.CloseFile();
        // An empty bitmap has no centre pixel to read. The -1 values replace it, and the failed
        // checks above have already marked the test.
        if (bitmap.width() <= 0) {
            return std::vector<int>{-1, -1, -1};
        }
        // Three bytes per pixel, so the offset within the middle row is three times the column.
        const uint8_t *p = bitmap.scanLine(bitmap.height() / 2) + 3 * (bitmap.width() / 2);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> shown = centre(hdr);
    const std::vector<int> reference = centre(sdr);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(shown[c], reference[c], 4) << "channel " << c;
    }
}
