// The data files the build copies into the program folder beside the catalogue.
#include "../testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using testsupport::ffprobe;

namespace {

// The name is relative to the folder the build fills, so "data/oldfilm.dat" names a file in its
// data subfolder.
QString distFile(const QString &name)
{
    return QDir(testsupport::distDir()).filePath(name);
}

} // namespace

TEST(ShippedDataFiles, OldFilmClipIsAShortSmallVideo)
{
    const QString clip = distFile("data/oldfilm.dat");
    // Nothing below can say anything useful about an absent file, so the test stops here.
    ASSERT_TRUE(QFile::exists(clip));
    // The cap is 400 * 1024 = 409600 bytes, inclusive.
    EXPECT_LE(QFileInfo(clip).size(), 400 * 1024);
    EXPECT_EQ(ffprobe(clip, "stream=codec_type", "v:0"), "video");
    EXPECT_EQ(ffprobe(clip, "stream=width", "v:0"), "320");
    EXPECT_EQ(ffprobe(clip, "stream=height", "v:0"), "240");
    const double seconds = ffprobe(clip, "format=duration").toDouble();
    EXPECT_GE(seconds, 3.0);
    EXPECT_LE(seconds, 6.0);
    // The earlier answers show that ffprobe can read the clip, so an empty one here means no audio
    // stream.
    EXPECT_TRUE(ffprobe(clip, "stream=codec_type", "a").isEmpty()) << "the effect only needs pictures";
}

TEST(ShippedDataFiles, FinishSoundIsShortPcm)
{
    const QString sound = distFile("Complete.wav");
    ASSERT_TRUE(QFile::exists(sound));
    EXPECT_EQ(ffprobe(sound, "stream=codec_name", "a:0"), "pcm_s16le");
    EXPECT_EQ(ffprobe(sound, "stream=sample_rate", "a:0"), "44100");
    const double seconds = ffprobe(sound, "format=duration").toDouble();
    EXPECT_GT(seconds, 0.5);
    EXPECT_LE(seconds, 2.0);
}

TEST(ShippedDataFiles, HelpNeedsNothingFromOutside)
{
    QFile help(distFile("Help.html"));
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(help.readAll());
    EXPECT_TRUE(text.contains("<style>"));
    // The search covers the whole page, so even plain prose containing "http" fails.
    EXPECT_FALSE(text.contains("src=", Qt::CaseInsensitive));
    EXPECT_FALSE(text.contains("<link", Qt::CaseInsensitive));
    EXPECT_FALSE(text.contains("http", Qt::CaseInsensitive));
    // The captions are matched with their exact letter case and dots.
    for (const char *caption : {"Add Files", "Add Folder", "Preferences...", "Start Conversion", "After Done"}) {
        EXPECT_TRUE(text.contains(QLatin1String(caption))) << caption;
    }
}
