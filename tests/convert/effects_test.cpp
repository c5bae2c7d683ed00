// The effect chain, the region routine, the old-film scratch lines and clip.
#include "../testsupport.h"
#include "convert/effects.h"
#include "convert/pixelops.h"
#include "engine/probe.h"
#include "jobs/ttree.h"
#include "randompicture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using engine::Bitmap24;
using testpictures::randomPicture;

namespace {

// Pixels are three bytes in the order blue, green, red, hence the b, g, r arguments.
Bitmap24 filled(int w, int h, uint8_t b, uint8_t g, uint8_t r)
{
    Bitmap24 p(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t *q = p.scanLine(y) + x * 3;
            q[0] = b;
            q[1] = g;
            q[2] = r;
        }
    }
    return p;
}

int channel(const Bitmap24 &p, int x, int y, int c)
{
    return p.scanLine(y)[x * 3 + c];
}

bool samePicture(const Bitmap24 &a, const Bitmap24 &b)
{
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        // Compares the width * 3 pixel bytes of a row, so whatever a row holds after them plays no
        // part.
        if (!std::equal(a.scanLine(y), a.scanLine(y) + a.width() * 3, b.scanLine(y))) {
            return false;
        }
    }
    return true;
}

// A clip that hands out flat pictures of a fixed grey, or none.
class FlatClip final : public convert::OldFilmClip
{
  public:
    explicit FlatClip(int grey, bool works = true) : m_grey(grey), m_works(works) {}
    bool nextPicture(Bitmap24 &picture) override
    {
        ++calls;
        if (!m_works) {
            return false;
        }
        // At 3x2 the picture is smaller than the regions it is blended into, so the step has to
        // scale it.
        picture = filled(3, 2, m_grey, m_grey, m_grey);
        return true;
    }
    int calls = 0;

  private:
    int m_grey;
    bool m_works;
};

bool loadLibraries()
{
    // This probe goes away on return, while the tests open files with probes of their own: they
    // rely on the libraries staying loaded after it.
    engine::TAVProbe probe;
    return probe.AVLibLoaded() || probe.LoadAVLib((testsupport::distDir() + "/LibAV").toStdString());
}

} // namespace

TEST(EffectChain, OldFilmSkipsSaturationAndDesaturatesWithFactor8)
{
    // Flat picture, no scratch lines, no clip: the scratches' break-up has
    // nothing to undo, the clip blend is skipped, and only the old film's
    // factor-8 saturation is left ((30,60,90) -> (60,61,62)); Saturation 100
    // (factor 356) would have given other values.
    Bitmap24 region = filled(6, 4, 30, 60, 90);
    convert::TEffectValues v;
    // The factor is 128 - 4 * 30 = 8, on a scale where 256 leaves colours as they are.
    v.OldFilm = 30;
    v.Saturation = 100;
    std::vector<convert::TOLDLine> lines;
    convert::EffectChain chain;
    chain.run(region, v, lines, nullptr);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(channel(region, x, y, 0), 60);
            EXPECT_EQ(channel(region, x, y, 1), 61);
            EXPECT_EQ(channel(region, x, y, 2), 62);
        }
    }
}

TEST(EffectChain, StepsRunInTheirOrder)
{
    // Brightness before Contrast: 100 lifted by 60 is 60 + 100*196/255 = 136,
    // then contrast 128 makes it white. The other way round it would be black
    // lifted to 60.
    Bitmap24 region = filled(2, 2, 100, 100, 100);
    convert::TEffectValues v;
    v.Brightness = 60;
    v.Contrast = 128;
    std::vector<convert::TOLDLine> lines;
    convert::EffectChain chain;
    chain.run(region, v, lines, nullptr);
    EXPECT_EQ(channel(region, 0, 0, 0), 255);

    // The channel curves come last, each on its own channel.
    Bitmap24 black = filled(1, 1, 0, 0, 0);
    convert::TEffectValues rgb;
    // On black the lift is the value itself, and three different values would show a channel mixed
    // up with another.
    rgb.Red = 50;
    rgb.Green = 20;
    rgb.Blue = 10;
    chain.run(black, rgb, lines, nullptr);
    EXPECT_EQ(channel(black, 0, 0, 0), 10);
    EXPECT_EQ(channel(black, 0, 0, 1), 20);
    EXPECT_EQ(channel(black, 0, 0, 2), 50);
}

namespace {

// A clip that hands out the same picture of random colours.
class PictureClip final : public convert::OldFilmClip
{
  public:
    explicit PictureClip(Bitmap24 picture) : m_picture(std::move(picture)) {}
    bool nextPicture(Bitmap24 &picture) override
    {
        picture = m_picture;
        return true;
    }

  private:
    Bitmap24 m_picture;
};

} // namespace

TEST(EffectChain, EqualsItsStepsOneByOne)
{
    // The chain merges steps that change pixels on their own; the result is
    // that of every step on its own in the described order. Noise is left out
    // (its numbers come from the chain's own generator).
    const convert::TEffectValues cases[] = {
        {40, 4, 30, 60, 2, 1, 1, 0, 10, 10, 20, 30},  // everything, old film on
        {-60, 0, 128, -90, 1, 0, 3, 0, 0, -20, 0, 0}, // no mosaic, saturation in the middle
        {0, 1, -50, 0, 0, 2, 0, 0, 0, 0, 0, 5},       // mosaic through the contrast curve alone
        {25, 3, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0},      // mosaic through the brightness curve alone
    };
    const Bitmap24 clipPicture = randomPicture(50, 37, 3);
    for (const auto &v : cases) {
        for (const auto &[w, h] : {std::pair{97, 61}, std::pair{640, 360}}) {
            const Bitmap24 source = randomPicture(w, h, 12);
            Bitmap24 chained = source;
            // Left empty because scratch lines and their break-up depend on chance, and the steps
            // below have no part for them.
            std::vector<convert::TOLDLine> lines;
            PictureClip clip(clipPicture);
            convert::EffectChain chain;
            chain.run(chained, v, lines, &clip);

            Bitmap24 p = source;
            if (v.OldFilm != 0) {
                Bitmap24 resized(w, h);
                convert::ResizeBilinear(clipPicture, resized);
                convert::MultiplyBlend(p, resized);
            }
            if (v.Brightness != 0) {
                convert::Lightness(p, v.Brightness, v.Brightness, v.Brightness);
            }
            if (v.Mosaic != 0) {
                convert::Mosaic(p, v.Mosaic);
            }
            if (v.Contrast != 0) {
                convert::Contrast(p, v.Contrast, v.Contrast, v.Contrast);
            }
            // Old film has its own desaturation near the end, which replaces this step rather than
            // adding to it.
            if (v.Saturation != 0 && v.OldFilm == 0) {
                convert::Saturation(p, 256 + v.Saturation);
            }
            // Blur 2 is two passes, with argument 1 and then 2, each working on the result before
            // it.
            for (int d = 1; d <= v.Blur; ++d) {
                convert::BlurPass(p, d);
            }
            if (v.Sharpen != 0) {
                convert::FivePointFilter(p, v.Sharpen, convert::SharpenWeights);
            }
            if (v.Emboss != 0) {
                convert::FivePointFilter(p, v.Emboss, convert::EmbossWeights);
            }
            if (v.OldFilm != 0) {
                // Clamped at 0, which an OldFilm of 32 already reaches (128 - 4 * 32); larger
                // values change nothing more here.
                convert::Saturation(p, std::max(0, 128 - 4 * v.OldFilm));
            }
            // Lightness takes its amounts as blue, green, red, so Red is the last argument; an
            // amount of 0 leaves its channel alone.
            convert::Lightness(p, 0, 0, v.Red);
            convert::Lightness(p, 0, v.Green, 0);
            convert::Lightness(p, v.Blue, 0, 0);
            EXPECT_TRUE(samePicture(chained, p)) << w << "x" << h << " brightness " << v.Brightness;
        }
    }
}

// Multiplying scales by the clip's brightness: 200 * 128 / 255 is 100.4, kept as 100. The step
// takes one picture from the clip, and when the clip has none the region stays at 200.
TEST(EffectChain, OldFilmBlendsTheClipByMultiplication)
{
    Bitmap24 region = filled(4, 4, 200, 200, 200);
    std::vector<convert::TOLDLine> lines;
    FlatClip clip(128);
    convert::EffectChain chain;
    chain.oldFilmStep(region, lines, &clip);
    EXPECT_EQ(clip.calls, 1);
    EXPECT_EQ(channel(region, 3, 3, 1), 100);

    Bitmap24 again = filled(4, 4, 200, 200, 200);
    FlatClip broken(128, false);
    chain.oldFilmStep(again, lines, &broken);
    EXPECT_EQ(channel(again, 0, 0, 0), 200) << "no clip picture: the frame is not blended";
}

TEST(ScratchLines, DrawMoveAndExpire)
{
    Bitmap24 p = filled(5, 3, 255, 255, 255);
    convert::TOLDLine line;
    // Drawn in column 2, one pixel wide, before the drift is added: 2.4 - 1.0 leaves 1.4 for the
    // next picture. Life falls by one per draw, from 2 to 1 to 0, and the line expires on reaching
    // 0.
    line.X = 2.4;
    line.Drift = -1.0;
    line.Life = 2;
    line.draw(p);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(channel(p, 2, y, 0), 0);
        EXPECT_EQ(channel(p, 1, y, 0), 255);
        EXPECT_EQ(channel(p, 3, y, 0), 255);
    }
    EXPECT_DOUBLE_EQ(line.X, 1.4);
    EXPECT_FALSE(line.Expired);
    line.draw(p);
    EXPECT_TRUE(line.Expired);
    // Off the picture: not drawn, still ages.
    line.X = -7;
    // Life is already 0 here, so one more draw gives -1, which shows that ageing does not depend
    // on the line being visible.
    line.Expired = false;
    line.draw(p);
    EXPECT_EQ(line.Life, -1);
}

TEST(ScratchLines, ExpiredLinesAreReplacedAtTheEnd)
{
    std::vector<convert::TOLDLine> lines(3);
    lines[0].X = 0;
    lines[0].Life = 5;
    lines[1].X = 1;
    lines[1].Life = 1; // expires on this frame
    lines[2].X = 2;
    lines[2].Life = 5;
    Bitmap24 region = filled(8, 2, 255, 255, 255);
    convert::EffectChain chain;
    chain.oldFilmStep(region, lines, nullptr);
    ASSERT_EQ(lines.size(), 3u);
    // The middle line is taken out and the third moves up to index 1 in its place, so survivors
    // keep their order and the count stays at three. The unchanged X values mean a line does not
    // drift unless told to.
    EXPECT_DOUBLE_EQ(lines[0].X, 0);
    EXPECT_DOUBLE_EQ(lines[1].X, 2);
    EXPECT_GE(lines[2].Life, 10) << "the new line comes last, with a fresh life";
    EXPECT_LT(lines[2].X, 8);

    std::mt19937 g(1);
    // The survivors were down to Life 4, yet each line is expected to have at least 10 afterwards,
    // so a refill starts all lines anew instead of topping up the list.
    convert::RefillScratchLines(lines, 17, 100, g);
    EXPECT_EQ(lines.size(), 4u); // 17 div 5 + 1
    for (const convert::TOLDLine &l : lines) {
        EXPECT_GE(l.X, 0);
        EXPECT_LT(l.X, 100);
        EXPECT_GE(l.Drift, -1.0);
        EXPECT_LE(l.Drift, 0.8 + 1e-9);
        EXPECT_GE(l.Life, 10);
        EXPECT_LE(l.Life, 99);
        EXPECT_GE(l.LineWidth, 1);
        EXPECT_LE(l.LineWidth, 3);
    }
    // 0 div 5 + 1: even an amount of zero keeps one line.
    convert::RefillScratchLines(lines, 0, 100, g);
    EXPECT_EQ(lines.size(), 1u);
}

// Left and top belong to the region, right and bottom do not, and the region is cut to the 6x4
// picture. 4,2 to 40,30 becomes 4,2 to 6,4, so four pixels change; an empty remainder returns
// false and changes nothing.
TEST(ApplyEffects, RegionCases)
{
    struct Case {
        const char *what;
        bool whole;
        int l, t, r, b;
        bool changes;
        int changedLeft, changedTop, changedRight, changedBottom;
    };
    const Case cases[] = {
        {"inside", false, 1, 1, 3, 2, true, 1, 1, 3, 2},
        {"zero width", false, 2, 0, 2, 4, false, 0, 0, 0, 0},
        {"zero height", false, 0, 3, 6, 3, false, 0, 0, 0, 0},
        {"partly outside (another file's size)", false, 4, 2, 40, 30, true, 4, 2, 6, 4},
        {"wholly outside", false, 10, 10, 20, 20, false, 0, 0, 0, 0},
        {"negative edges", false, -5, -5, 1, 1, true, 0, 0, 1, 1},
        {"whole frame", true, 0, 0, 0, 0, true, 0, 0, 6, 4},
    };
    for (const Case &c : cases) {
        Bitmap24 picture = filled(6, 4, 10, 10, 10);
        convert::TEffectSettings s;
        // By the brightness curve worked out above, 10 becomes about 100 + 10 * 155 / 255 = 106,
        // so a touched pixel differs clearly from 10.
        s.Values.Brightness = 100;
        s.WholeFrame = c.whole;
        s.Left = c.l;
        s.Top = c.t;
        s.Right = c.r;
        s.Bottom = c.b;
        convert::EffectChain chain;
        std::vector<convert::TOLDLine> lines;
        EXPECT_EQ(convert::ApplyEffects(picture, s, chain, lines, nullptr), c.changes) << c.what;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                const bool inside =
                    c.changes && x >= c.changedLeft && x < c.changedRight && y >= c.changedTop && y < c.changedBottom;
                EXPECT_EQ(channel(picture, x, y, 1) != 10, inside) << c.what << " at " << x << "," << y;
            }
        }
        // With the whole-frame flag the given zeros are ignored and the picture's size is written
        // back into the settings.
        if (c.whole) {
            EXPECT_EQ(s.Right, 6);
            EXPECT_EQ(s.Bottom, 4);
        }
    }
}

TEST(ApplyEffects, SettingsAreCopiedFromTheJob)
{
    jobs::TTree job;
    job.Id = 7;
    job.Brightness = 1;
    job.Blue = 12;
    job.EffectWholeFrame = true;
    job.EffectRight = 30;
    const convert::TEffectSettings s = convert::TEffectSettings::of(job);
    EXPECT_EQ(s.Id, 7);
    EXPECT_EQ(s.Values.Brightness, 1);
    EXPECT_EQ(s.Values.Blue, 12);
    EXPECT_TRUE(s.WholeFrame);
    EXPECT_EQ(s.Right, 30);
    jobs::TTree other;
    s.Values.storeInto(other);
    EXPECT_EQ(other.Blue, 12);
}

TEST(OldFilmClip, RewindsAtTheEndOfTheClip)
{
    ASSERT_TRUE(loadLibraries());
    QTemporaryDir dir;
    const QString clip = dir.filePath("film.mkv");
    // Five pictures: each call takes two, so the third call reaches the end.
    ASSERT_TRUE(testsupport::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "5", "-c:v", "mpeg4", clip}));
    engine::TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(clip.toStdString()));
    convert::ProbeFilmClip film(&probe);
    Bitmap24 picture;
    // Twelve calls need 24 pictures from a clip of five, so the end is passed several times and
    // each call must still deliver.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(film.nextPicture(picture)) << "call " << i;
        EXPECT_EQ(picture.width(), 64);
        EXPECT_EQ(picture.height(), 48);
    }
}

TEST(OldFilmClip, DamagedOrMissingClipGivesUpInsteadOfLooping)
{
    ASSERT_TRUE(loadLibraries());
    QTemporaryDir dir;
    const QString junk = dir.filePath("oldfilm.dat");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\x5a'));
    f.close();
    engine::TAVProbe probe;
    // The result is not checked: whether the junk is refused here or only when a picture is asked
    // for, nextPicture has to give false.
    probe.LoadFile(junk.toStdString());
    convert::ProbeFilmClip film(&probe);
    Bitmap24 picture;
    EXPECT_FALSE(film.nextPicture(picture));

    engine::TAVProbe empty; // no file at all
    convert::ProbeFilmClip none(&empty);
    EXPECT_FALSE(none.nextPicture(picture));
    convert::ProbeFilmClip nothing(nullptr);
    EXPECT_FALSE(nothing.nextPicture(picture));

    // The region keeps its scratches and is not blended.
    Bitmap24 region = filled(8, 8, 200, 200, 200);
    std::vector<convert::TOLDLine> lines;
    convert::EffectChain chain;
    chain.oldFilmStep(region, lines, &film);
    EXPECT_EQ(channel(region, 4, 4, 0), 200);
}

TEST(ScratchLines, BreakUpRestoresAboutOneByteInFourOfTheLine)
{
    // Picked at least once among w x h draws of 3 w h bytes: 1 - (1 - 1/(3wh))^(wh), about 0.283.
    Bitmap24 region = filled(200, 400, 255, 255, 255);
    std::vector<convert::TOLDLine> lines(1);
    lines[0].X = 50;
    lines[0].Life = 50;
    convert::EffectChain chain;
    chain.oldFilmStep(region, lines, nullptr);
    int restored = 0;
    for (int y = 0; y < 400; ++y) {
        for (int c = 0; c < 3; ++c) {
            // Bytes are counted singly, since the break-up restores single channels rather than
            // whole pixels.
            restored += channel(region, 50, y, c) == 255 ? 1 : 0;
        }
        EXPECT_EQ(channel(region, 49, y, 0), 255);
        EXPECT_EQ(channel(region, 51, y, 2), 255);
    }
    // With 80000 draws over 240000 bytes the share is close to 1 - exp(-1/3) = 0.2835. The line's
    // column has 400 rows of 3 bytes, so 1200 samples; their chance spread is about 0.013, and the
    // tolerance of 0.05 is nearly four times that.
    EXPECT_NEAR(restored / 1200.0, 0.2835, 0.05);
}
