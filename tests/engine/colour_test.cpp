// Pictures made SDR BT.709: the filter chain chosen for each kind of source,
// and the numbers an output holds for a known colour.
#include "convertsupport.h"
#include "engine/colour.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <array>
#include <gtest/gtest.h>

using namespace engine;

namespace {

// Checks the conversion of pictures to SDR BT.709 from two sides. One test compares the filter
// chain text chosen for each kind of source without converting anything; the fixture's tests pass
// tasks to the engine. There a source of known colour is converted, the centre pixel of the result
// is read back through the ffmpeg program, and its Y, U and V are held against values worked out
// from the colour matrices. Outputs go to a temporary folder that vanishes with the fixture.
class ColourTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(convertsupport::loadEngine(vcl));
        ASSERT_TRUE(dir.isValid());
    }

    // The Y, U and V of the picture's centre in the first frame (8-bit 4:2:0 as stored).
    std::array<int, 3> centreYuv(const QString &file)
    {
        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
        p.waitForFinished(60000);
        const QByteArray raw = p.readAllStandardOutput();
        // The size is fixed, so this fits only 320x240 pictures: one 4:2:0 frame is 320 * 240 * 3
        // / 2 = 115200 bytes.
        const int w = 320;
        const int h = 240;
        // No or too little output gives -1 for all three, which fails the caller's comparison
        // instead of reading past the end.
        if (raw.size() < w * h * 3 / 2) {
            return {-1, -1, -1};
        }
        const auto at = [&](int offset) { return static_cast<unsigned char>(raw[offset]); };
        // The planes follow each other. Y is at 120 * 320 + 160 = 38560; U starts at 76800 and has
        // half the width and height, so its centre is 76800 + 60 * 160 + 80 = 86480; V starts
        // 19200 bytes after U, which gives 105680.
        return {at(h / 2 * w + w / 2), at(w * h + h / 4 * (w / 2) + w / 4),
                at(w * h + w * h / 4 + h / 4 * (w / 2) + w / 4)};
    }

    QString convert(const QString &source, const std::string &lines)
    {
        // The counter gives each conversion in a test its own file, so an earlier result stays
        // readable beside a later one.
        const QString out = dir.filePath(QStringLiteral("out%1.mp4").arg(++count));
        TOutputOptions o = convertsupport::fastOptions();
        o.VideoCodec = "libx264";
        o.AudioDisable = true;
        // With qp=0 libx264 codes 8-bit video without loss, so a changed number comes from the
        // colour conversion and not from the encoder.
        o.ExtOptions = lines + "\nqp=0";
        std::string error;
        EXPECT_TRUE(convertsupport::addTask(vcl, {source}, out, o, &error)) << error;
        const convertsupport::RunRecord run = convertsupport::runTasks(vcl);
        // These are expectations, not asserts: the path comes back even after a failure, and the
        // caller's own checks run on it.
        EXPECT_TRUE(run.task(0) && run.task(0)->Finished && !run.task(0)->Exception);
        vcl.ClearTasks();
        return out;
    }

    TFFmpegVCL vcl;
    QTemporaryDir dir;
    int count = 0;
};

} // namespace

TEST(ColourChain, EachKindOfSourceGetsItsSteps)
{
    struct Case {
        const char *what;
        PictureColour colour;
        // Empty means that the picture needs no filter at all.
        std::string chain;
    };
    // Plain ints let the table mix FFmpeg's constants with raw numbers. In the untagged rows 2 is
    // FFmpeg's "unspecified" for primaries, transfer and matrix, and 0 is the same for the range.
    const auto colour = [](int primaries, int transfer, int matrix, int range, int format, int height) {
        PictureColour c;
        c.primaries = primaries;
        c.transfer = transfer;
        c.matrix = matrix;
        c.range = range;
        c.pixelFormat = format;
        c.height = height;
        return c;
    };
    // Only the PQ and HLG rows are tone mapped; BT.2020 SDR goes through linear light for its
    // primaries but skips that step. Missing tags are filled in: the HLG row gets the BT.2020
    // matrix and tv range, an untagged 480-line picture counts as BT.601, and an untagged 720-line
    // one needs nothing. The YUVJ format implies full range even with no range tag. Ten bits alone
    // are no reason for a filter.
    const Case cases[] = {
        {"HDR10", colour(AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG,
                         AV_PIX_FMT_YUV420P10LE, 2160),
         "zscale=tin=smpte2084:pin=2020:min=2020_ncl:rin=tv:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
         "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p"},
        {"HLG, matrix untagged", colour(AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_UNSPECIFIED,
                                        AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P10LE, 1080),
         "zscale=tin=arib-std-b67:pin=2020:min=2020_ncl:rin=tv:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
         "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p"},
        {"BT.2020 SDR", colour(AVCOL_PRI_BT2020, AVCOL_TRC_BT2020_10, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG,
                               AV_PIX_FMT_YUV420P10LE, 1080),
         "zscale=tin=2020_10:pin=2020:min=2020_ncl:rin=tv:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
         "zscale=t=bt709:m=bt709:r=tv,format=yuv420p"},
        {"BT.709 10-bit", colour(AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG,
                                 AV_PIX_FMT_YUV420P10LE, 1080),
         ""},
        {"untagged HD", colour(2, 2, 2, 0, AV_PIX_FMT_YUV420P, 720), ""},
        {"untagged SD", colour(2, 2, 2, 0, AV_PIX_FMT_YUV420P, 480),
         "scale=in_color_matrix=bt601:out_color_matrix=bt709:in_range=tv:out_range=tv"
         ":flags=bicubic+accurate_rnd+full_chroma_int"},
        {"full-range HD", colour(AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG,
                                 AV_PIX_FMT_YUV420P, 1080),
         "scale=in_color_matrix=bt709:out_color_matrix=bt709:in_range=pc:out_range=tv"
         ":flags=bicubic+accurate_rnd+full_chroma_int"},
        {"JPEG-style SD", colour(2, 2, AVCOL_SPC_BT470BG, 0, AV_PIX_FMT_YUVJ420P, 480),
         "scale=in_color_matrix=bt601:out_color_matrix=bt709:in_range=pc:out_range=tv"
         ":flags=bicubic+accurate_rnd+full_chroma_int"},
        {"RGB", colour(2, 2, AVCOL_SPC_RGB, 0, AV_PIX_FMT_RGB24, 480),
         "scale=out_color_matrix=bt709:out_range=tv"
         ":flags=bicubic+accurate_rnd+full_chroma_int"},
    };
    TFFmpegVCL engine;
    ASSERT_TRUE(convertsupport::loadEngine(engine));
    for (const Case &c : cases) {
        // The whole text is compared, so a changed order of steps or a changed flag fails as well.
        EXPECT_EQ(sdrBt709Filters(c.colour), c.chain) << c.what;
    }
}

TEST_F(ColourTest, UntaggedStandardDefinitionIsConvertedToBt709)
{
    // Pure red coded with the BT.601 matrix and no tags, as SD cameras and DVDs leave it.
    const QString source = dir.filePath("red.mkv");
    // FFV1 is lossless, so the source holds exactly the numbers that the scale filter produced.
    ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x240:d=0.5", "-vf",
                                     "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p", "-c:v", "ffv1",
                                     source}));
    const auto in = centreYuv(source);
    // Red in BT.601 at tv range: Y = 16 + 219 * 0.299, about 81, U about 90 and V = 128 + 112 =
    // 240. Checking the source first keeps a bad fixture from looking like a bad conversion.
    EXPECT_NEAR(in[0], 81, 2);
    EXPECT_NEAR(in[1], 90, 2);
    EXPECT_NEAR(in[2], 240, 2);

    const QString plain = convert(source, "pix_fmt=yuv420p");
    const auto kept = centreYuv(plain);
    EXPECT_NEAR(kept[0], 81, 2) << "without the option the numbers stay";
    EXPECT_NE(testsupport::ffprobe(plain, "stream=color_primaries", "v:0"), "bt709");

    const QString sdr = convert(source, "pix_fmt=yuv420p\ntonemap=bt709");
    const auto red = centreYuv(sdr);
    // The same red in BT.709: Y = 16 + 219 * 0.2126, about 63, and U about 102. V stays at 240,
    // its limit for pure red under either matrix, so Y and U are what show the conversion.
    EXPECT_NEAR(red[0], 63, 2);
    EXPECT_NEAR(red[1], 102, 2);
    EXPECT_NEAR(red[2], 240, 2);
    // The numbers alone are not enough: a player picks its matrix by the tags, so all four have to
    // match the new values.
    EXPECT_EQ(testsupport::ffprobe(sdr, "stream=color_primaries", "v:0"), "bt709");
    EXPECT_EQ(testsupport::ffprobe(sdr, "stream=color_transfer", "v:0"), "bt709");
    EXPECT_EQ(testsupport::ffprobe(sdr, "stream=color_space", "v:0"), "bt709");
    EXPECT_EQ(testsupport::ffprobe(sdr, "stream=color_range", "v:0"), "tv");
}

TEST_F(ColourTest, TheOptionTakesBt709OrNone)
{
    const QString source = convertsupport::Fixtures::instance().silentClip();
    TOutputOptions o = convertsupport::fastOptions();
    o.ExtOptions = "tonemap=hdr";
    std::string error;
    // The bad value is refused while the task is being set up, before anything runs.
    EXPECT_FALSE(convertsupport::addTask(vcl, {source}, dir.filePath("x.mp4"), o, &error));
    EXPECT_EQ(error, "Invalid value 'hdr' for option 'tonemap': bt709 or none expected");
    // Each attempt starts from an empty task list.
    vcl.ClearTasks();
    o.ExtOptions = "tonemap=none";
    EXPECT_TRUE(convertsupport::addTask(vcl, {source}, dir.filePath("y.mp4"), o, &error)) << error;
    vcl.ClearTasks();
}
