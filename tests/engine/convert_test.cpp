// What the options of a task do to the output, checked on generated media
// with ffprobe and the ffmpeg tool.
#include "convertsupport.h"
#include "testsupport.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace engine;
using convertsupport::Fixtures;

namespace {

using convertsupport::fastOptions;
using convertsupport::frameCount;

// Length of the decoded sound in seconds.
double audioSeconds(const QString &file)
{
    // Everything is mixed to one channel of 16-bit samples at 44100 Hz, so a second takes 88200
    // bytes: 132300 bytes give 132300 / 2 / 44100 = 1.5. If ffmpeg writes nothing, the result is
    // 0.
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1", "-ar", "44100", "-f", "s16le", "-"});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().size() / 2.0 / 44100.0;
}

// One entry per stream, in the order ffprobe prints them. Comparing the list with {"audio"}
// therefore checks the number of streams as well as their kind.
QStringList streamTypes(const QString &file)
{
    return testsupport::ffprobe(file, QStringLiteral("stream=codec_type")).split('\n', Qt::SkipEmptyParts);
}

// GoogleTest builds a new fixture object for each TEST_F, so tests do not share a vcl or its
// tasks. Within one test the same vcl serves all cases, and each case has to leave the task list
// empty for the next.
class ConvertTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on an engine
        // that did not load.
        ASSERT_TRUE(convertsupport::loadEngine(vcl));
        vcl.SetProgressInterval(100);
    }

    // One task that must finish; the run's record.
    convertsupport::RunRecord convert(const std::vector<QString> &inputs, const QString &output,
                                      const TOutputOptions &options, const TInputOptions &in = TInputOptions())
    {
        // Cases in a loop write to the same scratch name. Without the removal, the output of the
        // case before could satisfy the checks of a run that produced nothing.
        QFile::remove(output);
        std::string error;
        // The checks in here are EXPECT and not ASSERT: GoogleTest's fatal assertions need a
        // function that returns void, and this one returns the record.
        EXPECT_TRUE(convertsupport::addTask(vcl, inputs, output, options, &error, in)) << error;
        convertsupport::RunRecord record = convertsupport::runTasks(vcl);
        // The list holds just this one task, hence index 0. The pointer can be null when the run
        // left no notice for it, so it is tested before use while the function still goes on to
        // the cleanup.
        const TTerminateInfo *notice = record.task(0);
        EXPECT_NE(notice, nullptr);
        if (notice) {
            EXPECT_TRUE(notice->Finished) << notice->ExceptionMsg;
            EXPECT_FALSE(notice->Exception) << notice->ExceptionMsg;
        }
        // Reached after a failed run too. The next call in the same test looks up task 0 again,
        // which has to be its own task and not a leftover.
        vcl.ClearTasks();
        return record;
    }

    TFFmpegVCL vcl;
    Fixtures &fx = Fixtures::instance();
};

// One row of the picture test. A crop or pad of -1 leaves that side to the other options, and an
// empty frameSize leaves the size to them as well.
struct PictureCase {
    const char *name;
    std::string frameSize;
    int cropTop, cropBottom, cropLeft, cropRight;
    int padTop, padBottom, padLeft, padRight;
    // Red sits in the lowest byte: 0x0000FF is expected to come out as 255, 0, 0.
    uint32_t padColor;
    // Added to ExtOptions as further name=value entries. The rows separate entries by the literal
    // text <CRLF> or by a real line break; both have to work.
    std::string ext;
    // The whole output picture, bars included: 180 lines with pads of 30 and 30 make a height of
    // 240.
    int width, height;
    // An area of the first picture and the colour expected there (-1: not checked).
    int x0, y0, x1, y1;
    // A negative red switches off all the colour checks of the row, not just the one for red.
    int red, green, blue;
};

TEST_F(ConvertTest, PictureSizeCropAndPads)
{
    // The source is 640x360: cropping 60 + 60 lines leaves 240, and 100 + 100 columns leave 440.
    // Checked areas stop about 4 pixels short of a bar's inner edge (26 of 30, 36 of 40), where
    // lossy coding mixes bar and picture. The 80x80 white box is drawn before the scaling to
    // 320x180 halves it, so it ends up 40x40 and is checked from 2 to 38.
    const PictureCase cases[] = {
        {"fit with black bars", "320x180", -1, -1, -1, -1, 30, 30, -1, -1, 0, "", 320, 240, 0, 0, 320, 26, 0, 0, 0},
        {"side bars in red",
         "240x180",
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         40,
         40,
         0x0000FF,
         "",
         320,
         180,
         0,
         0,
         36,
         180,
         255,
         0,
         0},
        {"bars from ExtOptions",
         "",
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         0,
         "s=320x200<CRLF>padtop=20<CRLF>padbottom=20",
         320,
         240,
         0,
         0,
         320,
         16,
         0,
         0,
         0},
        {"crop from the record", "", 60, 60, -1, -1, -1, -1, -1, -1, 0, "", 640, 240, 0, 0, 0, 0, -1, -1, -1},
        {"crop from ExtOptions",
         "",
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         0,
         "croptop=60\r\ncropbottom=60\r\ncropleft=100\r\ncropright=100",
         440,
         240,
         0,
         0,
         0,
         0,
         -1,
         -1,
         -1},
        {"filters before the scaling",
         "320x180",
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         0,
         "vfilters=drawbox=x=0:y=0:w=80:h=80:color=white:t=fill",
         320,
         180,
         2,
         2,
         38,
         38,
         255,
         255,
         255},
        {"record wins over ExtOptions",
         "320x180",
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         -1,
         0,
         "s=160x90",
         320,
         180,
         0,
         0,
         0,
         0,
         -1,
         -1,
         -1},
    };
    for (const PictureCase &c : cases) {
        SCOPED_TRACE(c.name);
        TOutputOptions o = fastOptions();
        o.FrameSize = c.frameSize;
        o.CropTop = c.cropTop;
        o.CropBottom = c.cropBottom;
        o.CropLeft = c.cropLeft;
        o.CropRight = c.cropRight;
        o.PadTop = c.padTop;
        o.PadBottom = c.padBottom;
        o.PadLeft = c.padLeft;
        o.PadRight = c.padRight;
        o.PadColor = c.padColor;
        // Appended, not assigned, so that what fastOptions() put into ExtOptions stays in force.
        if (!c.ext.empty()) {
            o.ExtOptions += "<CRLF>" + c.ext;
        }
        o.AudioDisable = true;
        // Times in the options are in microseconds; 0.4 s is plenty, as only the first picture is
        // looked at.
        o.RecordingTime = 400000;
        const QString out = fx.scratch(QStringLiteral("picture.mp4"));
        convert({fx.wide()}, out, o);
        int w = 0;
        int h = 0;
        const QByteArray rgb = convertsupport::firstFrameRgb(out, w, h);
        // Fatal, because the lines below average over these pixels. It ends the whole test, so the
        // remaining rows are not run.
        ASSERT_FALSE(rgb.isEmpty());
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // The last argument of meanValue picks the colour channel: 0 red, 1 green, 2 blue. The
        // margin of 20 allows for the lossy codec and the colour conversion. The check after them
        // takes a 40x40 square in the middle of the picture and compares its red with the mean of
        // the bar colour, which is 85 for red bars, so a frame filled with a dark bar colour would
        // fail.
        if (c.red >= 0) {
            EXPECT_NEAR(convertsupport::meanValue(rgb, w, c.x0, c.y0, c.x1, c.y1, 0), c.red, 20);
            EXPECT_NEAR(convertsupport::meanValue(rgb, w, c.x0, c.y0, c.x1, c.y1, 1), c.green, 20);
            EXPECT_NEAR(convertsupport::meanValue(rgb, w, c.x0, c.y0, c.x1, c.y1, 2), c.blue, 20);
            // The picture itself is not the bar colour.
            EXPECT_GT(std::fabs(convertsupport::meanValue(rgb, w, w / 2 - 20, h / 2 - 20, w / 2 + 20, h / 2 + 20) -
                                (c.red + c.green + c.blue) / 3.0),
                      15);
        }
    }
}

// The frame is 320 x (180 + 30 + 30) = 320x240 in both runs, so the second one can reach 16:9 only
// through the shape of the pixels. The option is given once as a decimal number and once as a
// ratio, and the rounded decimal still has to come out as exactly 4:3.
TEST_F(ConvertTest, AspectGivesTheDisplayShape)
{
    TOutputOptions o = fastOptions();
    o.FrameSize = "320x180";
    o.PadTop = 30;
    o.PadBottom = 30;
    o.Aspect = "1.33333333333333";
    o.AudioDisable = true;
    o.RecordingTime = 200000;
    const QString out = fx.scratch(QStringLiteral("aspect.mp4"));
    convert({fx.wide()}, out, o);
    EXPECT_EQ(testsupport::ffprobe(out, "stream=display_aspect_ratio", "v:0"), "4:3");
    // Only Aspect changes; the other options and the output name are used again, and convert()
    // deletes the first result before the second run.
    o.Aspect = "16:9";
    convert({fx.wide()}, out, o);
    EXPECT_EQ(testsupport::ffprobe(out, "stream=display_aspect_ratio", "v:0"), "16:9");
}

// One row of the codec test. Empty strings and -1 are passed on as they are and leave the choice
// to the engine, so such rows pin down its defaults for a container.
struct CodecCase {
    const char *name;
    const char *file;
    std::string fileFormat, videoCodec, audioCodec, videoTag, frameSize;
    int sampleRate, channels, audioBitrate;
    // Expected names as ffprobe reports them. It has one name for the whole MP4 family, which is
    // why the .mp4 and .3gp rows expect the same long string. A null video means that there must
    // be no picture stream.
    const char *formatName, *video, *audio;
    // Null skips the tag check.
    const char *tag;
    // An outRate of 0 skips the check of the rate and of the channels together.
    int outRate, outChannels;
};

TEST_F(ConvertTest, CodecsAndContainerByNameOrFormat)
{
    // The file name decides the container unless FileFormat is set: a.dat with mpegts becomes a
    // transport stream. The encoder names libfaac and libopencore_amrnb are accepted, and both
    // rows expect AAC sound in the result.
    const CodecCase cases[] = {
        {"avi defaults", "a.avi", "", "", "", "", "", -1, -1, -1, "avi", "mpeg4", "mp3", nullptr, 0, 0},
        {"matroska defaults", "a.mkv", "", "", "", "", "", -1, -1, -1, "matroska,webm", "h264", "vorbis", nullptr, 0,
         0},
        {"flash video defaults", "a.flv", "", "", "", "", "", -1, -1, -1, "flv", "flv1", "mp3", nullptr, 0, 0},
        {"format given, name ignored", "a.dat", "mpegts", "", "", "", "", -1, -1, -1, "mpegts", "mpeg2video", "mp2",
         nullptr, 0, 0},
        {"codec names, old AAC name", "a.mp4", "", "mpeg4", "libfaac", "", "", -1, -1, -1, "mov,mp4,m4a,3gp,3g2,mj2",
         "mpeg4", "aac", nullptr, 0, 0},
        {"DivX tag", "a.avi", "", "mpeg4", "libmp3lame", "DIVX", "", -1, -1, -1, "avi", "mpeg4", "mp3", "DIVX", 0, 0},
        {"3GP speech sound", "a.3gp", "", "h263", "libopencore_amrnb", "", "176x144", 8000, 1, 12200,
         "mov,mp4,m4a,3gp,3g2,mj2", "h263", "aac", nullptr, 8000, 1},
        {"windows media", "a.wmv", "", "wmv2", "wmav2", "", "", -1, -1, -1, "asf", "wmv2", "wmav2", nullptr, 0, 0},
        {"sound only container", "a.mp3", "", "", "", "", "", -1, -1, -1, "mp3", nullptr, "mp3", nullptr, 0, 0},
        {"real media", "a.rm", "", "rv10", "", "", "", -1, -1, -1, "rm", "rv10", "ac3", nullptr, 0, 0},
    };
    for (const CodecCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from InitOutputOptions and not from fastOptions(), so that nothing but the row
        // itself influences which codecs are picked.
        TOutputOptions o;
        InitOutputOptions(o);
        o.FileFormat = c.fileFormat;
        o.VideoCodec = c.videoCodec;
        o.AudioCodec = c.audioCodec;
        o.VideoTag = c.videoTag;
        o.FrameSize = c.frameSize;
        o.AudioSampleRate = c.sampleRate;
        o.AudioChannels = c.channels;
        o.AudioBitrate = c.audioBitrate;
        o.RecordingTime = 400000;
        const QString out = fx.scratch(QString::fromLatin1(c.file));
        convert({fx.clip(1.0)}, out, o);
        // (a transport stream lists its streams once more under its program)
        auto first = [](const QString &text) { return text.section('\n', 0, 0); };
        EXPECT_EQ(testsupport::ffprobe(out, "format=format_name"), c.formatName);
        // For a file without pictures ffprobe prints nothing for v:0, so a null expectation is
        // turned into an empty string before the comparison.
        EXPECT_EQ(first(testsupport::ffprobe(out, "stream=codec_name", "v:0")), c.video ? c.video : "");
        EXPECT_EQ(first(testsupport::ffprobe(out, "stream=codec_name", "a:0")), c.audio);
        if (c.tag) {
            EXPECT_EQ(testsupport::ffprobe(out, "stream=codec_tag_string", "v:0"), c.tag);
        }
        if (c.outRate) {
            EXPECT_EQ(testsupport::ffprobe(out, "stream=sample_rate", "a:0").toInt(), c.outRate);
            EXPECT_EQ(testsupport::ffprobe(out, "stream=channels", "a:0").toInt(), c.outChannels);
        }
    }
}

// One row of the refusal test: set spoils freshly initialised options, and message is a part of
// the error text that must come back.
struct RefusalCase {
    const char *name;
    std::function<void(TOutputOptions &)> set;
    const char *message;
};

// A refused output must leave neither a file nor a task behind. Since the task count is back at 0
// after each row, the rows do not affect one another.
TEST_F(ConvertTest, SetOutputFileRefusesBadOptionsWithoutCreatingTheFile)
{
    // Two rows expect "Incorrect frame size": "wide" is no size at all, while 0x0 has the right
    // form but describes an empty picture.
    const RefusalCase cases[] = {
        {"unknown video codec", [](TOutputOptions &o) { o.VideoCodec = "nosuchcodec"; },
         "Unknown encoder 'nosuchcodec'"},
        {"unknown audio codec", [](TOutputOptions &o) { o.AudioCodec = "nosuchcodec"; },
         "Unknown encoder 'nosuchcodec'"},
        {"audio encoder as video", [](TOutputOptions &o) { o.VideoCodec = "libmp3lame"; }, "Invalid video encoder"},
        {"frame size", [](TOutputOptions &o) { o.FrameSize = "wide"; }, "Incorrect frame size"},
        {"frame size from ExtOptions", [](TOutputOptions &o) { o.ExtOptions = "s=0x0"; }, "Incorrect frame size"},
        {"frame rate", [](TOutputOptions &o) { o.FrameRate = "fast"; }, "Incorrect frame rate"},
        {"aspect", [](TOutputOptions &o) { o.Aspect = "4:0"; }, "Incorrect aspect ratio specification."},
        {"aspect text", [](TOutputOptions &o) { o.Aspect = "square"; }, "Incorrect aspect ratio specification."},
        {"crop taller than the picture",
         [](TOutputOptions &o) {
             // 200 + 160 = 360 is the full height of the source. This is the smallest crop that
             // leaves no line, so the limit itself has to be refused too.
             o.CropTop = 200;
             o.CropBottom = 160;
         },
         "Vertical crop dimensions are outside the range of the original image."},
        {"crop wider than the picture",
         [](TOutputOptions &o) {
             // The same limit sideways: 400 + 240 = 640 is the full width.
             o.CropLeft = 400;
             o.CropRight = 240;
         },
         "Horizontal crop dimensions are outside the range of the original image."},
        {"pad beyond any picture", [](TOutputOptions &o) { o.PadLeft = 20000; },
         "Pad dimensions are outside the range of the picture."},
        {"container name", [](TOutputOptions &o) { o.FileFormat = "nosuchformat"; }, "not a suitable output format"},
        {"unknown option", [](TOutputOptions &o) { o.ExtOptions = "nosuchoption=1"; }, "Unrecognized option"},
        {"codec the container cannot hold",
         [](TOutputOptions &o) {
             // Each setting is valid by itself. Only the pair is wrong, so the refusal has to come
             // from checking the codec against the container.
             o.VideoCodec = "wmv2";
             o.FileFormat = "mp4";
         },
         "not supported by the 'mp4' format"},
        {"old preset file that does not exist",
         [](TOutputOptions &o) {
             o.VideoCodec = "libx264";
             o.VideoPreset = "libx264-nosuch";
         },
         "File for preset 'libx264-nosuch' not found"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        TOutputOptions o;
        InitOutputOptions(o);
        c.set(o);
        const QString out = fx.scratch(QStringLiteral("refused.mp4"));
        // A refused.mp4 left from earlier would make the check that no file was created fail.
        QFile::remove(out);
        std::string error;
        EXPECT_FALSE(convertsupport::addTask(vcl, {fx.wide()}, out, o, &error));
        // Looks for a part of the text, so that the engine may put more around it; the full text
        // is shown on a mismatch.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_EQ(vcl.TasksCount(), 0);
    }
}

TEST_F(ConvertTest, TaskListLimitsAndMissingInputs)
{
    TInputOptions in;
    // -1 stands for failure, as valid task numbers start at 0. The failed call uses up no number:
    // the next task is still expected to be 0.
    EXPECT_EQ(vcl.AddTask(fx.scratch("missing.mp4").toStdString(), in), -1);
    EXPECT_NE(vcl.LastErrMsg().find("No such file"), std::string::npos) << vcl.LastErrMsg();

    const int task = vcl.AddTask(fx.clip(1.0).toStdString(), in);
    ASSERT_EQ(task, 0);
    // The file given to AddTask is the first input, so the loop adds 99 more to reach 100, and the
    // call after it is the 101st. The same file may be added again and again.
    for (int i = 1; i < 100; ++i) {
        ASSERT_TRUE(vcl.AddInputFile(task, fx.clip(1.0).toStdString(), in)) << vcl.LastErrMsg();
    }
    EXPECT_FALSE(vcl.AddInputFile(task, fx.clip(1.0).toStdString(), in));
    EXPECT_EQ(vcl.LastErrMsg(), "max input files 100 reached");

    TOutputOptions o;
    EXPECT_TRUE(vcl.SetOutputFile(task, fx.scratch("limit.mp4").toStdString(), o)) << vcl.LastErrMsg();
    // A task takes one output. The refused second call must not replace the first, which the file
    // name read back below confirms.
    EXPECT_FALSE(vcl.SetOutputFile(task, fx.scratch("limit2.mp4").toStdString(), o));
    EXPECT_EQ(vcl.LastErrMsg(), "max output files 1 reached");

    TOutputOptions got;
    o.UserTag1 = 42;
    ASSERT_TRUE(vcl.GetOutputOptions(task, 0, got));
    // The test never fills FileName itself; the engine stores the path given to SetOutputFile
    // there.
    EXPECT_EQ(got.FileName, fx.scratch("limit.mp4").toStdString());
    vcl.RemoveTask(task);
    EXPECT_EQ(vcl.TasksCount(), 0);
    // With its task gone, the index must be refused instead of returning the old options.
    EXPECT_FALSE(vcl.GetOutputOptions(task, 0, got));
}

// One row of the start and length test, with times in microseconds. kTimeNotSet leaves a time out,
// so that ExtOptions or the default decides.
struct StartCase {
    const char *name;
    int64_t inputStart;
    std::string inputExt;
    int64_t outputStart;
    int64_t length;
    std::string outputExt;
    int frames;
    // Number of the source picture expected first in the output, counted from 0.
    int firstFrame;
    double seconds;
};

// The counter clip's frame n has luma 3n; its brightness once turned into RGB.
double counterBrightness(int frame)
{
    // Video luma runs from 16 to 235, 219 steps that are stretched to 0..255. Frame 25 has luma 75
    // and gives (75 - 16) * 255 / 219 = 68.7. Frames 0 to 5 lie below 16 and are all cut off to 0;
    // after that each frame is about 3.5 brighter than the one before.
    return std::max(0.0, (3.0 * frame - 16) * 255.0 / 219.0);
}

TEST_F(ConvertTest, StartAndLengthOnEitherSide)
{
    // 25 frames a second: the first frame kept tells where the output starts.
    const StartCase cases[] = {
        {"output side: decode and drop", kTimeNotSet, "", 1000000, 600000, "", 15, 25, 0.6},
        {"input side: seek", 1000000, "", kTimeNotSet, 600000, "", 15, 25, 0.6},
        {"output side from ExtOptions", kTimeNotSet, "", kTimeNotSet, kTimeNotSet, "ss=1<CRLF>t=0.6", 15, 25, 0.6},
        {"input side from ExtOptions", kTimeNotSet, "ss=00:00:01", kTimeNotSet, 600000, "", 15, 25, 0.6},
        {"length only", kTimeNotSet, "", kTimeNotSet, 480000, "", 12, 0, 0.48},
        {"start off a frame boundary", kTimeNotSet, "", 1020000, 400000, "", 10, 26, 0.4},
        {"both sides add up", 500000, "", 500000, 400000, "", 10, 25, 0.4},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        TInputOptions in;
        in.StartTime = c.inputStart;
        in.ExtOptions = c.inputExt;
        TOutputOptions o;
        o.VideoCodec = "libx264";
        o.AudioCodec = "pcm_s16le";
        // qp=0 makes x264 lossless, so the brightness survives well enough to tell neighbouring
        // frames apart. PCM sound adds no encoder delay or padding that would blur the length
        // check.
        o.ExtOptions = "qp=0<CRLF>preset=ultrafast<CRLF>" + c.outputExt;
        o.StartTime = c.outputStart;
        o.RecordingTime = c.length;
        const QString out = fx.scratch(QStringLiteral("start.mkv"));
        convert({fx.counter()}, out, o, in);
        EXPECT_NEAR(frameCount(out), c.frames, 1);
        int w = 0;
        int h = 0;
        const QByteArray rgb = convertsupport::firstFrameRgb(out, w, h);
        ASSERT_FALSE(rgb.isEmpty());
        // The tolerance of 1.5 is less than half the step of 3.5 between two frames, so being one
        // frame off at frame 25 or 26 fails. The outer 8 pixels are left out of the mean.
        EXPECT_NEAR(convertsupport::meanValue(rgb, w, 8, 8, w - 8, h - 8), counterBrightness(c.firstFrame), 1.5);
        EXPECT_NEAR(audioSeconds(out), c.seconds, 0.04);
    }
}

// One row for leaving out a stream: by the record's flags, by the output's ExtOptions or by the
// input's. streams lists what must remain.
struct DropCase {
    const char *name;
    bool videoDisable, audioDisable;
    std::string outputExt, inputExt;
    QStringList streams;
};

TEST_F(ConvertTest, VideoOrSoundLeftOut)
{
    // An option without a value ("an") has to act like one set to 1.
    const DropCase cases[] = {
        {"vn", true, false, "", "", {"audio"}},
        {"an", false, true, "", "", {"video"}},
        {"vn in ExtOptions", false, false, "vn=1", "", {"audio"}},
        {"an in ExtOptions", false, false, "an", "", {"video"}},
        {"vn on the input", false, false, "", "vn=1", {"audio"}},
        {"an on the input", false, false, "", "an=1", {"video"}},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.name);
        TOutputOptions o = fastOptions();
        o.VideoDisable = c.videoDisable;
        o.AudioDisable = c.audioDisable;
        if (!c.outputExt.empty()) {
            // A plain line feed separates entries here, besides the <CRLF> text and the CR LF pair
            // used by the picture test.
            o.ExtOptions += "\n" + c.outputExt;
        }
        TInputOptions in;
        in.ExtOptions = c.inputExt;
        const QString out = fx.scratch(QStringLiteral("drop.mp4"));
        convert({fx.clip(1.0)}, out, o, in);
        EXPECT_EQ(streamTypes(out), c.streams);
    }
}

// Volume 256 is unchanged sound and the scale is linear: 128 / 256 halves the samples, 512 / 256
// doubles them. -1 leaves the volume alone and so has ratio 1 as well.
TEST_F(ConvertTest, VolumeScalesTheSound)
{
    const double source = convertsupport::audioRms(fx.clip(1.0));
    // A source close to silence would make the ratios below meaningless, or divide by zero.
    ASSERT_GT(source, 100);
    const std::pair<int, double> cases[] = {{256, 1.0}, {-1, 1.0}, {128, 0.5}, {512, 2.0}};
    for (const auto &[volume, ratio] : cases) {
        SCOPED_TRACE(volume);
        TOutputOptions o;
        o.AudioVolume = volume;
        const QString out = fx.scratch(QStringLiteral("volume.wav"));
        convert({fx.clip(1.0)}, out, o);
        // The tolerance is 3 % of the expected ratio: 0.015 for half volume, 0.06 for double.
        EXPECT_NEAR(convertsupport::audioRms(out) / source, ratio, 0.03 * ratio);
    }
}

// Sound in a layout, 1 s at 48 kHz, in a WAV file (its channel mask keeps
// the layout). Loud: the same tone at -3 dBFS in every channel, so that a
// fold-down adds them at their worst. Quiet: a film's kind of mix, dialogue
// in the centre (or in the middle of a stereo pair), its own ambience in
// every other channel, rumble in the LFE.
QString surroundSound(const QString &path, const QString &layout, const QStringList &channels, bool loud)
{
    // One expression per channel. They are handed to aevalsrc in the order of the channels list,
    // so that list has to follow the layout's own channel order.
    QStringList exprs;
    int other = 0;
    for (const QString &ch : channels) {
        QString e;
        if (loud) {
            e = "0.708*sin(2*PI*440*t)";
        } else if (ch == "FC") {
            e = "0.05*sin(2*PI*700*t)";
        } else if (ch == "LFE") {
            e = "0.05*sin(2*PI*50*t)";
        } else {
            // Each such channel gets its own pitch: in 5.1, FL has 300 Hz, FR 430, BL 560 and BR
            // 690. Different tones neither cancel nor reinforce each other steadily when channels
            // are added, unlike the identical ones of the loud version.
            const QString own = QStringLiteral("0.025*sin(2*PI*%1*t)").arg(300 + 130 * other++);
            // Stereo has no centre channel, so the 700 Hz dialogue goes into both sides alike and
            // is heard in the middle.
            e = layout == "stereo" ? "0.04*sin(2*PI*700*t)+" + own : own;
        }
        exprs << e;
    }
    EXPECT_TRUE(testsupport::ffmpeg(
        {"-f", "lavfi", "-i", QStringLiteral("aevalsrc=exprs='%1':c=%2:s=48000:d=1").arg(exprs.join('|'), layout),
         "-c:a", "pcm_s16le", path}))
        << path.toStdString();
    return path;
}

// Integrated loudness (ITU-R BS.1770, LUFS) as libavfilter's ebur128 measures
// it; mono is heard from both speakers.
double loudness(const QString &file, bool mono)
{
    QProcess p;
    // The filter reports through the log on standard error, and the null muxer throws the sound
    // away. The log level is left alone, since "-v error" would hide the report.
    p.start(QStringLiteral("ffmpeg"), {"-nostats", "-i", file, "-map", "0:a:0", "-af",
                                       mono ? "ebur128=dualmono=true" : "ebur128", "-f", "null", "-"});
    p.waitForFinished(60000);
    const QString log = QString::fromUtf8(p.readAllStandardError());
    // ebur128 also logs running values with an "I:" field, so the search starts at the closing
    // summary. Without a match the result is 0, far louder than the quiet mixes, and fails the
    // test's checks.
    const QRegularExpressionMatch m =
        QRegularExpression(R"(I:\s+(-?[0-9.]+) LUFS)").match(log, log.lastIndexOf("Summary"));
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

// The sound decoded to 16 bits as a device plays it: samples at full scale
// (clipped), and the peak in dBFS.
std::pair<int, double> clippingOf(const QString &file)
{
    // The conversion to 16 bits is the point: a lossy decoder may return values above full scale,
    // and this is where they are cut off and become countable.
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-i", file, "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    p.waitForFinished(60000);
    const QByteArray data = p.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const int16_t *>(data.constData());
    int clipped = 0;
    int peak = 0;
    for (qsizetype i = 0; i < data.size() / 2; ++i) {
        // -32767 counts as full scale along with -32768, so both directions are treated alike.
        clipped += samples[i] >= 32767 || samples[i] <= -32767 ? 1 : 0;
        // Widened to int first, because 32768 does not fit into 16 bits.
        peak = std::max(peak, std::abs(int(samples[i])));
    }
    // A peak of 16384 gives 20 * log10(0.5) = -6 dBFS. For a peak of 0 the logarithm has no finite
    // value, hence the fixed -200.
    return {clipped, peak > 0 ? 20 * std::log10(peak / 32768.0) : -200};
}

// Two demands that pull against each other. Merely turning everything down would prevent clipping
// but make films too quiet, so each layout is run with a loud mix for the peak and a quiet one for
// the loudness.
TEST_F(ConvertTest, FoldDownNeverClipsAndKeepsTheLoudness)
{
    struct Case {
        QString layout;
        QStringList channels;
        std::string codec;
        QString ext;
        int outChannels;
    };
    const QStringList s51{"FL", "FR", "FC", "LFE", "BL", "BR"};
    const QStringList s71{"FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR"};
    const Case cases[] = {
        {"5.1", s51, "libfaac", ".m4a", 2},
        {"5.1", s51, "libmp3lame", ".mp3", 2},
        {"5.1", s51, "ac3", ".ac3", 2},
        {"5.1", s51, "aac", ".m4a", 1},
        {"7.1", s71, "aac", ".m4a", 2},
        {"7.1", s71, "ac3", ".ac3", 6},
        {"5.0", {"FL", "FR", "FC", "BL", "BR"}, "libmp3lame", ".mp3", 2},
        {"quad", {"FL", "FR", "BL", "BR"}, "aac", ".m4a", 2},
        {"2.1", {"FL", "FR", "LFE"}, "ac3", ".ac3", 2},
        {"stereo", {"FL", "FR"}, "libmp3lame", ".mp3", 1},
    };
    // Loudness of each quiet source, by path. It is measured once, when the file is made, and used
    // again by later rows with the same layout; 5.1 alone has four.
    QMap<QString, double> sourceLoudness;
    for (const Case &c : cases) {
        for (const bool loud : {true, false}) {
            const QString name = QStringLiteral("%1_%2").arg(c.layout, loud ? "loud" : "quiet");
            SCOPED_TRACE(name.toStdString() + " to " + std::to_string(c.outChannels) + " channels in " + c.codec);
            const QString source = fx.path(name + ".wav");
            if (!QFile::exists(source)) {
                surroundSound(source, c.layout, c.channels, loud);
                if (!loud) {
                    sourceLoudness[source] = loudness(source, false);
                }
            }
            TOutputOptions o;
            InitOutputOptions(o);
            o.AudioCodec = c.codec;
            o.AudioChannels = c.outChannels;
            o.AudioBitrate = 192000;
            const QString out = fx.scratch("folded" + c.ext);
            convert({source}, out, o);
            // Two channels with the same tone at 0.708 already add up to 1.416, well beyond full
            // scale, so a plain sum of the channels would clip.
            if (loud) {
                ASSERT_EQ(testsupport::ffprobe(out, "stream=channels", "a:0").toInt(), c.outChannels);
                const auto [clipped, peak] = clippingOf(out);
                EXPECT_EQ(clipped, 0) << "peak " << peak << " dBFS";
                EXPECT_LT(peak, 0.0);
            } else {
                const double before = sourceLoudness.value(source);
                // A single output channel is measured as if both speakers played it, which makes
                // it comparable with the mix before folding.
                const double after = loudness(out, c.outChannels == 1);
                // Confirms that the source really is quiet and that its loudness was found, since
                // a missing value reads as 0.
                EXPECT_LT(before, -20.0);
                EXPECT_NEAR(after, before, 3.0);
            }
        }
    }
}

// One row of the join test; copy passes the streams on without encoding them again.
struct JoinCase {
    const char *name;
    std::vector<double> clips; // < 0: a clip without sound of that length
    bool copy;
};

TEST_F(ConvertTest, JoinKeepsEverythingInOrder)
{
    const JoinCase cases[] = {
        {"two inputs", {1.0, 1.5}, false},
        {"three inputs, one without sound", {1.0, -1.0, 1.5}, false},
        {"stream copy", {1.0, 1.5}, true},
        {"stream copy of three", {1.0, 1.5, 1.0}, true},
    };
    for (const JoinCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QString> inputs;
        double fileSeconds = 0;
        int frames = 0;
        for (double len : c.clips) {
            // Any negative length selects the same silent clip; the number itself is not passed
            // on.
            inputs.push_back(len > 0 ? fx.clip(len) : fx.silentClip());
            fileSeconds += convertsupport::probeDouble(inputs.back(), "format=duration");
            frames += frameCount(inputs.back());
        }
        // Re-encoded pieces meet where their pictures end; copied ones where
        // their longest stream ends.
        const double seconds = c.copy ? fileSeconds : frames / 25.0;
        // When copying, every piece may add its own small offset, so the tolerance grows with
        // their number: 0.06 s for two pieces, 0.09 s for three.
        const double tolerance = c.copy ? 0.03 * c.clips.size() : 0.03;
        TOutputOptions o = fastOptions();
        o.Join = true;
        if (c.copy) {
            o.VideoCodec = "copy";
            o.AudioCodec = "copy";
            // Drops the extra settings of fastOptions() together with its codecs, as a stream copy
            // runs no encoder.
            o.ExtOptions.clear();
        }
        const QString out = fx.scratch(QStringLiteral("join.mp4"));
        const convertsupport::RunRecord record = convert(inputs, out, o);
        // No tolerance here: a picture lost or doubled at a seam is an error in either mode.
        EXPECT_EQ(frameCount(out), frames);
        EXPECT_NEAR(convertsupport::probeDouble(out, "stream=duration", "v:0"), seconds, tolerance);
        // Sound all the way, seams included.
        EXPECT_NEAR(audioSeconds(out), seconds, tolerance + 0.03);
        // back() on an empty list is undefined, so at least one progress entry is required first.
        ASSERT_FALSE(record.progress.empty());
        // TotalDuration is in microseconds and has to match the sum of the input files' durations
        // within 1 ms, even where the joined output itself is measured by its pictures.
        EXPECT_NEAR(record.progress.back().TotalDuration, fileSeconds * 1e6, 1000);
    }
}

TEST_F(ConvertTest, OutputStartBeyondTheFirstJoinedPiece)
{
    // 1 s + 1.52 s of pictures from 1.5 s on: the last 25 pictures of the second piece.
    TOutputOptions o = fastOptions();
    o.Join = true;
    // The start counts on the joined timeline: the first piece is dropped whole, and so is the
    // first 0.5 s of the second. 2.52 - 1.5 = 1.02 s remain, about 25 pictures.
    o.StartTime = 1500000;
    const QString out = fx.scratch(QStringLiteral("joinstart.mp4"));
    convert({fx.clip(1.0), fx.clip(1.5)}, out, o);
    EXPECT_NEAR(frameCount(out), 25, 1);
    EXPECT_NEAR(audioSeconds(out), 1.0, 0.05);
}

TEST_F(ConvertTest, JoinedSoundStaysWithThePictures)
{
    // A loud clip after a silent one: the sound must start where its pictures start.
    TOutputOptions o = fastOptions();
    o.Join = true;
    const QString out = fx.scratch(QStringLiteral("seam.mp4"));
    convert({fx.silentClip(), fx.clip(1.0)}, out, o);
    QProcess p;
    // No "-ar" here, unlike in audioSeconds(): the samples keep the file's own rate, which is read
    // below to turn a sample number into a time.
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", out, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"});
    p.waitForFinished(60000);
    const QByteArray data = p.readAllStandardOutput();
    const int rate = testsupport::ffprobe(out, "stream=sample_rate", "a:0").toInt();
    // The rate is a divisor further down, and a failed probe would give 0.
    ASSERT_GT(rate, 0);
    const auto *s = reinterpret_cast<const int16_t *>(data.constData());
    const int n = data.size() / 2;
    // -1 means that nothing loud has been found yet; it also ends the loop at the first hit.
    int firstLoud = -1;
    for (int i = 0; i < n && firstLoud < 0; ++i) {
        // 1000 is about 3 % of full scale, enough to pass over faint coding noise in the silent
        // part.
        if (std::abs(s[i]) > 1000) {
            firstLoud = i;
        }
    }
    ASSERT_GE(firstLoud, 0);
    // The silent clip lasts 1 s, so the sound must begin there. 0.03 s is less than one picture at
    // 25 a second (0.04 s).
    EXPECT_NEAR(static_cast<double>(firstLoud) / rate, 1.0, 0.03);
}

TEST_F(ConvertTest, DvdTargetWithPalNorm)
{
    // Only the target, the norm and the length are set. Size, frame rate, codecs and sample rate
    // must all follow from Target 3 (DVD) and TargetNorm 1 (PAL).
    TOutputOptions o;
    o.Target = 3;
    o.TargetNorm = 1;
    o.RecordingTime = 600000;
    const QString out = fx.scratch(QStringLiteral("dvd.mpg"));
    convert({fx.clip(1.0)}, out, o);
    EXPECT_EQ(testsupport::ffprobe(out, "format=format_name"), "mpeg");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=codec_name", "v:0"), "mpeg2video");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=width", "v:0"), "720");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=height", "v:0"), "576");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=r_frame_rate", "v:0"), "25/1");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=codec_name", "a:0"), "ac3");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=sample_rate", "a:0"), "48000");

    // With the norm left to the engine, an NTSC-rate source gives NTSC.
    const QString ntscSource = fx.path("ntsc.mp4");
    // Fatal, since the second half of the test has no input without this clip. 30000/1001 is the
    // exact NTSC rate, about 29.97 pictures a second.
    ASSERT_TRUE(testsupport::makeClip(ntscSource, 0.5, "320x240", 44100, {"-r", "30000/1001", "-shortest"}));
    // 0 leaves the norm open, so the engine has to derive it from the source's frame rate: 480
    // lines instead of 576.
    o.TargetNorm = 0;
    convert({ntscSource}, out, o);
    EXPECT_EQ(testsupport::ffprobe(out, "stream=height", "v:0"), "480");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=r_frame_rate", "v:0"), "30000/1001");
}

TEST_F(ConvertTest, MetadataAndLanguages)
{
    TOutputOptions o = fastOptions();
    o.Metadata.Title = "A title";
    // The author ends up under the tag name artist in the file.
    o.Metadata.Author = "Someone";
    o.Metadata.Year = 2009;
    // The language belongs to the sound stream and not to the file, so it is read back from a:0.
    o.AudioLanguage = "eng";
    o.RecordingTime = 200000;
    const QString out = fx.scratch(QStringLiteral("meta.mkv"));
    convert({fx.clip(1.0)}, out, o);
    EXPECT_EQ(testsupport::ffprobe(out, "format_tags=title"), "A title");
    EXPECT_EQ(testsupport::ffprobe(out, "format_tags=artist"), "Someone");
    EXPECT_EQ(testsupport::ffprobe(out, "stream_tags=language", "a:0"), "eng");
}

TEST_F(ConvertTest, FrameRateAndRates)
{
    TOutputOptions o = fastOptions();
    // Given as a decimal, 12.5 has to become the exact fraction 25/2.
    o.FrameRate = "12.5";
    o.AudioSampleRate = 22050;
    o.AudioChannels = 2;
    o.AudioBitrate = 64000;
    o.VideoBitrate = 300000;
    const QString out = fx.scratch(QStringLiteral("rates.mp4"));
    convert({fx.clip(1.0)}, out, o);
    EXPECT_EQ(testsupport::ffprobe(out, "stream=r_frame_rate", "v:0"), "25/2");
    // One second at 12.5 pictures a second is 12.5 pictures, so 12 and 13 are both right depending
    // on the rounding at the end.
    EXPECT_NEAR(frameCount(out), 13, 1);
    EXPECT_EQ(testsupport::ffprobe(out, "stream=sample_rate", "a:0"), "22050");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=channels", "a:0"), "2");
}

} // namespace
