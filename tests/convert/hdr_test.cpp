// Ten-bit and HDR sources through an H.264 device profile: 8-bit 4:2:0 tagged
// BT.709 comes out, and an HDR picture is tone-mapped as the ffmpeg tool's
// zscale and tonemap chain maps it.
#include "../testsupport.h"
#include "convert/devicecheck.h"
#include "deviceconvert.h"
#include "engine/probe.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The ffmpeg tool's usual chain from HDR to SDR BT.709.
const QString ToolChain = "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                          "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

struct Source {
    const char *name;
    const char *transfer; // zscale's name, and the tag written
    const char *primaries;
    const char *matrix;
    const char *tagTransfer;
    const char *tagPrimaries;
    const char *tagMatrix;
    bool hdr;
};

class TenBitSources : public ::testing::TestWithParam<Source>
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        formats = devicetest::shippedProfiles();
        for (int i = 0; i < formats.size(); ++i) {
            if (formats[i].Name == "iPad HD H.264 Video (1280x720)") {
                profile = i;
            }
        }
        ASSERT_GE(profile, 0);
    }

    // One second of the test pattern at 29.97 fps, 10-bit HEVC with the
    // source's transfer and colours in its tags and in its numbers.
    QString makeSource(const Source &s)
    {
        const QString path = dir.filePath(QString(s.name) + ".mp4");
        const QString convert =
            QStringLiteral("zscale=tin=709:pin=709:min=709:rin=tv:t=%1:p=%2:m=%3:r=tv:npl=400,format=yuv420p10le")
                .arg(s.transfer, s.primaries, s.matrix);
        EXPECT_TRUE(testsupport::ffmpeg(
            {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30000/1001:duration=1", "-f", "lavfi", "-i",
             "sine=sample_rate=48000:duration=1", "-vf", convert, "-c:v", "libx265", "-preset", "ultrafast",
             "-x265-params",
             QStringLiteral("log-level=error:colorprim=%1:transfer=%2:colormatrix=%3")
                 .arg(s.tagPrimaries, s.tagTransfer, s.tagMatrix),
             "-color_primaries", s.tagPrimaries, "-color_trc", s.tagTransfer, "-colorspace", s.tagMatrix, "-c:a",
             "aac", path}));
        return path;
    }

    QTemporaryDir dir;
    profiles::TFormats formats;
    int profile = -1;
};

} // namespace

TEST_P(TenBitSources, ComeOutEightBitBt709AndToneMappedAsTheTool)
{
    const Source s = GetParam();
    const QString source = makeSource(s);
    const devicetest::Probed in = devicetest::probe(source);
    ASSERT_EQ(in.video.value("pix_fmt").toString(), "yuv420p10le");
    ASSERT_EQ(in.video.value("color_transfer").toString(), s.tagTransfer);

    const devicetest::Conversion c = devicetest::convert(source, formats, profile, dir.path());
    ASSERT_TRUE(c.ok) << c.error.toStdString();
    const devicetest::Probed out = devicetest::probe(c.output);
    EXPECT_EQ(out.video.value("codec_name").toString(), "h264");
    EXPECT_EQ(out.video.value("profile").toString(), "Main");
    EXPECT_EQ(out.video.value("pix_fmt").toString(), "yuv420p");
    EXPECT_EQ(out.video.value("color_primaries").toString(), "bt709");
    EXPECT_EQ(out.video.value("color_transfer").toString(), "bt709");
    EXPECT_EQ(out.video.value("color_space").toString(), "bt709");
    EXPECT_EQ(out.video.value("width").toInt(), 1280);
    EXPECT_EQ(out.video.value("height").toInt(), 720);
    engine::TAVProbe probe;
    const convert::TDeviceVerdict verdict = convert::CheckFileForDevice(probe, c.output, "iPad");
    EXPECT_TRUE(verdict.passed()) << convert::DeviceRowText(verdict).toStdString();

    // The pictures against the ffmpeg tool's chain on the same source (for an
    // SDR source: its plain 8-bit conversion).
    const QString reference = dir.filePath("reference.yuv");
    ASSERT_TRUE(testsupport::ffmpeg({"-i", source, "-vf", s.hdr ? ToolChain : QString("format=yuv420p"), "-f",
                                     "rawvideo", "-pix_fmt", "yuv420p", reference}));
    const double psnr = devicetest::psnrAgainstRaw(c.output, reference, 1280, 720);
    EXPECT_GE(psnr, 30.0) << "PSNR against the tool's chain";
    std::printf("[ figures ] %s: PSNR %.2f dB against the ffmpeg tool's chain\n", s.name, psnr);

    if (s.hdr) {
        // What the test would see without tone mapping: the HDR numbers taken as SDR.
        const QString untouched = dir.filePath("untouched.y4m");
        ASSERT_TRUE(testsupport::ffmpeg({"-i", source, "-pix_fmt", "yuv420p", untouched}));
        const double plain = devicetest::psnrAgainstRaw(untouched, reference, 1280, 720);
        std::printf("[ figures ] %s: PSNR %.2f dB without tone mapping\n", s.name, plain);
        EXPECT_LT(plain, psnr - 3.0) << "the comparison must tell a tone-mapped picture from one that is not";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, TenBitSources,
                         ::testing::Values(Source{"HDR10", "smpte2084", "2020", "2020_ncl", "smpte2084", "bt2020",
                                                  "bt2020nc", true},
                                           Source{"HLG", "arib-std-b67", "2020", "2020_ncl", "arib-std-b67", "bt2020",
                                                  "bt2020nc", true},
                                           Source{"SDR10bit", "709", "709", "709", "bt709", "bt709", "bt709", false}),
                         [](const ::testing::TestParamInfo<Source> &info) { std::string n = info.param.name; return n; });
