// Interlaced camcorder, disc and TV pictures converted without combs: the
// comb count on sources whose flags say nothing, the conversion against the
// FFmpeg tool's bwdif, progressive sources untouched, the editors' pictures.
#include "../testsupport.h"
#include "convert/optionsbuilder.h"
#include "deviceconvert.h"
#include "engine/avlib.h"
#include "engine/bitmap24.h"
#include "engine/interlace.h"
#include "engine/convertsupport.h"
#include "engine/probe.h"
#include "realsources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>

using namespace realsources;

namespace {

// Loads the FFmpeg libraries for the tests that call the engine's functions directly, without a
// conversion object. It reports the error itself and returns the result, so a caller can stop with
// ASSERT_TRUE before using a library that is not there.
bool librariesLoaded()
{
    std::string error;
    const bool ok = engine::loadLibraries((testsupport::distDir() + "/LibAV").toStdString(), error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// The FFmpeg tool's deinterlacing and scaling of `source` into the profile's
// frame, raw, with the colour step the device conversion takes for it.
QString toolReference(const QString &source, const jobs::TTree &job, const QString &colour, const QString &raw)
{
    // Size and borders are worked out from the converted job's own figures. A reference placed
    // even a few pixels differently would lower the PSNR for reasons that have nothing to do with
    // deinterlacing.
    const convert::TFitting f = convert::FitPicture(job.SourceWidth, job.SourceHeight, job.Width, job.Height,
                                                    convert::SourcePixelAspect(job));
    // bwdif has to come before the scaling, which would otherwise blend lines of the two fields.
    // send_frame gives one picture for each one read, so the pictures still pair up with the
    // output, and deint=all ignores the pictures' own marks.
    QString chain = QStringLiteral("bwdif=mode=send_frame:parity=auto:deint=all,scale=%1:%2,pad=%3:%4:%5:%6:black")
                        .arg(f.FrameWidth)
                        .arg(f.FrameHeight)
                        .arg(job.Width)
                        .arg(job.Height)
                        .arg(f.PadLeft)
                        .arg(f.PadTop);
    if (!colour.isEmpty()) {
        chain += QLatin1Char(',') + colour;
    }
    // Raw video has no header: whoever reads the file must be told its width and height, and the
    // pixel format is fixed to yuv420p.
    EXPECT_TRUE(testsupport::ffmpeg({"-i", source, "-vf", chain + QStringLiteral(",format=yuv420p"), "-f", "rawvideo",
                                     "-pix_fmt", "yuv420p", raw}));
    return raw;
}

// How much each line differs from the mean of its two neighbours: the combs
// of a woven moving picture.
double combEnergy(const engine::Bitmap24 &b)
{
    double sum = 0;
    // The first and the last line have only one neighbour and are left out; a picture of fewer
    // than three lines gives 0.
    for (int y = 1; y + 1 < b.height(); ++y) {
        const uint8_t *up = b.scanLine(y - 1);
        const uint8_t *row = b.scanLine(y);
        const uint8_t *down = b.scanLine(y + 1);
        // Three bytes a pixel, each colour compared with the same colour above and below.
        for (int x = 0; x < b.width() * 3; ++x) {
            // Twice the distance from the neighbours' mean, which avoids halves: lines of 100,
            // 200, 100 give 200, while an even slope of 10, 20, 30 gives 0. The bytes are widened
            // to int, so the difference may be negative.
            sum += std::abs(2 * row[x] - up[x] - down[x]);
        }
    }
    // Taken per pixel, so that the picture's size does not count. The figure serves only for
    // comparing two versions of the same picture.
    return sum / (static_cast<double>(b.width()) * b.height());
}

} // namespace

TEST(Deinterlacing, InterlacedSourcesMatchTheToolsBwdifWhereCombsWereBefore)
{
    const profiles::TFormats formats = devicetest::shippedProfiles();
    const int ipadHd = profileIndex(formats, QStringLiteral("iPad HD H.264 Video (1280x720)"));
    ASSERT_GE(ipadHd, 0);
    Sources &s = Sources::instance();
    // An untagged standard-definition picture counts as BT.601 and is converted to BT.709.
    const QString sdColour = QStringLiteral("scale=in_color_matrix=bt601:out_color_matrix=bt709:in_range=tv:"
                                            "out_range=tv:flags=bicubic+accurate_rnd+full_chroma_int");
    // An empty colour string leaves the colour step out of the reference.
    const struct {
        QString source;
        QString colour;
    } cases[] = {{s.interlaced576(), sdColour}, {s.interlaced1080(), QString()}};
    // At the source's own 25 frames a second, so that the pictures pair up one to one.
    const auto sourceRate = [](jobs::TTree &j) { j.FrameRate = 25; };
    for (const auto &c : cases) {
        const QString name = QFileInfo(c.source).completeBaseName();
        const devicetest::Conversion clean =
            devicetest::convert(c.source, formats, ipadHd, s.folder(name + "_auto"), sourceRate);
        ASSERT_TRUE(clean.ok) << clean.error.toStdString();
        // The same conversion with deinterlacing switched off is the counter-check: it must be
        // clearly further from the reference.
        const devicetest::Conversion combed = devicetest::convert(c.source, formats, ipadHd, s.folder(name + "_never"),
                                                                  sourceRate, engine::DeinterlaceMode::Never);
        ASSERT_TRUE(combed.ok) << combed.error.toStdString();
        // The reference is built from the job as it was converted, and both outputs are measured
        // against this one file.
        const QString raw = toolReference(c.source, clean.job, c.colour, s.path(name + "_reference.yuv"));
        const double deinterlaced = devicetest::psnrAgainstRaw(clean.output, raw, clean.job.Width, clean.job.Height);
        const double asBefore = devicetest::psnrAgainstRaw(combed.output, raw, clean.job.Width, clean.job.Height);
        EXPECT_GE(deinterlaced, 35.0) << name.toStdString();
        // The 5 dB gap shows that the source really had combs and that removing them made the
        // match. With 38 dB deinterlaced, for example, the combed output must stay below 33 dB.
        EXPECT_LT(asBefore, deinterlaced - 5.0) << name.toStdString() << ": deinterlaced " << deinterlaced;
        std::printf("[ figures  ] %s: %.2f dB deinterlaced, %.2f dB without\n", qPrintable(name), deinterlaced,
                    asBefore);
    }
}

TEST(Deinterlacing, ProgressivePicturesComeOutAsWithoutDeinterlacing)
{
    // The pictures as they enter the encoder, compared through a lossless
    // single-threaded H.264 (x264's rate control on several threads does not
    // give the same bytes twice). A progressive source, and progressive
    // pictures in a file whose container says "top field first": the decoder
    // marks those pictures progressive, and Automatic trusts the pictures' own
    // marks. The woven source shows the comparison can tell.
    engine::TFFmpegVCL vcl;
    ASSERT_TRUE(convertsupport::loadEngine(vcl));
    Sources &s = Sources::instance();
    const struct {
        QString source;
        bool same;
    } cases[] = {{s.progressive(), true}, {s.flaggedProgressive(), true}, {s.interlaced576(), false}};
    for (const auto &c : cases) {
        const QString name = QFileInfo(c.source).completeBaseName();
        QString hashes[2];
        for (int i = 0; i < 2; ++i) {
            engine::TOutputOptions o;
            engine::InitOutputOptions(o);
            o.VideoCodec = "libx264";
            // Only the pictures are compared, so the sound is left out.
            o.AudioDisable = true;
            o.FrameSize = "320x180";
            // The two rounds differ in the deinterlace option alone: round 0 is Automatic, round 1
            // is off. Any difference between the hashes therefore comes from the filter.
            o.ExtOptions = std::string("qp=0\nthreads=1\npreset=ultrafast\ndeinterlace=") + (i == 0 ? "auto" : "off");
            const QString out = s.folder(QStringLiteral("same")) + QStringLiteral("/%1_%2.mkv").arg(name).arg(i);
            ASSERT_TRUE(convertsupport::addTask(vcl, {c.source}, out, o));
            const convertsupport::RunRecord run = convertsupport::runTasks(vcl);
            // Each round adds a single task, and the list is cleared so that the next one is task
            // 0 again.
            vcl.ClearTasks();
            ASSERT_TRUE(run.task(0) && run.task(0)->Finished) << name.toStdString();
            hashes[i] = pictureHashes(out);
        }
        // Two empty results would be equal too and would let a progressive case pass without a
        // picture compared.
        EXPECT_FALSE(hashes[0].isEmpty());
        // Works in both directions: the progressive sources must give equal hashes and the woven
        // one different hashes.
        EXPECT_EQ(hashes[0] == hashes[1], c.same) << name.toStdString();
    }
}

TEST(Deinterlacing, CombCountTellsInterlacedFromProgressive)
{
    ASSERT_TRUE(librariesLoaded());
    // Every source coded as progressive pictures, so only the count can tell.
    const struct {
        const char *name;
        const char *source;
        // "null" passes the pictures through. tinterlace weaves two pictures into one, so those
        // sources start at 50 a second and end at 25. The 2-3 telecine spreads four film pictures
        // over ten fields, that is five pictures, of which only some are combed.
        const char *filter;
        engine::ScanType expected;
    } cases[] = {
        {"testsrc2", "testsrc2=size=352x288:rate=25", "null", engine::ScanType::Progressive},
        {"testsrc2 at 640x360", "testsrc2=size=640x360:rate=25", "null", engine::ScanType::Progressive},
        {"cellauto", "cellauto=size=352x288:rate=25", "null", engine::ScanType::Progressive},
        {"zoom", "testsrc=size=640x360:rate=30", "zoompan=z=zoom+0.002:d=1:s=640x360", engine::ScanType::Progressive},
        {"testsrc", "testsrc=size=352x288:rate=25", "null", engine::ScanType::Progressive},
        {"gradients", "gradients=size=352x288:rate=25:speed=0.05", "null", engine::ScanType::Progressive},
        {"bars turning", "smptebars=size=352x288:rate=25", "rotate=a=t", engine::ScanType::Progressive},
        {"mandelbrot", "mandelbrot=size=352x288:rate=25", "null", engine::ScanType::Progressive},
        {"life", "life=size=352x288:rate=25:mold=10:ratio=0.3", "null", engine::ScanType::Progressive},
        {"woven, top first", "testsrc2=size=352x288:rate=50", "tinterlace=mode=interleave_top",
         engine::ScanType::TopFieldFirst},
        {"woven, bottom first", "testsrc2=size=352x288:rate=50", "tinterlace=mode=interleave_bottom",
         engine::ScanType::BottomFieldFirst},
        {"woven slow zoom", "mandelbrot=size=352x288:rate=50", "tinterlace=mode=interleave_top",
         engine::ScanType::TopFieldFirst},
        {"telecined film", "testsrc2=size=352x288:rate=24000/1001", "telecine=first_field=top:pattern=23",
         engine::ScanType::TopFieldFirst},
    };
    int progressiveSources = 0;
    int falseAlarms = 0;
    for (const auto &c : cases) {
        const QString file = Sources::instance().path(QStringLiteral("combs_%1.mp4").arg(QString(c.name).replace(' ', '_')));
        // The low CRF keeps the fine line structure that the count looks for; strong compression
        // would smooth the combs away.
        ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", c.source, "-t", "2", "-vf", c.filter, "-c:v", "libx264",
                                         "-preset", "veryfast", "-crf", "12", file}));
        engine::CombCounts counts;
        ASSERT_TRUE(engine::countCombs(file.toStdString(), std::string(), -1, nullptr, counts)) << c.name;
        // A progressive source may also come out Unknown: still pictures give no verdict either way.
        const engine::ScanType found = engine::judgeCombs(counts);
        // Unknown is folded into Progressive on the found side only. A woven source that gets no
        // verdict therefore still fails, and so does one with the wrong field order.
        EXPECT_EQ(engine::isInterlaced(found) ? found : engine::ScanType::Progressive, c.expected) << c.name << ": top " << counts.topFirst << ", bottom " << counts.bottomFirst
                                     << ", progressive " << counts.progressive << ", undetermined "
                                     << counts.undetermined;
        if (!engine::isInterlaced(c.expected)) {
            ++progressiveSources;
            // Counted for the printed figure only; the comparison above is what fails the test.
            falseAlarms += engine::isInterlaced(found) ? 1 : 0;
        }
    }
    std::printf("[ figures  ] progressive sources judged interlaced: %d of %d\n", falseAlarms, progressiveSources);
}

TEST(Deinterlacing, StreamFlagsSettleWithoutCounting)
{
    EXPECT_EQ(engine::flaggedScan(AV_FIELD_TT), engine::ScanType::TopFieldFirst);
    // In the mixed values the second letter decides: BT is stored bottom first but shown top
    // first, and TB the other way round. Deinterlacing needs the order of showing.
    EXPECT_EQ(engine::flaggedScan(AV_FIELD_BT), engine::ScanType::TopFieldFirst);
    EXPECT_EQ(engine::flaggedScan(AV_FIELD_BB), engine::ScanType::BottomFieldFirst);
    EXPECT_EQ(engine::flaggedScan(AV_FIELD_TB), engine::ScanType::BottomFieldFirst);
    EXPECT_EQ(engine::flaggedScan(AV_FIELD_PROGRESSIVE), engine::ScanType::Progressive);
    EXPECT_EQ(engine::flaggedScan(AV_FIELD_UNKNOWN), engine::ScanType::Unknown);
    // Counts how often the plan asks for a comb count, which means decoding pictures and should
    // happen only when the flags leave the matter open.
    int asked = 0;
    auto count = [&asked](engine::ScanType answer) {
        return [&asked, answer] {
            ++asked;
            return answer;
        };
    };
    using engine::DeinterlaceMode;
    using engine::ScanType;
    // Flagged: bwdif on the pictures the decoder marks, never a count.
    engine::DeinterlacePlan p =
        engine::planDeinterlace(DeinterlaceMode::Automatic, ScanType::TopFieldFirst, count(ScanType::Progressive));
    EXPECT_TRUE(p.on);
    EXPECT_EQ(p.filter(), "bwdif=mode=send_frame:parity=auto:deint=interlaced");
    EXPECT_EQ(asked, 0);
    // Unflagged: the count decides, and gives the field order.
    p = engine::planDeinterlace(DeinterlaceMode::Automatic, ScanType::Progressive, count(ScanType::BottomFieldFirst));
    // The pictures' marks are of no use here, so the filter is told both the order found, bff, and
    // to treat every picture.
    EXPECT_EQ(p.filter(), "bwdif=mode=send_frame:parity=bff:deint=all");
    p = engine::planDeinterlace(DeinterlaceMode::Automatic, ScanType::Unknown, count(ScanType::Progressive));
    EXPECT_FALSE(p.on);
    // Always: every picture; the count only for the field order.
    p = engine::planDeinterlace(DeinterlaceMode::Always, ScanType::Unknown, count(ScanType::Unknown));
    // Neither the flag nor the count knows the order, and top field first is assumed.
    EXPECT_EQ(p.filter(), "bwdif=mode=send_frame:parity=tff:deint=all");
    p = engine::planDeinterlace(DeinterlaceMode::Never, ScanType::TopFieldFirst, count(ScanType::TopFieldFirst));
    EXPECT_FALSE(p.on);
    // Two unflagged Automatic plans and the Always plan asked once each. Never did not ask, and
    // its plan stays off even for a flagged source.
    EXPECT_EQ(asked, 3);
}

TEST(Deinterlacing, TheEditorsPicturesAndTheInformationShowTheScan)
{
    ASSERT_TRUE(librariesLoaded());
    Sources &s = Sources::instance();
    engine::TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(s.interlaced576().toStdString()));
    EXPECT_EQ(probe.VideoScanType(), engine::ScanType::TopFieldFirst);
    // Gives the comb figure of the tenth picture in the given mode. Going back to the start each
    // time makes both calls look at the same picture, so their figures can be compared. The checks
    // are EXPECTs because an ASSERT cannot leave a function that returns a value.
    auto tenthPicture = [&probe](engine::DeinterlaceMode mode) {
        probe.SetDeinterlace(mode);
        EXPECT_TRUE(probe.Seek(0));
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(probe.Decode());
        }
        engine::Bitmap24 picture;
        EXPECT_TRUE(probe.CopyToBitmap(picture));
        return combEnergy(picture);
    };
    const double combed = tenthPicture(engine::DeinterlaceMode::Never);
    const double clean = tenthPicture(engine::DeinterlaceMode::Automatic);
    // Half is a wide margin: fine detail in the picture also differs from line to line, so the
    // figure does not fall to zero without combs.
    EXPECT_LT(clean, combed / 2) << "combs " << combed << ", deinterlaced " << clean;
    // The same probe opens a second file, so the scan type must be found anew and not remain from
    // the interlaced one.
    ASSERT_TRUE(probe.LoadFile(s.progressive().toStdString()));
    EXPECT_EQ(probe.VideoScanType(), engine::ScanType::Progressive);
}
