// The device generations, the H.264 level table and the picture-size rule.
#include "profiles/devicelimits.h"

#include <gtest/gtest.h>

using profiles::DeviceLimits;
using profiles::H264Profile;

// Case and stray blanks in a name do not matter, as "iphone  3gs", "APPLE TV 3" and " iPad " show.
// A name without a match gives a null pointer, not a default set of limits.
TEST(DeviceLimits, NamesFindTheirGeneration)
{
    struct Case {
        const char *name;
        H264Profile profile;
        int level;
        int width, height;
    };
    // The generation number decides within a family: "iPod touch" stays at level 30 while "iPod
    // touch 4" moves to 31, and "iPad 3" moves from 31 to 40. A lookup that stopped at the shorter
    // name would fail here.
    const Case cases[] = {
        {"iPod", H264Profile::Baseline, 30, 640, 480},      {"iPod touch", H264Profile::Baseline, 30, 640, 480},
        {"iPhone", H264Profile::Baseline, 30, 640, 480},    {"iphone  3gs", H264Profile::Baseline, 30, 640, 480},
        {"iPhone 4", H264Profile::Main, 31, 1280, 720},     {"iPod touch 4", H264Profile::Main, 31, 1280, 720},
        {" iPad ", H264Profile::Main, 31, 1280, 720},       {"Apple TV", H264Profile::Main, 31, 1280, 720},
        {"iPad 3", H264Profile::High, 40, 1920, 1080},      {"APPLE TV 3", H264Profile::High, 40, 1920, 1080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const profiles::TDeviceLimits *d = DeviceLimits(QString::fromLatin1(c.name));
        // The checks below read through d, so a missing entry has to end the test here.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Profile, c.profile);
        EXPECT_EQ(d->Level, c.level);
        EXPECT_EQ(d->MaxWidth, c.width);
        EXPECT_EQ(d->MaxHeight, c.height);
        EXPECT_DOUBLE_EQ(d->MaxFrameRate, 30);
        EXPECT_EQ(d->MaxAudioBitrate, 160000);
        EXPECT_EQ(d->MaxSampleRate, 48000);
        EXPECT_EQ(d->MaxChannels, 2);
    }
    EXPECT_EQ(DeviceLimits("iPod")->MaxH264Bitrate, 2500000);
    EXPECT_EQ(DeviceLimits(""), nullptr);
    EXPECT_EQ(DeviceLimits("Zune"), nullptr);
    // Ties the list of names to the lookup: a listed name that the lookup does not understand
    // fails here.
    for (const QString &name : profiles::KnownDevices()) {
        EXPECT_NE(DeviceLimits(name), nullptr) << name.toStdString();
    }
}

TEST(DeviceLimits, H264LevelTable)
{
    // ITU-T H.264 Table A-1; High profile allows 1.25 times the rate and buffer.
    EXPECT_EQ(profiles::H264MaxBitrate(30, H264Profile::Baseline), 10000000);
    EXPECT_EQ(profiles::H264MaxBitrate(31, H264Profile::Main), 14000000);
    // The table gives level 4.0 a rate of 20,000,000, and 1.25 times that is 25,000,000. Its
    // buffer of 25,000,000 becomes 31,250,000 in the same way.
    EXPECT_EQ(profiles::H264MaxBitrate(40, H264Profile::High), 25000000);
    EXPECT_EQ(profiles::H264MaxBuffer(40, H264Profile::High), 31250000);
    EXPECT_EQ(profiles::H264MaxBuffer(31, H264Profile::Main), 14000000);
    // Counted in macroblocks of 16x16 pixels: 1280x720 is 80 x 45 = 3600, so that picture just
    // fills level 3.1.
    EXPECT_EQ(profiles::H264LevelLimits(31)->MaxFrameMbs, 3600);
    EXPECT_EQ(profiles::H264LevelLimits(40)->MaxMbPerSecond, 245760);
    // An unknown level gives a null pointer here but a rate of 0 from H264MaxBitrate, so callers
    // have two different results to test for.
    EXPECT_EQ(profiles::H264LevelLimits(33), nullptr);
    EXPECT_EQ(profiles::H264MaxBitrate(33, H264Profile::Main), 0);
    EXPECT_EQ(profiles::LevelText(31), "3.1");
    EXPECT_EQ(profiles::LevelText(40), "4.0");
    EXPECT_EQ(profiles::LevelText(9), "1b");
}

TEST(DeviceLimits, PictureSizeRule)
{
    struct Case {
        int w, h, maxW, maxH;
        bool fits;
    };
    // The sides are not simply compared one by one. 1024x768 passes in 1280x720 because its
    // 786,432 pixels stay below 921,600, while 1440x540 has few enough pixels but a side longer
    // than 1280. Pictures turned on their side pass too.
    const Case cases[] = {
        {640, 480, 640, 480, true},     {640, 360, 640, 480, true},     {480, 320, 640, 480, true},
        {720, 480, 640, 480, false},    {704, 480, 640, 480, false},    {480, 640, 640, 480, true},
        {1024, 768, 1280, 720, true},   {1136, 640, 1280, 720, true},   {1280, 720, 1280, 720, true},
        {1280, 736, 1280, 720, false},  {1920, 1080, 1280, 720, false}, {1440, 540, 1280, 720, false},
        {1920, 1080, 1920, 1080, true}, {2048, 1080, 1920, 1080, false}, {1080, 1920, 1920, 1080, true},
        {0, 480, 640, 480, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(profiles::PictureFits(c.w, c.h, c.maxW, c.maxH), c.fits)
            << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
    }
}

TEST(DeviceLimits, OversizedPicturesShrinkKeepingTheirShape)
{
    struct Case {
        int w, h, maxW, maxH, wantW, wantH;
    };
    // 960x640 within 640x480 takes the width 640 and the height 640 * 640 / 960 = 426.67, which
    // ends at the even 426. 1024x768 within 1280x720 is left alone because it already passes the
    // picture-size rule.
    const Case cases[] = {
        {1920, 1080, 1280, 720, 1280, 720}, {1024, 768, 640, 480, 640, 480}, {3840, 2160, 1920, 1080, 1920, 1080},
        {1280, 720, 640, 480, 640, 360},    {960, 640, 640, 480, 640, 426},  {640, 480, 640, 480, 640, 480},
        {1024, 768, 1280, 720, 1024, 768},
    };
    for (const Case &c : cases) {
        // FitPictureWithin changes its arguments in place, so it works on copies and the messages
        // can still give the original size.
        int w = c.w;
        int h = c.h;
        profiles::FitPictureWithin(w, h, c.maxW, c.maxH);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
        EXPECT_TRUE(profiles::PictureFits(w, h, c.maxW, c.maxH));
        EXPECT_EQ(w % 2 + h % 2, 0);
    }
}
