// The sound and subtitles a user wants from a film with several of each: the
// choices of a job through the options builder and the engine, read back
// with ffprobe (the sound by its tone), and subtitle files beside the source,
// good and bad.
#include "../testsupport.h"
#include "deviceconvert.h"
#include "engine/avlib.h"
#include "engine/subtitles.h"
#include "jobs/sourcetracks.h"
#include "realsources.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace realsources;

namespace {

// The picture at `seconds` as RGB rows (320x240 outputs).
QByteArray pictureAt(const QString &file, double seconds)
{
    // Putting -ss before -i makes ffmpeg seek in the input, and the single frame arrives on
    // standard output as bare bytes with no header. A 320x240 picture is therefore 320 * 240 * 3 =
    // 230400 bytes. No status is returned: if ffmpeg delivers nothing, the array is empty or
    // short, so check its size before relying on a comparison.
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", QString::number(seconds), "-i", file, "-frames:v", "1",
                                       "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// Pixels of two RGB pictures over rows [top, bottom) that differ by more than
// coding noise can make them: letters drawn over one of them.
int changedPixels(const QByteArray &a, const QByteArray &b, int width, int top, int bottom)
{
    // A pixel counts once, by the largest difference among its three channels. Positions beyond
    // the end of either array are skipped and so count as unchanged; two empty pictures compare as
    // alike.
    int changed = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < width; ++x) {
            int most = 0;
            for (int c = 0; c < 3; ++c) {
                // Rows are packed without padding, three bytes a pixel: x = 0 in row 180 of a 320
                // wide picture starts at byte 180 * 320 * 3 = 172800.
                const qsizetype i = (static_cast<qsizetype>(y) * width + x) * 3 + c;
                if (i < a.size() && i < b.size()) {
                    // Plain char may be signed, and then 0xFF against 0x00 would differ by 1
                    // instead of 255; the casts prevent that.
                    most = std::max(most, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
                }
            }
            changed += most > 80 ? 1 : 0;
        }
    }
    return changed;
}

QString codecOf(const QString &file, const QString &stream)
{
    return testsupport::ffprobe(file, QStringLiteral("stream=codec_name"), stream);
}

class Tracks : public ::testing::Test
{
  protected:
    // Runs once before the first test of the suite, so the profiles are loaded a single time and
    // shared through the static member.
    static void SetUpTestSuite() { formats = devicetest::shippedProfiles(); }

    devicetest::Conversion convert(const QString &name, const std::function<void(jobs::TTree &)> &adjust,
                                   const QString &source = QString())
    {
        // Tests that compare raw pictures depend on this profile's 320x240 output; another size
        // would break their row ranges and byte counts.
        const int ipod = profileIndex(formats, QStringLiteral("iPod H.264 Video (320x240)"));
        const devicetest::Conversion c =
            devicetest::convert(source.isEmpty() ? Sources::instance().twoTracks() : source, formats, ipod,
                                Sources::instance().folder(name), adjust);
        // A function that returns a value cannot use ASSERT, so a failed conversion is recorded
        // here and the caller has to check ok before it opens the output.
        EXPECT_TRUE(c.ok) << name.toStdString() << ": " << c.error.toStdString();
        return c;
    }

    static profiles::TFormats formats;
};

profiles::TFormats Tracks::formats;

} // namespace

TEST_F(Tracks, EachChoiceGivesItsSoundAndSubtitles)
{
    // The lines as the source holds them (behind the pictures' start by the sound's priming, as the tool writes).
    const QVector<Cue> full = subtitleCues(Sources::instance().twoTracks(), 0);
    // The index counts subtitle streams from 0, while the job's track numbers below count from 1:
    // SubtitleTrack = 1 expects the lines read here with index 0.
    const QVector<Cue> forced = subtitleCues(Sources::instance().twoTracks(), 1);
    ASSERT_EQ(full.size(), 3);
    ASSERT_EQ(forced.size(), 1);
    EXPECT_EQ(full[1].text, "Second line");
    EXPECT_NEAR(full[1].end - full[1].start, 0.4, 0.001);
    EXPECT_EQ(forced[0].text, "Foreign speech");
    const struct {
        const char *name;
        // In a job, -1 means every track for AudioTrack but no track for SubtitleTrack. The first
        // row holds an empty function, so the conversion helper has to accept one without calling
        // it.
        std::function<void(jobs::TTree &)> adjust;
        QVector<double> tones; // one a sound track, in order
        QVector<Cue> cues;     // of the soft subtitle track; none: no such track
    } cases[] = {
        // Untouched: the file's default sound, and its forced track (no track is marked default).
        {"automatic", {}, {440}, forced},
        {"second sound", [](jobs::TTree &j) { j.AudioTrack = 2; }, {880}, forced},
        {"profile language", [](jobs::TTree &j) { j.AudioLanguage = "fra"; }, {880}, forced},
        {"every sound", [](jobs::TTree &j) { j.AudioTrack = -1; }, {440, 880}, forced},
        {"full subtitles", [](jobs::TTree &j) { j.SubtitleTrack = 1; }, {440}, full},
        {"forced only",
         [](jobs::TTree &j) {
             // Track 1 is the full one, yet the expected lines are those of the forced track:
             // asking for forced lines outweighs the track number.
             j.SubtitleTrack = 1;
             j.SubtitleForcedOnly = true;
         },
         {440},
         forced},
        {"no subtitles", [](jobs::TTree &j) { j.SubtitleTrack = -1; }, {440}, {}},
    };
    for (const auto &c : cases) {
        // The row's name also names the output folder, hence the underscores and the need for
        // distinct names.
        const devicetest::Conversion out = convert(QString::fromLatin1(c.name).replace(' ', '_'), c.adjust);
        ASSERT_TRUE(out.ok) << c.name;
        ASSERT_EQ(streamCount(out.output, "audio"), c.tones.size()) << c.name;
        for (int i = 0; i < c.tones.size(); ++i) {
            // 15 Hz either way leaves room for measuring error and still keeps 440 and 880 well
            // apart.
            EXPECT_NEAR(toneFrequency(out.output, i), c.tones[i], 15) << c.name << ", sound " << i;
        }
        // With several sounds exactly one may be marked as default, and it has to be the first.
        if (c.tones.size() > 1) {
            EXPECT_EQ(testsupport::ffprobe(out.output, "stream_disposition=default", "a:0"), "1") << c.name;
            EXPECT_EQ(testsupport::ffprobe(out.output, "stream_disposition=default", "a:1"), "0") << c.name;
        }
        ASSERT_EQ(streamCount(out.output, "subtitle"), c.cues.isEmpty() ? 0 : 1) << c.name;
        if (c.cues.isEmpty()) {
            // Without a subtitle stream there is no s:0 to probe, so the row ends here.
            continue;
        }
        EXPECT_EQ(codecOf(out.output, "s:0"), "mov_text") << c.name;
        const QVector<Cue> cues = subtitleCues(out.output);
        ASSERT_EQ(cues.size(), c.cues.size()) << c.name;
        for (int i = 0; i < cues.size(); ++i) {
            EXPECT_NEAR(cues[i].start, c.cues[i].start, 0.02) << c.name << ", line " << i;
            EXPECT_NEAR(cues[i].end, c.cues[i].end, 0.02) << c.name << ", line " << i;
            EXPECT_EQ(cues[i].text, c.cues[i].text) << c.name;
        }
    }
}

TEST_F(Tracks, BurnedTextShowsInThePictureOnlyWhileItsLineLasts)
{
    // The two conversions differ in their subtitle settings alone, so anything beyond coding noise
    // between their pictures comes from the drawn text.
    const devicetest::Conversion plain = convert("burn_none", [](jobs::TTree &j) { j.SubtitleTrack = -1; });
    const devicetest::Conversion burned = convert("burn_full", [](jobs::TTree &j) {
        j.SubtitleTrack = 1;
        j.SubtitleBurn = true;
    });
    ASSERT_TRUE(plain.ok && burned.ok);
    EXPECT_EQ(streamCount(burned.output, "subtitle"), 0);
    // "First line" shows from 0.2 to 0.6 s, at the bottom of the picture.
    const QByteArray withText = pictureAt(burned.output, 0.4);
    const QByteArray without = pictureAt(plain.output, 0.4);
    // Checked first because changedPixels passes over missing bytes, and a failed grab would look
    // like a picture without changes.
    ASSERT_EQ(withText.size(), 320 * 240 * 3);
    ASSERT_EQ(without.size(), withText.size());
    // Rows 180 to 239 are the bottom quarter, 320 * 60 = 19200 pixels, of which more than 300 must
    // change.
    const int letters = changedPixels(withText, without, 320, 180, 240);
    EXPECT_GT(letters, 300);
    // The limit scales with the lettering: 400 changed pixels below allow at most 19 in the upper
    // rows.
    EXPECT_LT(changedPixels(withText, without, 320, 0, 150), letters / 20);
    // Between lines the pictures are alike again.
    EXPECT_LT(changedPixels(pictureAt(burned.output, 0.7), pictureAt(plain.output, 0.7), 320, 180, 240), letters / 20);
}

TEST_F(Tracks, SubtitleFilesBesideTheSource)
{
    const QString dir = Sources::instance().folder(QStringLiteral("beside"));
    const QString film = dir + QStringLiteral("/Film night.mp4");
    // QFile::copy does not overwrite, so this fails if the film is already in the folder.
    ASSERT_TRUE(QFile::copy(Sources::instance().progressive(), film));
    // Written on a Western Windows system: Windows-1252, no byte-order mark.
    QFile srt(dir + QStringLiteral("/Film night.srt"));
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    // The bytes E9 and E8, each followed by an ASCII character, are not valid UTF-8, so the reader
    // has to fall back to another encoding to get the accents right.
    srt.write("1\r\n00:00:00,100 --> 00:00:00,700\r\nCaf\xe9 cr\xe8me\r\n\r\n");
    srt.close();
    QFile french(dir + QStringLiteral("/Film night.fr.srt"));
    ASSERT_TRUE(french.open(QIODevice::WriteOnly));
    // The literal is split after the byte-order mark because a hex escape takes in every hex digit
    // that follows, and the cue number 1 would become part of \xBF.
    french.write("\xEF\xBB\xBF" "1\n00:00:00,200 --> 00:00:00,500\nBonjour \xc3\xa0 tous\n\n");
    french.close();
    // Shares just the first word of the film's name, so it must not be among the files found.
    QFile other(dir + QStringLiteral("/Film.srt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    const QVector<jobs::TSubtitleFile> files = jobs::SubtitleFilesBeside(film);
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].Path.endsWith("Film night.fr.srt"));
    EXPECT_EQ(files[0].Language, "fr");
    EXPECT_TRUE(files[1].Path.endsWith("Film night.srt"));

    const struct {
        QString file;
        QString text;
    } cases[] = {{files[1].Path, QStringLiteral("Café crème")}, {files[0].Path, QStringLiteral("Bonjour à tous")}};
    for (const auto &c : cases) {
        // The address difference gives the row number, 0 or 1, for the folder name. It works
        // because c is a reference into the array; a copy would have an unrelated address.
        const devicetest::Conversion out = convert(QStringLiteral("beside_out_%1").arg(&c - cases),
                                                   [&](jobs::TTree &j) { j.SubtitleFile = c.file; }, film);
        ASSERT_TRUE(out.ok);
        const QVector<Cue> cues = subtitleCues(out.output);
        ASSERT_EQ(cues.size(), 1) << c.file.toStdString();
        EXPECT_EQ(cues[0].text, c.text);
        EXPECT_TRUE(out.warning.isEmpty()) << out.warning.toStdString();
    }
}

TEST_F(Tracks, AnUnusableSubtitleFileIsNamedAndTheConversionGoesOn)
{
    const QString dir = Sources::instance().folder(QStringLiteral("bad"));
    const struct {
        const char *name;
        // A byte array because the binary row contains zeros, which would end a C string. Its
        // length of 16 is the 15 written bytes plus the literal's own terminator.
        QByteArray bytes;
        const char *remark;
    } cases[] = {
        {"empty.srt", QByteArray(), "empty.srt is empty"},
        {"blank.srt", QByteArray("\r\n  \r\n"), "blank.srt is empty"},
        {"binary.srt", QByteArray("\x00\x01\x02\xff\xfe\x00\x10garbage\x00", 16), "binary.srt is not a subtitle file"},
        {"backwards.srt",
         "1\n00:00:00,800 --> 00:00:00,200\nBackwards\n\n2\n00:00:01,000 --> 00:00:00,100\nAgain\n\n",
         "backwards.srt has broken timings"},
        {"missing.srt", QByteArray(), "missing.srt cannot be read"},
    };
    for (const auto &c : cases) {
        const QString path = dir + QLatin1Char('/') + QString::fromLatin1(c.name);
        // The missing file is never created, but its path still goes to the job.
        if (QString::fromLatin1(c.name) != QLatin1String("missing.srt")) {
            // The file object is local to this block, so it is flushed and closed before the
            // conversion reads the path.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        const devicetest::Conversion out =
            convert(QStringLiteral("bad_%1").arg(c.name), [&](jobs::TTree &j) { j.SubtitleFile = path; },
                    Sources::instance().progressive());
        ASSERT_TRUE(out.ok) << c.name;
        EXPECT_EQ(streamCount(out.output, "subtitle"), 0) << c.name;
        EXPECT_TRUE(out.warning.startsWith(QLatin1String(c.remark))) << c.name << ": " << out.warning.toStdString();
        EXPECT_TRUE(out.warning.contains(QLatin1String("converted without subtitles"))) << c.name;
    }
}

TEST(BitmapSubtitles, DrawnInThePicturesOwnFormatWhileTheyShow)
{
    std::string error;
    ASSERT_TRUE(engine::loadLibraries((testsupport::distDir() + "/LibAV").toStdString(), error)) << error;
    // A DVD-like subtitle: a 16x4 block of white at (8, 40) on a 64x48 canvas,
    // and a forced 4x4 block at (40, 8).
    std::vector<uint8_t> plain(16 * 4, 1);
    std::vector<uint8_t> forcedPixels(4 * 4, 1);
    // Each pixel byte is an index into this table: 0 is fully transparent, 1 is opaque white. Both
    // blocks are filled with 1.
    uint32_t palette[2] = {0x00000000u, 0xFFFFFFFFu};
    AVSubtitleRect a{};
    a.x = 8;
    a.y = 40;
    a.w = 16;
    a.h = 4;
    a.nb_colors = 2;
    a.type = SUBTITLE_BITMAP;
    a.data[0] = plain.data();
    a.linesize[0] = 16;
    a.data[1] = reinterpret_cast<uint8_t *>(palette);
    // The copy shares the palette and the bitmap type with the first block; position, size, pixels
    // and the forced flag are replaced below.
    AVSubtitleRect b = a;
    b.x = 40;
    b.y = 8;
    b.w = b.h = 4;
    b.data[0] = forcedPixels.data();
    b.linesize[0] = 4;
    b.flags = AV_SUBTITLE_FLAG_FORCED;
    AVSubtitleRect *rects[2] = {&a, &b};
    // The rectangles, pixels and palette belong to the test's own variables, so this structure
    // must not be given to avsubtitle_free.
    AVSubtitle sub{};
    sub.num_rects = 2;
    sub.rects = rects;

    auto picture = [](AVPixelFormat format) {
        engine::FramePtr frame = engine::makeFrame();
        frame->width = 64;
        frame->height = 48;
        frame->format = format;
        // Size and format have to be set before the buffer is allocated. Rows may be padded, which
        // is why the code below steps by linesize and not by 64.
        EXPECT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
        return frame;
    };
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P10LE}) {
        for (const bool forcedOnly : {false, true}) {
            SCOPED_TRACE(std::string(ff::av_get_pix_fmt_name(format)) + (forcedOnly ? ", forced only" : ""));
            engine::BitmapSubtitles subtitles;
            subtitles.setCanvas(64, 48);
            subtitles.add(sub, 1000000, 2000000, forcedOnly);
            engine::FramePtr frame = picture(format);
            // Ten-bit samples hold the eight-bit levels times four: 16 becomes 64 and 235 becomes
            // 940.
            const int shift = format == AV_PIX_FMT_YUV420P10LE ? 2 : 0;
            auto luma = [&](int x, int y) {
                const uint8_t *p = frame->data[0] + y * frame->linesize[0];
                // Ten-bit samples take two bytes, low byte first: AC 03 is 940, and shifting by 2
                // gives 235 again, so one set of expectations serves the three formats.
                return shift ? (p[2 * x] | (p[2 * x + 1] << 8)) >> shift : p[x];
            };
            // Resets the brightness plane to black, level 16. The colour planes stay as they were,
            // since no check reads them.
            auto clear = [&] {
                for (int y = 0; y < 48; ++y) {
                    for (int x = 0; x < 64; ++x) {
                        uint8_t *p = frame->data[0] + y * frame->linesize[0];
                        if (shift) {
                            p[2 * x] = static_cast<uint8_t>((16 << shift) & 0xFF);
                            p[2 * x + 1] = static_cast<uint8_t>((16 << shift) >> 8);
                        } else {
                            p[x] = 16;
                        }
                    }
                }
            };
            clear();
            // Having nothing to show at this time still counts as success; false is expected for
            // the unsupported format at the end.
            ASSERT_TRUE(subtitles.draw(frame.get(), 500000)); // before it shows
            EXPECT_EQ(luma(10, 41), 16);
            ASSERT_TRUE(subtitles.draw(frame.get(), 1500000));
            // (10, 41) lies in the ordinary block, x 8 to 23 and y 40 to 43, which must stay away
            // when just forced ones are wanted. (41, 9) lies in the forced block and shows either
            // way.
            EXPECT_EQ(luma(10, 41), forcedOnly ? 16 : 235);
            EXPECT_EQ(luma(41, 9), 235);
            EXPECT_EQ(luma(30, 20), 16) << "outside the subtitle";
            // Drawing changes the frame in place, so without this reset the white from the
            // previous step would still be there.
            clear();
            ASSERT_TRUE(subtitles.draw(frame.get(), 2500000)); // after its end
            EXPECT_EQ(luma(41, 9), 16);
        }
    }
    // A picture format it cannot draw on is left alone and says so.
    engine::BitmapSubtitles subtitles;
    // The subtitle covers the time drawn below, so the refusal is due to the picture format and
    // not to an absent subtitle.
    subtitles.add(sub, 0, 1000000, false);
    engine::FramePtr rgb = picture(AV_PIX_FMT_RGB24);
    EXPECT_FALSE(subtitles.draw(rgb.get(), 500000));
}
