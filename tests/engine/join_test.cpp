// Joining by stream copy: pieces with a beep and a white picture at their
// start are joined; at every seam the beep must sound with the picture, so
// the sound does not fall behind from seam to seam.
#include "../testsupport.h"
#include "engine/convertsupport.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Starts of the loud stretches of the first audio stream, in seconds.
std::vector<double> beepStarts(const QString &file)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1", "-ar", "44100", "-f", "s16le", "-"});
    p.waitForFinished(60000);
    const QByteArray raw = p.readAllStandardOutput();
    const auto *s = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype n = raw.size() / 2;
    std::vector<double> starts;
    bool loud = false;
    for (qsizetype i = 0; i < n; i += 44) { // 1 ms steps
        int peak = 0;
        for (qsizetype j = i; j < std::min(n, i + 44); ++j) {
            peak = std::max(peak, std::abs(static_cast<int>(qFromLittleEndian(s[j]))));
        }
        const bool now = peak > 3000;
        if (now && !loud && (starts.empty() || i / 44100.0 - starts.back() > 0.5)) {
            starts.push_back(i / 44100.0);
        }
        loud = now;
    }
    return starts;
}

// Times of the bright pictures.
std::vector<double> flashTimes(const QString &file)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-f", "lavfi", "-i", "movie=" + file + ",signalstats", "-show_entries",
                        "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
    p.waitForFinished(60000);
    std::vector<double> times;
    for (const QString &line : QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(',');
        if (parts.size() >= 2 && parts[1].toDouble() > 100) {
            times.push_back(parts[0].toDouble());
        }
    }
    return times;
}

} // namespace

TEST(EngineJoin, CopiedSoundStaysInStepAtEverySeam)
{
    auto &fx = convertsupport::Fixtures::instance();
    std::vector<QString> pieces;
    for (int i = 0; i < 4; ++i) {
        const QString piece = fx.path(QStringLiteral("beep%1.mp4").arg(i));
        // As the first pass of a merge writes them: H.264 and AAC in MP4, 2 s.
        ASSERT_TRUE(testsupport::ffmpeg(
            {"-f", "lavfi", "-i",
             "color=black:size=160x120:rate=25:duration=2,drawbox=enable='lt(t,0.04)':color=white:t=fill", "-f",
             "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=2,volume=enable='gte(t,0.05)':volume=0",
             "-ac", "2", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-shortest", piece}));
        pieces.push_back(piece);
    }
    engine::TFFmpegVCL vcl;
    ASSERT_TRUE(convertsupport::loadEngine(vcl));
    engine::TOutputOptions o;
    engine::InitOutputOptions(o);
    o.Join = true;
    o.VideoCodec = "copy";
    o.AudioCodec = "copy";
    const QString out = fx.scratch("joined_beeps.mp4");
    ASSERT_TRUE(convertsupport::addTask(vcl, pieces, out, o));
    const convertsupport::RunRecord r = convertsupport::runTasks(vcl);
    ASSERT_NE(r.task(0), nullptr);
    ASSERT_TRUE(r.task(0)->Finished);

    const std::vector<double> beeps = beepStarts(out);
    const std::vector<double> flashes = flashTimes(out);
    ASSERT_EQ(flashes.size(), 4u);
    ASSERT_EQ(beeps.size(), 4u);
    // The first beep's lag is the detector's and the codec's; later ones may
    // not add to it by more than a few milliseconds (a picture lasts 40).
    const double lag = beeps[0] - flashes[0];
    for (size_t k = 1; k < 4; ++k) {
        EXPECT_NEAR(beeps[k] - flashes[k], lag, 0.005) << "seam " << k;
    }
    // Sound and pictures end together.
    EXPECT_NEAR(convertsupport::probeDouble(out, "stream=duration", "a:0"),
                convertsupport::probeDouble(out, "stream=duration", "v:0"), 0.04);
}
