// Pictures between FFmpeg and the engine's bitmaps, at the shapes people have:
// the memory FFmpeg writes into, every road a picture takes (conversion hook,
// progress preview, player display, snapshot, the editors' first picture) over
// sizes that hit the corners of the scaler's vector code, and the colours of
// the hook's round trip. Run by tools/sanitize.sh as well, where a picture
// buffer that is too small faults at once.
#include "convertsupport.h"
#include "engine/avlib.h"
#include "engine/ffptr.h"
#include "engine/player.h"
#include "engine/probe.h"
#include "engine/snapshot.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using engine::Bitmap24;
using namespace std::chrono_literals;

bool loadLibraries()
{
    std::string error;
    const bool ok = engine::loadLibraries((testsupport::distDir() + "/LibAV").toStdString(), error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// The first picture of a file as raw planes in pixelFormat (empty on failure).
QByteArray rawPicture(const QString &file, const QString &pixelFormat, const QString &scratch)
{
    const QString raw = scratch + "/picture.raw";
    QFile::remove(raw);
    if (!testsupport::ffmpeg({"-i", file, "-frames:v", "1", "-pix_fmt", pixelFormat, "-f", "rawvideo", raw})) {
        return {};
    }
    QFile f(raw);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Paints the rectangle white in every hooked picture.
void paintWhite(Bitmap24 &picture, int left, int top, int right, int bottom)
{
    for (int y = top; y < bottom; ++y) {
        std::memset(picture.scanLine(y) + 3 * left, 255, static_cast<size_t>(right - left) * 3);
    }
}

TEST(BitmapLayout, HoldsWhatFFmpegAllocatesForTheSamePicture)
{
    ASSERT_TRUE(loadLibraries());
    const int widths[] = {1, 2, 5, 8, 321, 328, 360, 424, 856, 1080, 1920, 3840};
    const int heights[] = {1, 2, 241, 640, 2160};
    for (const int w : widths) {
        for (const int h : heights) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            const Bitmap24 bitmap(w, h);
            engine::FramePtr frame = engine::makeFrame();
            frame->width = w;
            frame->height = h;
            frame->format = AV_PIX_FMT_BGR24;
            ASSERT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
            // Rows hold whole 64-pixel vector blocks, as wide as FFmpeg's own
            // rows at least, and the buffer runs on at least as far.
            EXPECT_EQ(bitmap.stride() % 64, 0);
            EXPECT_GE(bitmap.stride(), frame->linesize[0]);
            EXPECT_GE(bitmap.stride(), 3 * ((w + 63) / 64 * 64));
            EXPECT_GE(bitmap.byteSize(), frame->buf[0]->size);
            EXPECT_GE(bitmap.byteSize(), static_cast<size_t>(ff::av_image_get_buffer_size(AV_PIX_FMT_BGR24, w, h, 64)));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bitmap.bits()) % 64, 0u);
            // Copies keep the layout.
            const Bitmap24 copy = bitmap;
            EXPECT_EQ(copy.stride(), bitmap.stride());
            EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.bits()) % 64, 0u);
        }
    }
    EXPECT_TRUE(Bitmap24(0, 5).isEmpty());
    EXPECT_EQ(Bitmap24(7, 0).byteSize(), 0u);
}

class PlayerDisplay final : public engine::IPlayerDisplay
{
  public:
    PlayerDisplay(int w, int h) : m_width(w), m_height(h) {}
    int displayWidth() const override { return m_width; }
    int displayHeight() const override { return m_height; }
    void showPicture(const Bitmap24 &picture) override
    {
        // Runs in the player's video thread.
        std::lock_guard lock(mutex);
        ++shown;
        if (picture.width() != m_width || picture.height() != m_height) {
            ++wrongSize;
        }
    }
    std::mutex mutex;
    int shown = 0;     // guarded by mutex
    int wrongSize = 0; // guarded by mutex

  private:
    int m_width;
    int m_height;
};

struct Shape {
    const char *name;
    int width, height; // as stored
    double seconds;
    bool rotated; // stored turned by 90 degrees: shown height x width
};

class PictureShapeTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(convertsupport::loadEngine(m_vcl));
    }

    // A test picture of the shape at 25 fps: H.264 in MP4, or FFV1 in Matroska
    // for the odd sizes H.264 cannot store.
    QString source(const Shape &s)
    {
        const bool odd = s.width % 2 != 0 || s.height % 2 != 0;
        const QString plain = m_dir.filePath(QStringLiteral("%1.%2").arg(s.name, odd ? "mkv" : "mp4"));
        const QString size = QStringLiteral("%1x%2").arg(s.width).arg(s.height);
        EXPECT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i",
                                         QStringLiteral("testsrc=s=%1:r=25:d=%2").arg(size).arg(s.seconds), "-pix_fmt",
                                         "yuv420p", "-c:v", odd ? "ffv1" : "libx264", plain}));
        EXPECT_EQ(testsupport::ffprobe(plain, "stream=width", "v:0").toInt(), s.width);
        EXPECT_EQ(testsupport::ffprobe(plain, "stream=height", "v:0").toInt(), s.height);
        if (!s.rotated) {
            return plain;
        }
        const QString turned = m_dir.filePath(QStringLiteral("%1-rotated.mp4").arg(s.name));
        EXPECT_TRUE(testsupport::ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
        EXPECT_EQ(testsupport::ffprobe(turned, "stream_side_data=rotation", "v:0").toInt() % 180, 90);
        return turned;
    }

    QTemporaryDir m_dir;
    engine::TFFmpegVCL m_vcl;
};

TEST_F(PictureShapeTest, EveryRoadOfAPictureAtEveryShape)
{
    const Shape shapes[] = {
        {"2x2", 2, 2, 0.4, false},
        {"321x241", 321, 241, 0.4, false},
        {"328x184", 328, 184, 0.4, false},
        {"360x640", 360, 640, 0.4, false},
        {"1080x1920", 1080, 1920, 0.2, false},
        {"1920x1080", 1920, 1080, 0.2, false},
        {"3840x2160", 3840, 2160, 0.12, false},
        {"640x360-rotated", 640, 360, 0.4, true},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.name);
        const QString file = source(s);
        const int w = s.rotated ? s.height : s.width; // as shown
        const int h = s.rotated ? s.width : s.height;
        const int frames = static_cast<int>(s.seconds * 25 + 0.5);
        const int regionRight = std::max(1, w / 4);
        const int regionBottom = std::max(1, h / 4);

        // The conversion: the hook paints a corner white (so the picture also
        // goes back into the frame) and the preview sees what is encoded.
        std::atomic<int> hooked{0};
        std::atomic<int> hookWrongSize{0};
        m_vcl.OnCustomHook = [&](engine::TFFmpegVCL *, engine::PHookInfo info) {
            // Runs in the conversion thread.
            ++hooked;
            if (info->Bitmap->width() != w || info->Bitmap->height() != h) {
                ++hookWrongSize;
                return;
            }
            paintWhite(*info->Bitmap, 0, 0, regionRight, regionBottom);
        };
        std::vector<std::pair<int, int>> previews; // the pictures as encoded
        m_vcl.SetPreviewBitmap(true);
        m_vcl.OnPreviewBitmap = [&](engine::TFFmpegVCL *, const engine::TPreviewInfo &info) {
            previews.emplace_back(info.Bitmap->width(), info.Bitmap->height());
        };
        engine::TOutputOptions options;
        engine::InitOutputOptions(options);
        options.Hook = true;
        options.AudioDisable = true;
        options.VideoCodec = "ffv1";
        const QString out = m_dir.filePath(QStringLiteral("%1-out.mkv").arg(s.name));
        std::string error;
        ASSERT_TRUE(convertsupport::addTask(m_vcl, {file}, out, options, &error)) << error;
        const auto record = convertsupport::runTasks(m_vcl);
        m_vcl.OnCustomHook = nullptr;
        m_vcl.OnPreviewBitmap = nullptr;
        m_vcl.ClearTasks();
        ASSERT_NE(record.task(0), nullptr);
        EXPECT_TRUE(record.task(0)->Finished) << record.task(0)->ExceptionMsg;
        EXPECT_EQ(hooked.load(), frames);
        EXPECT_EQ(hookWrongSize.load(), 0);
        const int outW = testsupport::ffprobe(out, "stream=width", "v:0").toInt();
        const int outH = testsupport::ffprobe(out, "stream=height", "v:0").toInt();
        EXPECT_EQ(outW, w);
        EXPECT_EQ(outH, h);
        EXPECT_EQ(convertsupport::frameCount(out), frames);
        ASSERT_FALSE(previews.empty());
        for (const auto &size : previews) {
            EXPECT_EQ(size, std::make_pair(outW, outH));
        }
        const QByteArray luma = rawPicture(out, "gray", m_dir.path());
        ASSERT_EQ(luma.size(), outW * outH);
        EXPECT_GE(static_cast<unsigned char>(luma[0]), 250) << "the hook's white corner";

        // The player's display, the picture area as large as the picture.
        {
            engine::TFFPlayer player;
            PlayerDisplay display(w, h);
            player.SetEventWaker([] {});
            ASSERT_TRUE(player.Open(file.toStdString(), &display, false)) << player.LastErrMsg();
            bool ended = false;
            player.OnState = [&](engine::TFFPlayer *, engine::TPlayState state) {
                ended = ended || state == engine::TPlayState::psEnd;
            };
            const auto limit = std::chrono::steady_clock::now() + 60s;
            while (!ended && std::chrono::steady_clock::now() < limit) {
                player.DeliverPendingEvents();
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_TRUE(ended) << "played to its end";
            const Bitmap24 shown = player.CurrentFrame();
            ASSERT_EQ(shown.width(), w);
            ASSERT_EQ(shown.height(), h);
            {
                std::lock_guard lock(display.mutex);
                EXPECT_GE(display.shown, 1);
                EXPECT_EQ(display.wrongSize, 0);
            }
            // Snapshots of the picture shown, through the image encoders.
            for (const char *extension : {"png", "jpg", "gif"}) {
                const QString shot = m_dir.filePath(QStringLiteral("%1.%2").arg(s.name, extension));
                ASSERT_TRUE(engine::WritePicture(shown, shot.toStdString(), error)) << error;
                EXPECT_EQ(testsupport::ffprobe(shot, "stream=width", "v:0").toInt(), w) << extension;
                EXPECT_EQ(testsupport::ffprobe(shot, "stream=height", "v:0").toInt(), h) << extension;
            }
            player.Close(true);
        }

        // The editors' first picture, then every further one as the playing preview reads them.
        engine::TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(file.toStdString())) << probe.LastErrMsg();
        int read = 0;
        while (probe.Decode()) {
            Bitmap24 picture;
            ASSERT_TRUE(probe.CopyToBitmap(picture)) << probe.LastErrMsg();
            EXPECT_EQ(picture.width(), w);
            EXPECT_EQ(picture.height(), h);
            ++read;
        }
        EXPECT_EQ(read, frames);
    }
}

// Flat colours in YUV, through a conversion whose hook changes one part of the
// picture: the rest comes back within one step on every plane.
struct FlatCase {
    const char *name;
    int width, height;
    const char *pixelFormat; // of the source and of the output
    QStringList tags;        // ffmpeg output options that label the source's colours
    int y, u, v;
};

class HookColourTest : public PictureShapeTest
{
  protected:
    QString flatSource(const FlatCase &c)
    {
        const QString file = m_dir.filePath(QStringLiteral("%1.mkv").arg(c.name));
        QStringList args{"-f", "lavfi", "-i",
                         QStringLiteral("color=black:s=%1x%2:r=25:d=0.2,format=%3,geq=lum=%4:cb=%5:cr=%6")
                             .arg(c.width)
                             .arg(c.height)
                             .arg(c.pixelFormat)
                             .arg(c.y)
                             .arg(c.u)
                             .arg(c.v)};
        args << c.tags << QStringList{"-c:v", "ffv1", file};
        EXPECT_TRUE(testsupport::ffmpeg(args));
        return file;
    }

    // Converts losslessly with a hook that (when paint) paints the region;
    // returns the output's first picture as raw planes of the source's format.
    QByteArray convert(const QString &file, const FlatCase &c, const QRect &region, bool paint)
    {
        m_vcl.OnCustomHook = [&](engine::TFFmpegVCL *, engine::PHookInfo info) {
            // Runs in the conversion thread.
            if (paint) {
                for (int y = region.top(); y <= region.bottom(); ++y) {
                    uint8_t *row = info->Bitmap->scanLine(y);
                    for (int x = region.left(); x <= region.right(); ++x) {
                        row[3 * x] = 40;       // blue
                        row[3 * x + 1] = 200;  // green
                        row[3 * x + 2] = 90;   // red
                    }
                }
            }
        };
        engine::TOutputOptions options;
        engine::InitOutputOptions(options);
        options.Hook = true;
        options.AudioDisable = true;
        options.VideoCodec = "ffv1";
        const QString out = m_dir.filePath(QStringLiteral("%1-%2.mkv").arg(c.name, paint ? "painted" : "plain"));
        std::string error;
        EXPECT_TRUE(convertsupport::addTask(m_vcl, {file}, out, options, &error)) << error;
        const auto record = convertsupport::runTasks(m_vcl);
        m_vcl.OnCustomHook = nullptr;
        m_vcl.ClearTasks();
        EXPECT_TRUE(record.task(0) && record.task(0)->Finished);
        EXPECT_EQ(testsupport::ffprobe(out, "stream=pix_fmt", "v:0"), QString::fromLatin1(c.pixelFormat));
        return rawPicture(out, QString::fromLatin1(c.pixelFormat), m_dir.path());
    }
};

TEST_F(HookColourTest, PartsNoEffectTouchesComeBackWithinOneOnEveryPlane)
{
    const FlatCase cases[] = {
        {"sd", 320, 240, "yuv420p", {}, 126, 128, 128},
        {"hd", 1280, 720, "yuv420p", {}, 126, 128, 128},
        {"hd-bt709", 1280, 720, "yuv420p", {"-colorspace", "bt709"}, 126, 128, 128},
        {"portrait", 360, 640, "yuv420p", {}, 126, 128, 128},
        {"full-range", 320, 240, "yuv420p", {"-color_range", "pc"}, 126, 128, 128},
        // RGB 200/100/50 in BT.601 and in BT.709.
        {"coloured", 320, 240, "yuv420p", {}, 123, 91, 176},
        {"coloured-hd", 1280, 720, "yuv420p", {}, 117, 96, 174},
        {"4:4:4", 320, 240, "yuv444p", {}, 126, 128, 128},
    };
    for (const FlatCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = flatSource(c);
        // The effect region: a quarter of the picture, away from the edges.
        const QRect region(c.width / 4, c.height / 4, c.width / 4, c.height / 4);
        const QByteArray painted = convert(file, c, region, true);
        const QByteArray plain = convert(file, c, region, false);
        const bool subsampled = QString::fromLatin1(c.pixelFormat) == "yuv420p";
        const int cw = subsampled ? (c.width + 1) / 2 : c.width;
        const int ch = subsampled ? (c.height + 1) / 2 : c.height;
        ASSERT_EQ(painted.size(), c.width * c.height + 2 * cw * ch);
        ASSERT_EQ(plain.size(), painted.size());
        struct Plane {
            const char *name;
            int offset, width, height, scale, value;
        };
        const Plane planes[] = {{"Y", 0, c.width, c.height, 1, c.y},
                                {"U", c.width * c.height, cw, ch, subsampled ? 2 : 1, c.u},
                                {"V", c.width * c.height + cw * ch, cw, ch, subsampled ? 2 : 1, c.v}};
        // The scaler's filters reach a few pixels past the region's border.
        const QRect touched = region.adjusted(-8, -8, 8, 8);
        for (const Plane &p : planes) {
            int worst = 0;
            int worstPlain = 0;
            int changedInside = 0;
            double drift = 0; // summed differences outside
            int outside = 0;
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const int at = p.offset + y * p.width + x;
                    const int value = static_cast<unsigned char>(painted[at]);
                    if (touched.contains(x * p.scale, y * p.scale)) {
                        changedInside += std::abs(value - p.value) > 8 ? 1 : 0;
                        continue;
                    }
                    worst = std::max(worst, std::abs(value - p.value));
                    drift += value - p.value;
                    ++outside;
                    worstPlain = std::max(worstPlain, std::abs(static_cast<unsigned char>(plain[at]) - p.value));
                }
            }
            EXPECT_LE(worst, 1) << p.name << " outside the region";
            // A step of rounding here and there, never the whole picture moved by one.
            EXPECT_LT(std::abs(drift / std::max(outside, 1)), 0.25) << p.name << " drifts outside the region";
            EXPECT_EQ(worstPlain, 0) << p.name << " without a change the frame is left alone";
            EXPECT_GT(changedInside, 0) << p.name << " the region itself changed";
        }
    }
}

// An RGB colour made into YUV with the matrix the source carries (or, untagged,
// the one its size implies): the hook sees that colour, and so do the editors
// through the probe.
TEST_F(HookColourTest, HookAndEditorsSeeTheSourcesColours)
{
    struct Case {
        const char *name;
        int width, height;
        const char *matrix; // ffmpeg's name, used to make the source
        QStringList tags;
    };
    const Case cases[] = {
        {"sd-untagged", 320, 240, "bt601", {}},
        {"hd-untagged", 1280, 720, "bt709", {}},
        {"hd-tagged", 1280, 720, "bt709", {"-colorspace", "bt709"}},
        {"sd-tagged-bt709", 320, 240, "bt709", {"-colorspace", "bt709"}},
        {"hd-tagged-bt601", 1280, 720, "bt601", {"-colorspace", "smpte170m"}},
        {"portrait-hd", 720, 1280, "bt709", {}},
    };
    const int red = 0xE0, green = 0x80, blue = 0x30;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = m_dir.filePath(QStringLiteral("%1.mkv").arg(c.name));
        QStringList args{"-f", "lavfi", "-i",
                         QStringLiteral("color=c=0x%1%2%3:s=%4x%5:r=25:d=0.12")
                             .arg(red, 2, 16, QChar('0'))
                             .arg(green, 2, 16, QChar('0'))
                             .arg(blue, 2, 16, QChar('0'))
                             .arg(c.width)
                             .arg(c.height),
                         "-vf", QStringLiteral("scale=out_color_matrix=%1:out_range=tv,format=yuv444p").arg(c.matrix)};
        args << c.tags << QStringList{"-c:v", "ffv1", file};
        ASSERT_TRUE(testsupport::ffmpeg(args));
        std::mutex mutex;
        int seen[3] = {-1, -1, -1}; // guarded by mutex
        m_vcl.OnCustomHook = [&](engine::TFFmpegVCL *, engine::PHookInfo info) {
            // Runs in the conversion thread.
            const uint8_t *px = info->Bitmap->scanLine(info->Bitmap->height() / 2) + 3 * (info->Bitmap->width() / 2);
            std::lock_guard lock(mutex);
            seen[0] = px[0];
            seen[1] = px[1];
            seen[2] = px[2];
        };
        engine::TOutputOptions options;
        engine::InitOutputOptions(options);
        options.Hook = true;
        options.AudioDisable = true;
        options.VideoCodec = "ffv1";
        ASSERT_TRUE(convertsupport::addTask(m_vcl, {file}, m_dir.filePath(QStringLiteral("%1-out.mkv").arg(c.name)),
                                            options));
        convertsupport::runTasks(m_vcl);
        m_vcl.OnCustomHook = nullptr;
        m_vcl.ClearTasks();
        std::lock_guard lock(mutex);
        EXPECT_NEAR(seen[0], blue, 2);
        EXPECT_NEAR(seen[1], green, 2);
        EXPECT_NEAR(seen[2], red, 2);

        engine::TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(file.toStdString()));
        ASSERT_TRUE(probe.Decode());
        Bitmap24 picture;
        ASSERT_TRUE(probe.CopyToBitmap(picture));
        const uint8_t *px = picture.scanLine(picture.height() / 2) + 3 * (picture.width() / 2);
        EXPECT_NEAR(px[0], seen[0], 1);
        EXPECT_NEAR(px[1], seen[1], 1);
        EXPECT_NEAR(px[2], seen[2], 1);
    }
}

} // namespace
