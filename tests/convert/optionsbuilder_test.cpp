/*
 * Checks how a job, its source's shape and the build context become the engine's input and output
 * options: picture size and bars, codecs, file names, device limits and track lines. The fixture
 * holds one job, a temporary output folder and two lists, which context() hands over by pointer;
 * build() makes a fresh context for each call. Building can write to the job, as the encoder names
 * show, so the tests that run through a table start each row with a new videoJob().
 */
#include "convert/optionsbuilder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <functional>

#include <gtest/gtest.h>

#include <clocale>

using convert::BuildInputOptions;
using convert::BuildOutputOptions;
using convert::TBuildContext;
using jobs::TTree;

namespace {

// A job as the job list leaves it after a profile was applied.
TTree videoJob(int sourceWidth, int sourceHeight, int width, int height, const QString &ext = ".mp4")
{
    // The profile name must differ from "---" and the state from "Done", or BuildOutputOptions()
    // returns bare defaults. Callers pass 0 for width and height to get a profile without a
    // picture.
    TTree job;
    job.SourceFile = "/media/in/Holiday.avi";
    job.FileName = "Holiday.avi";
    job.OutputName = job.SourceFile;
    job.Id = 7;
    job.ProfileName = "iPod Video";
    job.State = "Ready";
    job.ProfileIndex = 0;
    job.HasVideo = job.HasAudio = true;
    job.SourceWidth = sourceWidth;
    job.SourceHeight = sourceHeight;
    job.Width = width;
    job.Height = height;
    job.Extension = ext;
    job.AudioVolume = -1;
    return job;
}

// gtest makes a new fixture for each test, so the folder starts out empty and files made by one
// test cannot change the numbers another gets in its output names.
class BuilderTest : public ::testing::Test
{
protected:
    QTemporaryDir out;
    TTree job;
    QStringList taskJobIds;
    QStringList mergeTemp;

    TBuildContext context()
    {
        // The context points at members of the fixture and copies none of them: a later change to
        // job is seen through it, and it must not outlive the test.
        TBuildContext c;
        c.CurrentJob = &job;
        c.OutputFolder = out.path();
        c.ProgramDir = out.path();
        c.TaskJobIds = &taskJobIds;
        c.MergeTemp = &mergeTemp;
        return c;
    }
    engine::TOutputOptions build()
    {
        return BuildOutputOptions(context());
    }
    void touch(const QString &name)
    {
        // Opening for writing is enough to create an empty file, and the QFile destructor closes
        // it. The naming rules ask only whether the file exists.
        QFile f(out.filePath(name));
        f.open(QIODevice::WriteOnly);
    }
};

} // namespace

TEST_F(BuilderTest, PictureFitting)
{
    // The picture keeps its shape inside the target and bars fill the rest. 640x360 into 320x240
    // gives 320x180, with (240 - 180) / 2 = 30 above and below. 640x480 into 480x272 would be
    // 362.67 wide; it becomes 364, a multiple of four like the other fitted sides here, which
    // leaves (480 - 364) / 2 = 58 on the left and right.
    const struct {
        int sw, sh, w, h;
        const char *frameSize;
        int top, bottom, left, right;
    } cases[] = {
        {640, 360, 320, 240, "320x180", 30, 30, 0, 0},
        {640, 480, 480, 272, "364x272", 0, 0, 58, 58},
        {480, 640, 320, 480, "320x428", 26, 26, 0, 0},
        {360, 640, 320, 240, "136x240", 0, 0, 92, 92},
        {320, 240, 320, 240, "320x240", 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        job = videoJob(c.sw, c.sh, c.w, c.h);
        const auto o = build();
        const std::string where = std::to_string(c.sw) + "x" + std::to_string(c.sh);
        EXPECT_EQ(o.FrameSize, c.frameSize) << where;
        EXPECT_EQ(o.PadTop, c.top) << where;
        EXPECT_EQ(o.PadBottom, c.bottom) << where;
        EXPECT_EQ(o.PadLeft, c.left) << where;
        EXPECT_EQ(o.PadRight, c.right) << where;
        EXPECT_EQ(o.PadColor, 0u) << where;
    }
    job = videoJob(640, 360, 320, 240);
    // The aspect is that of the whole frame with its bars, 320 / 240, and not the source's 16:9.
    EXPECT_EQ(build().Aspect, "1.33333333333333");
}

// Wide pixels (a 16:9 disc rip stored as 720x576) and a phone's upright clip:
// the picture keeps the shape it is shown with.
TEST_F(BuilderTest, PictureFittingUsesTheShownShape)
{
    // At 16:9 a width of 640 needs a height of 360, so the bars are 60. With the aspect unknown,
    // 720 / 576 = 1.25 gives 480 * 1.25 = 600 and bars of 20. Half of 16:9 is 8:9, so the cropped
    // picture is 426.67 wide, becomes 428 and gets bars of (640 - 428) / 2 = 106.
    const struct {
        int sw, sh;
        double aspect; // the probe's display aspect of the upright picture
        int w, h;
        bool crop;
        const char *frameSize;
        int top, left;
    } cases[] = {
        {720, 576, 16.0 / 9.0, 640, 480, false, "640x360", 60, 0},
        {720, 576, 4.0 / 3.0, 640, 480, false, "640x480", 0, 0},
        {720, 576, 0, 640, 480, false, "600x480", 0, 20}, // unknown: as stored, 5:4
        {240, 320, 0.75, 320, 240, false, "180x240", 0, 70},
        // Left half kept: 360x576 of wide pixels is 8:9 as shown.
        {720, 576, 16.0 / 9.0, 640, 480, true, "428x480", 0, 106},
    };
    for (const auto &c : cases) {
        job = videoJob(c.sw, c.sh, c.w, c.h);
        job.SourceAspect = c.aspect;
        if (c.crop) {
            job.CropEnabled = true;
            // The crop values are edge positions counted from the left and the top, not margins: 0
            // and 360 keep the left half of 720.
            job.CropLeft = 0;
            job.CropRight = 360;
            job.CropTop = 0;
            job.CropBottom = 576;
        }
        const auto o = build();
        const std::string where = std::to_string(c.sw) + "x" + std::to_string(c.sh) + " " + std::to_string(c.aspect);
        EXPECT_EQ(o.FrameSize, c.frameSize) << where;
        EXPECT_EQ(o.PadTop, c.top) << where;
        // Opposite bars are equal, so one number in the table serves both sides.
        EXPECT_EQ(o.PadBottom, c.top) << where;
        EXPECT_EQ(o.PadLeft, c.left) << where;
        EXPECT_EQ(o.PadRight, c.left) << where;
        EXPECT_EQ(o.Aspect, "1.33333333333333") << where;
    }
}

TEST_F(BuilderTest, FixedAspectSkipsFitting)
{
    job = videoJob(640, 360, 320, 240);
    // An aspect set in the profile goes through as text. The picture then fills the profile's size
    // unchanged, and the pads stay at -1, their unset value.
    job.AspectRatio = "16:9";
    const auto o = build();
    EXPECT_EQ(o.Aspect, "16:9");
    EXPECT_EQ(o.FrameSize, "320x240");
    EXPECT_EQ(o.PadTop, -1);
}

TEST_F(BuilderTest, AudioOnlyProfileDropsVideoWhateverTheContainer)
{
    for (const char *ext : {".m4a", ".mp4", ".mp3"}) {
        // A size of 0x0 marks the profile as sound only. The .mp4 row shows that this counts even
        // where the container could hold video.
        job = videoJob(640, 360, 0, 0, ext);
        const auto o = build();
        EXPECT_TRUE(o.VideoDisable) << ext;
        EXPECT_EQ(o.FrameSize, "") << ext;
    }
}

TEST_F(BuilderTest, NoProfileOrDoneGivesDefaults)
{
    job = videoJob(640, 360, 320, 240);
    job.ProfileName = "---";
    // An empty file name shows that nothing was built from the job.
    EXPECT_EQ(build().FileName, "");
    job = videoJob(640, 360, 320, 240);
    job.State = "Done";
    const auto o = build();
    EXPECT_EQ(o.FileName, "");
    // A built job has its id here, which would be 7; 0 shows that the defaults were returned
    // untouched.
    EXPECT_EQ(o.UserTag1, 0);
    EXPECT_FALSE(o.SubtitleDisable);
}

TEST_F(BuilderTest, CodecTablesAndNormalisedJobNames)
{
    // The same encoder name can lead to different codecs, as the extension decides which rules
    // apply. DivX becomes mpeg4 in .avi, while .wmv passes on the lower-case name, and .mkv takes
    // libx264 even where mpeg4 was asked for. In .mp4 a default audio encoder gives libfaac only
    // when a video encoder is named.
    const struct {
        const char *ext, *videoEncoder, *audioEncoder;
        const char *videoCodec, *audioCodec, *videoTag, *preset;
    } cases[] = {
        {".avi", "DivX", "MP3", "mpeg4", "libmp3lame", "DIVX", ""},
        {".avi", "xvid", "mp2a", "libxvid", "mp2", "", ""},
        {".mov", "H264", "AAC", "libx264", "libfaac", "", "libx264-default"},
        {".mov", "x264", "ac3", "libx264", "ac3", "", "libx264-default"},
        {".avi", "wmv3", "wma7", "wmv2", "wmav2", "", ""},
        {".avi", "mpeg4", "flac", "mpeg4", "flac", "", ""},
        {".mp4", "Default", "Default", "", "", "", ""}, // empty video encoder: only the psp test
        {".mp4", "h264", "Default", "libx264", "libfaac", "", "libx264-default"},
        {".wmv", "Default", "", "wmv2", "wmav2", "", ""},
        {".wmv", "DivX", "MP3", "divx", "mp3", "DIVX", ""}, // names as normalised, without the tables
        {".mkv", "mpeg4", "mp3", "libx264", "libmp3lame", "", "libx264-default"},
        {".wma", "", "mp3", "", "wmav2", "", ""},
    };
    for (const auto &c : cases) {
        job = videoJob(320, 240, 320, 240, c.ext);
        job.VideoEncoder = c.videoEncoder;
        job.AudioEncoder = c.audioEncoder;
        const auto o = build();
        const std::string where = std::string(c.ext) + " " + c.videoEncoder + "/" + c.audioEncoder;
        EXPECT_EQ(o.VideoCodec, c.videoCodec) << where;
        EXPECT_EQ(o.AudioCodec, c.audioCodec) << where;
        EXPECT_EQ(o.VideoTag, c.videoTag) << where;
        EXPECT_EQ(o.VideoPreset, c.preset) << where;
    }
    job = videoJob(320, 240, 320, 240);
    job.VideoEncoder = "Default";
    job.AudioEncoder = "MP3";
    // Called for what it does to the job: the names are written back through CurrentJob, "Default"
    // as an empty string and "MP3" in lower case.
    build();
    EXPECT_EQ(job.VideoEncoder, "");
    EXPECT_EQ(job.AudioEncoder, "mp3");
}

TEST_F(BuilderTest, ContainerRules)
{
    // .flv sample rates.
    for (const auto &[rate, expected] : std::vector<std::pair<int, int>>{{0, 22050}, {48000, 22050}, {44100, 44100},
                                                                          {11025, 11025}}) {
        // An unset rate of 0 and the unsupported 48000 both become 22050, while 11025 and 44100
        // pass through.
        job = videoJob(320, 240, 320, 240, ".flv");
        job.SampleRate = rate;
        EXPECT_EQ(build().AudioSampleRate, expected) << rate;
    }
    // PSP / PS3 by name or format code.
    job = videoJob(320, 240, 320, 240, ".mp4");
    // The name alone is enough here, as no format tag is set.
    job.ProfileName = "Sony PSP Video";
    EXPECT_EQ(build().FileFormat, "psp");
    job = videoJob(320, 240, 320, 240, ".mp4");
    // The tag is four characters long, with a space at the end. Without that space it does not
    // match, as the next case shows, so it must not be trimmed.
    job.FormatTag = "PS3 ";
    EXPECT_EQ(build().FileFormat, "psp");
    job = videoJob(320, 240, 320, 240, ".mp4");
    job.FormatTag = "PS3";
    EXPECT_EQ(build().FileFormat, "");
    // RealVideo names.
    job = videoJob(320, 240, 320, 240, ".rm20");
    auto o = build();
    EXPECT_EQ(o.VideoCodec, "rv20");
    // The extension .rm20 splits into a codec and a file ending, and the ending follows "_(new)"
    // in the full name.
    EXPECT_EQ(o.FileExt, "_rv20.rm");
    EXPECT_EQ(QString::fromStdString(o.FileName), out.filePath("Holiday_(new)_rv20.rm"));
    // MPEG by format code.
    job = videoJob(320, 240, 352, 288, ".mpg");
    // Both jobs have the same extension and size, so the tag alone chooses between MPEG-1 and
    // MPEG-2. It is given once in capitals and once in small letters.
    job.FormatTag = "MPG2";
    EXPECT_EQ(build().VideoCodec, "mpeg2video");
    job = videoJob(320, 240, 352, 288, ".mpg");
    job.FormatTag = "mpg1";
    EXPECT_EQ(build().VideoCodec, "mpeg1video");
}

TEST_F(BuilderTest, ThreeGppBranches)
{
    job = videoJob(320, 240, 176, 144, ".3gp");
    job.VideoEncoder = "h263";
    job.AudioEncoder = "amr_nb";
    // AMR narrowband works in mono at 8000 Hz, so these three values have to give way to 1
    // channel, 8000 Hz and 12200 bit/s.
    job.Channels = 2;
    job.SampleRate = 44100;
    job.AudioBitrate = 64000;
    auto o = build();
    EXPECT_EQ(o.VideoCodec, "h263");
    EXPECT_EQ(o.AudioChannels, 1);
    EXPECT_EQ(o.AudioSampleRate, 8000);
    EXPECT_EQ(o.AudioBitrate, 12200);

    // At 320x240 the h263 request turns into mpeg4, where 176x144 kept it. The sound, with no
    // encoder named, goes to libfaac at a fixed 128000 bit/s instead of the job's 32000.
    job = videoJob(640, 480, 320, 240, ".3gp");
    job.VideoEncoder = "h263";
    job.AudioBitrate = 32000;
    o = build();
    EXPECT_EQ(o.VideoCodec, "mpeg4");
    EXPECT_EQ(o.AudioCodec, "libfaac");
    EXPECT_EQ(o.AudioBitrate, 128000);
    EXPECT_EQ(o.AudioSampleRate, 44100);
}

TEST_F(BuilderTest, CropBecomesOptionsAndTheFittingSource)
{
    job = videoJob(640, 480, 320, 240);
    job.CropEnabled = true;
    // The job holds edge positions, while the engine lines hold what is cut from each side: 640 -
    // 630 = 10 on the right and 480 - 460 = 20 at the bottom.
    job.CropLeft = 10;
    job.CropRight = 630;
    job.CropTop = 20;
    job.CropBottom = 460;
    const auto o = build();
    EXPECT_EQ(QString::fromStdString(o.ExtOptions).section(QStringLiteral("\r\n"), 0, 3),
              "croptop=20\r\ncropbottom=20\r\ncropleft=10\r\ncropright=10");
    // 620x440 into 320x240: h = near(320 / 1.409) = 227, bars of margin(13) = 6.
    EXPECT_EQ(o.FrameSize, "320x228");
    EXPECT_EQ(o.PadTop, 6);
    // Fitting works with the cropped size, but it must not be written back, or a second build of
    // the same job would crop an already reduced source.
    EXPECT_EQ(job.SourceWidth, 640);
}

TEST_F(BuilderTest, ClipModes)
{
    // Times are in microseconds. With ClipAccuracy the start goes to the output, otherwise to the
    // input, and the other side stays at kTimeNotSet; set on both, the start would be skipped
    // twice. The recording time is a length and not an end: 25 s - 10 s = 15 s.
    const int64_t s10 = 10'000'000, s25 = 25'000'000;
    for (bool accuracy : {true, false}) {
        job = videoJob(320, 240, 320, 240);
        job.ClipEnabled = true;
        job.ClipStart = s10;
        job.ClipEnd = s25;
        TBuildContext c = context();
        c.ClipAccuracy = accuracy;
        const auto in = BuildInputOptions(c);
        const auto o = BuildOutputOptions(c);
        EXPECT_EQ(in.StartTime, accuracy ? engine::kTimeNotSet : s10);
        EXPECT_EQ(o.StartTime, accuracy ? s10 : engine::kTimeNotSet);
        EXPECT_EQ(o.RecordingTime, 15'000'000);
    }
}

TEST_F(BuilderTest, InputOptionsIgnoreVideoOfAudioFiles)
{
    const struct {
        const char *file;
        const char *ext;
    } cases[] = {{"/a/song.MP3", "vn=1"}, {"/a/song.flac", "vn=1"}, {"/a/movie.avi", ""}, {"/a/noext", ""},
                 {"/a/cover.au", "vn=1"}, {"/a/x.wma", "vn=1"},
                 // Whole extensions: "wm" and "m" are parts of "wma" and "mp2" but no audio files.
                 {"/a/x.m", ""}, {"/a/clip.wm", ""}, {"/a/clip.WM", ""}, {"/a/c.mp", ""}};
    for (const auto &c : cases) {
        job = videoJob(320, 240, 320, 240);
        job.SourceFile = c.file;
        // Each of these jobs claims to have video, so the result rests on the file's extension,
        // whatever its letter case.
        const auto in = BuildInputOptions(context());
        EXPECT_EQ(in.ExtOptions, c.ext) << c.file;
        EXPECT_EQ(in.FileName, c.file);
    }
}

TEST_F(BuilderTest, OutputNamesTakeTheFirstFreeNumber)
{
    job = videoJob(320, 240, 320, 240);
    EXPECT_EQ(QString::fromStdString(build().FileName), out.filePath("Holiday_(new).mp4"));
    // With the plain name and number 1 both taken, the search reaches 2.
    touch("Holiday_(new).mp4");
    touch("Holiday_(new_1).mp4");
    EXPECT_EQ(QString::fromStdString(build().FileName), out.filePath("Holiday_(new_2).mp4"));

    // A merge job writes to the Merge folder under a fixed base name.
    QDir(out.path()).mkpath("Merge");
    job = videoJob(320, 240, 320, 240);
    job.IsMerge = true;
    // The job is still called Holiday, but neither that name nor the source's reaches the merge
    // file.
    EXPECT_EQ(QString::fromStdString(build().FileName), out.filePath("Merge/Merge_Temp_(new).mp4"));
}

// Whatever an item or a file is called, its output is never a hidden file, and
// the name's last extension goes as before.
TEST_F(BuilderTest, NoOutputNameStartsWithADot)
{
    // The folder goes first, then the leading dots, then the last extension. ".hidden.avi" becomes
    // "hidden.avi" and then "hidden". In the other order ".Trip" would count as an extension and
    // leave nothing. Names made only of dots end up empty, and the output starts with the
    // underscore.
    const struct {
        const char *outputName;
        const char *file;
    } cases[] = {{"..", "_(new).mp4"},
                 {".", "_(new).mp4"},
                 {"...Trip", "Trip_(new).mp4"},
                 {".Trip", "Trip_(new).mp4"},
                 {".hidden.avi", "hidden_(new).mp4"},
                 {"/media/in/.Holiday.avi", "Holiday_(new).mp4"},
                 {"Trip.2010", "Trip_(new).mp4"},
                 {"Merged Item 1", "Merged Item 1_(new).mp4"},
                 {"/media/in/Holiday.avi", "Holiday_(new).mp4"},
                 {"a.b.c", "a.b_(new).mp4"}};
    for (const auto &c : cases) {
        job = videoJob(320, 240, 320, 240);
        job.OutputName = c.outputName;
        EXPECT_EQ(QString::fromStdString(build().FileName), out.filePath(c.file)) << c.outputName;
    }
}

TEST_F(BuilderTest, MergePassAndHook)
{
    job = videoJob(640, 360, 320, 240);
    job.EffectEnabled = true;
    auto o = build();
    EXPECT_TRUE(o.Hook);
    EXPECT_FALSE(o.Join);
    // The engine options carry the job's id, which videoJob() sets to 7.
    EXPECT_EQ(o.UserTag1, 7);
    // Subtitles are no longer dropped: the engine keeps a track the file marks
    // default or forced (TrackChoicesAndDeinterlacingBecomeEngineLines).
    EXPECT_FALSE(o.SubtitleDisable);
    // A subtitle track of -1 stands for no subtitles at all.
    job.SubtitleTrack = -1;
    EXPECT_TRUE(build().SubtitleDisable);

    TBuildContext c = context();
    // The effect is still enabled in the job, yet the merge pass turns the hook off and joins
    // instead. The aspect is worked out as in a normal pass.
    c.MergePass = true;
    o = BuildOutputOptions(c);
    EXPECT_FALSE(o.Hook);
    EXPECT_TRUE(o.Join);
    EXPECT_EQ(o.Aspect, "1.33333333333333");
}

TEST_F(BuilderTest, RealsUseAPointWhateverTheLocale)
{
    // German writes a decimal comma. The C library and Qt keep separate locales, so both are
    // switched. Where the system lacks this locale, setlocale() changes nothing and the Qt part
    // still applies.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    job = videoJob(640, 360, 320, 240);
    job.FrameRate = 29.97;
    job.SampleRate = 44100;
    const auto o = build();
    EXPECT_EQ(o.FrameRate, "29.97");
    EXPECT_EQ(o.Aspect, "1.33333333333333");
    job.FrameRate = 25;
    // A whole rate is written without a point or trailing zeros.
    EXPECT_EQ(build().FrameRate, "25");
    // Both settings hold for the whole process, so they have to go back or later tests would run
    // with a decimal comma. EXPECT does not leave the test on failure, so these lines are still
    // reached.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, "C");
}

namespace {

// The device's encoder lines; the lines of the job's track choices and the
// deinterlacing have a test of their own (TrackOptionLines).
QStringList extLines(const engine::TOutputOptions &o)
{
    // Skipping empty parts drops the piece after the closing line break. The order of the lines is
    // kept, so comparing the lists checks the order too.
    QStringList lines;
    for (const QString &line : QString::fromStdString(o.ExtOptions).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const bool track = line.startsWith(QLatin1String("deinterlace=")) ||
                           line.startsWith(QLatin1String("audio_")) || line.startsWith(QLatin1String("subtitle_"));
        if (!track) {
            lines << line;
        }
    }
    return lines;
}

} // namespace

TEST_F(BuilderTest, DeviceSetsTheEncoderToWhatItPlays)
{
    struct Case {
        const char *device;
        const char *videoEncoder;
        QStringList lines;
        int maxRate, bufSize, tolerance;
    };
    // In the H.264 rows the buffer equals the highest rate and rc_init_occupancy is half of it,
    // for example 1250000 of 2500000. The mpeg4 row has no such line and sets a bit rate tolerance
    // instead. "Default" counts as H.264 once a device is named.
    const QList<Case> cases{
        {"iPod", "h264",
         {"pix_fmt=yuv420p", "tonemap=bt709", "profile:v=baseline", "level:v=3.0", "rc_init_occupancy=1250000",
          "profile:a=aac_low"},
         2500000, 2500000, -1},
        {"iPad", "h264",
         {"pix_fmt=yuv420p", "tonemap=bt709", "profile:v=main", "level:v=3.1", "rc_init_occupancy=7000000",
          "profile:a=aac_low"},
         14000000, 14000000, -1},
        {"Apple TV 3", "Default",
         {"pix_fmt=yuv420p", "tonemap=bt709", "profile:v=high", "level:v=4.0", "rc_init_occupancy=12500000",
          "profile:a=aac_low"},
         25000000, 25000000, -1},
        {"iPhone", "mpeg4",
         {"pix_fmt=yuv420p", "tonemap=bt709", "bf:v=0", "profile:v=mpeg4_sp", "level:v=4", "profile:a=aac_low"},
         2500000, 2500000, 150000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        job = videoJob(640, 480, 640, 480);
        job.Device = c.device;
        job.VideoEncoder = c.videoEncoder;
        job.AudioEncoder = "aac";
        job.VideoBitrate = 1500000;
        job.FrameRate = 29.97;
        job.SampleRate = 44100;
        job.AudioBitrate = 128000;
        job.Channels = 2;
        const engine::TOutputOptions o = build();
        EXPECT_EQ(extLines(o), c.lines);
        EXPECT_EQ(o.VideoMaxRate, c.maxRate);
        EXPECT_EQ(o.VideoBufSize, c.bufSize);
        EXPECT_EQ(o.VideoBitrateTolerance, c.tolerance);
        // The job's 1500000 is below the limit in each row, so it goes through unchanged: limits
        // cut values down but do not raise them.
        EXPECT_EQ(o.VideoBitrate, 1500000);
        EXPECT_EQ(o.FrameRate, "29.97");
        EXPECT_EQ(o.VideoCodec, std::string(QString(c.videoEncoder) == "mpeg4" ? "mpeg4" : "libx264"));
        EXPECT_EQ(o.AudioCodec, "libfaac");
    }

    // Without a device nothing of it is set: a hand-made profile converts as before.
    job = videoJob(640, 480, 640, 480);
    job.VideoEncoder = "h264";
    const engine::TOutputOptions plain = build();
    EXPECT_TRUE(extLines(plain).isEmpty());
    EXPECT_EQ(plain.VideoMaxRate, -1);
}

TEST_F(BuilderTest, DeviceLimitsBringValuesWithin)
{
    // Values a saved profile or a hand-made catalogue may hold beyond the lists.
    job = videoJob(1920, 1080, 1920, 1080);
    job.Device = "iPad";
    job.VideoEncoder = "h264";
    job.VideoBitrate = 20000000;
    job.FrameRate = 60;
    job.AudioBitrate = 320000;
    job.SampleRate = 96000;
    job.Channels = 6;
    // Each value above the iPad's limit comes back at the limit. The picture shrinks by two thirds
    // on both sides, from 1920x1080 to 1280x720, which keeps the aspect at 1.777.
    engine::TOutputOptions o = build();
    EXPECT_EQ(o.FrameSize, "1280x720");
    EXPECT_EQ(o.Aspect, "1.77777777777778");
    EXPECT_EQ(o.FrameRate, "30");
    EXPECT_EQ(o.VideoBitrate, 14000000);
    EXPECT_EQ(o.AudioBitrate, 160000);
    EXPECT_EQ(o.AudioSampleRate, 48000);
    EXPECT_EQ(o.AudioChannels, 2);

    // MPEG-4 Part 2 stops at 640x480 and aims under 2.5 Mbit/s on every generation.
    job = videoJob(1280, 720, 1280, 720);
    job.Device = "iPad 3";
    job.VideoEncoder = "mpeg4";
    job.VideoBitrate = 6000000;
    job.FrameRate = 25;
    o = build();
    // Halving 1280x720 gives 640x360, the largest 16:9 picture inside 640x480. The bit rate of
    // 2375000 is 95 percent of 2.5 Mbit/s.
    EXPECT_EQ(o.FrameSize, "640x360");
    EXPECT_EQ(o.VideoBitrate, 2375000);
    EXPECT_TRUE(extLines(o).contains("level:v=4"));

    // The iPod container keeps no colour tags beside MPEG-4 Part 2: such an M4V is written by the MP4 writer.
    job = videoJob(640, 480, 640, 480, ".m4v");
    job.Device = "iPod";
    job.VideoEncoder = "mpeg4";
    EXPECT_EQ(build().FileFormat, "mp4");
    // The same job with H.264 needs no other writer, so the format stays empty.
    job.VideoEncoder = "h264";
    EXPECT_EQ(build().FileFormat, "");

    // No rate in the profile: a source within the limit keeps its own, a faster one gets the limit.
    job = videoJob(640, 480, 640, 480);
    job.Device = "iPod";
    job.FrameRate = 0;
    job.SourceFrameRate = 25;
    // An empty rate means that none is asked for and the source's 25 is kept.
    EXPECT_TRUE(build().FrameRate.empty());
    job.SourceFrameRate = 59.94;
    EXPECT_EQ(build().FrameRate, "30");
    // A source rate of 0 is unknown and might be above the limit, so the limit is set as for a
    // fast source.
    job.SourceFrameRate = 0;
    EXPECT_EQ(build().FrameRate, "30");

    // Sound alone: up to 320 kbit/s, AAC or MP3, and no picture options.
    job = videoJob(640, 480, 0, 0, ".mp3");
    job.Device = "iPod";
    job.AudioEncoder = "mp3";
    job.AudioBitrate = 320000;
    job.SampleRate = 0;
    o = build();
    EXPECT_TRUE(o.VideoDisable);
    EXPECT_EQ(o.AudioCodec, "libmp3lame");
    // The full 320000 is kept here, whereas the same value beside a picture was cut to 160000
    // above. The unset sample rate becomes 48000.
    EXPECT_EQ(o.AudioBitrate, 320000);
    EXPECT_EQ(o.AudioSampleRate, 48000);
    EXPECT_TRUE(extLines(o).isEmpty());
    job = videoJob(640, 480, 0, 0, ".m4a");
    job.Device = "iPod";
    job.AudioEncoder = "Default";
    job.AudioBitrate = 384000;
    o = build();
    EXPECT_EQ(o.AudioCodec, "libfaac");
    // 384000 is cut to the limit for sound alone. The AAC profile line appears because the default
    // encoder for .m4a is AAC; the MP3 job had no such line.
    EXPECT_EQ(o.AudioBitrate, 320000);
    EXPECT_EQ(extLines(o), QStringList{"profile:a=aac_low"});
}

TEST_F(BuilderTest, TrackChoicesAndDeinterlacingBecomeEngineLines)
{
    using engine::DeinterlaceMode;
    struct Case {
        const char *what;
        std::function<void(TTree &)> adjust;
        DeinterlaceMode deinterlace;
        bool mergePass;
        QStringList lines;
        bool subtitles; // the output may carry subtitles
    };
    // The job counts tracks from 1 and the engine from 0, so audio track 2 becomes audio_stream=1
    // and subtitle track 3 becomes subtitle_stream=2. The value -1 means every track for audio but
    // none for subtitles. The Never mode writes no deinterlace line at all.
    const QList<Case> cases{
        {"untouched", {}, DeinterlaceMode::Automatic, false,
         {"deinterlace=auto", "audio_stream=default", "subtitle_stream=default"}, true},
        {"always, second track, no subtitles",
         [](TTree &j) {
             j.AudioTrack = 2;
             j.SubtitleTrack = -1;
         },
         DeinterlaceMode::Always, false, {"deinterlace=on", "audio_stream=1"}, false},
        {"never, the profile's language, a burned forced track",
         [](TTree &j) {
             // The language is written in lower case. It comes with audio_stream=default, as no
             // track number is chosen.
             j.AudioLanguage = "FRA";
             j.SubtitleTrack = 3;
             j.SubtitleBurn = true;
             j.SubtitleForcedOnly = true;
         },
         DeinterlaceMode::Never, false,
         {"audio_stream=default", "audio_language=fra", "subtitle_stream=2", "subtitle_burn=1", "subtitle_forced=1"},
         true},
        {"every track and a file beside the source",
         [](TTree &j) {
             j.AudioTrack = -1;
             // A subtitle file takes the place of the subtitle_stream line. Lines are separated by
             // line breaks, so a name that contains one could not be passed on whole, and a later
             // row expects it to be ignored.
             j.SubtitleFile = "/media/in/Holiday.fr.srt";
         },
         DeinterlaceMode::Never, false, {"audio_stream=all", "subtitle_file=/media/in/Holiday.fr.srt"}, true},
        {"every track into AVI: the file's default",
         [](TTree &j) {
             j.AudioTrack = -1;
             j.Extension = ".avi";
         },
         DeinterlaceMode::Never, false, {"audio_stream=default", "subtitle_stream=default"}, true},
        {"a name with a line break is no file",
         [](TTree &j) { j.SubtitleFile = "/media/in/Two\nlines.srt"; }, DeinterlaceMode::Never, false,
         {"audio_stream=default", "subtitle_stream=default"}, true},
        {"sound only", [](TTree &j) { j.Width = j.Height = 0; }, DeinterlaceMode::Automatic, false,
         {"audio_stream=default"}, false},
        {"merge pass: the joined files' own", [](TTree &j) { j.AudioTrack = -1; }, DeinterlaceMode::Automatic, true,
         {"deinterlace=auto", "audio_stream=default"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        job = videoJob(640, 480, 320, 240);
        // The first row has an empty function, and calling an empty std::function throws.
        if (c.adjust) {
            c.adjust(job);
        }
        TBuildContext ctx = context();
        ctx.Deinterlace = c.deinterlace;
        ctx.MergePass = c.mergePass;
        // Called directly to compare the exact list and its order. The built options are then
        // searched for each line with its line break, because they also hold other lines.
        EXPECT_EQ(convert::TrackOptionLines(job, ctx), c.lines);
        const engine::TOutputOptions o = BuildOutputOptions(ctx);
        // The merge pass writes no subtitle line and still leaves subtitles enabled, so this flag
        // needs a column of its own and cannot be read from the lines.
        EXPECT_EQ(o.SubtitleDisable, !c.subtitles);
        for (const QString &line : c.lines) {
            EXPECT_TRUE(QString::fromStdString(o.ExtOptions).contains(line + QStringLiteral("\r\n")));
        }
    }
}
