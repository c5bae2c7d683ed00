// Chapters and tags of the sources in the outputs: moved and cut with a clip,
// one after the other in a join, a made-up list put in order, the cover of a
// song kept in its M4A.
#include "../testsupport.h"
#include "convert/optionsbuilder.h"
#include "deviceconvert.h"
#include "engine/convertsupport.h"
#include "engine/mux.h"
#include "realsources.h"

#include <QFile>
#include <gtest/gtest.h>
#include <tuple>

using namespace realsources;

namespace {

// Compares the chapters read back from a file with the expected ones, all times in seconds. Starts
// may be 0.05 s off and ends 0.1 s, as a cut lands on picture or sound frames; titles must be
// equal. `what` names the case in the failure text.
void expectChapters(const QString &file, const QVector<Chapter> &expected, const char *what)
{
    const QVector<Chapter> found = chaptersOf(file);
    // The sizes must agree before the loop indexes `expected`. A failure here leaves only this
    // helper, so the calling test goes on with its next check.
    ASSERT_EQ(found.size(), expected.size()) << what;
    for (int i = 0; i < found.size(); ++i) {
        EXPECT_NEAR(found[i].start, expected[i].start, 0.05) << what << ", chapter " << i;
        EXPECT_NEAR(found[i].end, expected[i].end, 0.1) << what << ", chapter " << i;
        EXPECT_EQ(found[i].title, expected[i].title) << what << ", chapter " << i;
    }
}

} // namespace

TEST(Chapters, KeptMovedAndCutWithAClip)
{
    const profiles::TFormats formats = devicetest::shippedProfiles();
    const int ipod = profileIndex(formats, QStringLiteral("iPod H.264 Video (320x240)"));
    const QString source = Sources::instance().chapters();
    // The chapters are given in seconds on the output's own time line. The clip case shows the
    // sum: Beach runs from 3 to 5.5 in the source, less the clip's start of 2.5 gives 0.5 to 3.0.
    // Arrival keeps only its last half second and Home its first.
    const struct {
        const char *name;
        std::function<void(jobs::TTree &)> adjust;
        QVector<Chapter> chapters;
    } cases[] = {
        {"whole", {}, {{0, 3, "Arrival"}, {3, 5.5, "Beach"}, {5.5, 8, "Home"}}},
        {"clip 2.5 to 6.0",
         [](jobs::TTree &j) {
             j.ClipEnabled = true;
             // Clip times are in microseconds, and the end is a position in the source, not a
             // length: 6.0 - 2.5 leaves 3.5 s, where the last chapter has to end.
             j.ClipStart = 2500000;
             j.ClipEnd = 6000000;
         },
         {{0, 0.5, "Arrival"}, {0.5, 3.0, "Beach"}, {3.0, 3.5, "Home"}}},
    };
    for (const auto &c : cases) {
        // Each case converts into a folder of its own, named after the case with its spaces
        // replaced, so the two outputs of one source cannot meet.
        const devicetest::Conversion out =
            devicetest::convert(source, formats, ipod, Sources::instance().folder(QString(c.name).replace(' ', '_')),
                                c.adjust);
        ASSERT_TRUE(out.ok) << out.error.toStdString();
        expectChapters(out.output, c.chapters, c.name);
        // The tags come along.
        EXPECT_EQ(testsupport::ffprobe(out.output, "format_tags=title"), "The Trip") << c.name;
        EXPECT_EQ(testsupport::ffprobe(out.output, "format_tags=artist"), "Ann Walker") << c.name;
        EXPECT_EQ(testsupport::ffprobe(out.output, "format_tags=album"), "Summer") << c.name;
        EXPECT_EQ(testsupport::ffprobe(out.output, "format_tags=date"), "2011") << c.name;
        EXPECT_EQ(testsupport::ffprobe(out.output, "format_tags=comment"), "First cut") << c.name;
    }
}

TEST(Chapters, AJoinHasEachMembersChaptersOrOneChapterPerMember)
{
    // One engine serves both passes: first the members' temporary files, then the joins that read
    // them.
    engine::TFFmpegVCL vcl;
    ASSERT_TRUE(convertsupport::loadEngine(vcl));
    Sources &s = Sources::instance();
    const QString dir = s.folder(QStringLiteral("join"));
    // The first pass of a merge: every member into a temporary file, named after its item.
    const QString plain = convertsupport::Fixtures::instance().clip(1.0);
    // Only the first path of a pair is opened. The second lends its name: "/media/Part one.mp4"
    // has to give the chapter title "Part one", without folder and extension.
    const QVector<QPair<QString, QString>> members = {
        {plain, "/media/Part one.mp4"}, {plain, "/media/Part two.mkv"}, {plain, "/media/Part three.avi"}};
    std::vector<QString> temps;
    for (int i = 0; i < members.size(); ++i) {
        engine::TOutputOptions o = convertsupport::fastOptions();
        // The extra options are one name=value per line, so a line break comes before what is
        // added next.
        o.ExtOptions += "\n";
        convert::AddMemberChapter(o, members[i].second);
        // The order matters below: temps 0 to 2 are the plain members and temps 3 is the one with
        // chapters of its own.
        temps.push_back(dir + QStringLiteral("/Merge_Temp_%1.mp4").arg(i));
        ASSERT_TRUE(convertsupport::addTask(vcl, {members[i].first}, temps.back(), o));
    }
    // A member with chapters of its own keeps them.
    engine::TOutputOptions withChapters = convertsupport::fastOptions();
    // A title is asked for here too, but "Holiday" must not turn up in the joined file: the
    // source's own three chapters take precedence over the single one per member.
    withChapters.ExtOptions += "\nchapter_title=Holiday";
    // The second pass copies the streams and so cannot scale them; the size has to be settled
    // here.
    withChapters.FrameSize = "320x240"; // as the merge job's settings make every member
    temps.push_back(dir + QStringLiteral("/Merge_Temp_chapters.mp4"));
    ASSERT_TRUE(convertsupport::addTask(vcl, {s.chapters()}, temps.back(), withChapters));
    convertsupport::runTasks(vcl);
    // Emptied so that the second run holds just the two joins, which are looked up as tasks 0 and
    // 1.
    vcl.ClearTasks();

    engine::TOutputOptions join;
    engine::InitOutputOptions(join);
    join.Join = true;
    join.VideoCodec = "copy";
    join.AudioCodec = "copy";
    const QString three = dir + QStringLiteral("/Merged three.mp4");
    ASSERT_TRUE(convertsupport::addTask(vcl, {temps[0], temps[1], temps[2]}, three, join));
    const QString mixed = dir + QStringLiteral("/Merged mixed.mp4");
    // The member with chapters comes first and lasts 8 s, so the plain one's chapter has to move
    // from 0-1 to 8-9.
    ASSERT_TRUE(convertsupport::addTask(vcl, {temps[3], temps[0]}, mixed, join));
    const convertsupport::RunRecord run = convertsupport::runTasks(vcl);
    for (int t = 0; t < 2; ++t) {
        // A task without a notice gives a null pointer, hence the test before each use, in the
        // message as well.
        ASSERT_TRUE(run.task(t) && run.task(t)->Finished) << (run.task(t) ? run.task(t)->ExceptionMsg : "no notice");
    }
    expectChapters(three, {{0, 1, "Part one"}, {1, 2, "Part two"}, {2, 3, "Part three"}}, "three members");
    expectChapters(mixed, {{0, 3, "Arrival"}, {3, 5.5, "Beach"}, {5.5, 8, "Home"}, {8, 9, "Part one"}}, "mixed");
}

TEST(Chapters, AHandMadeListIsPutInOrder)
{
    using engine::Chapter;
    // Unsorted, overlapping, with a gap, one before the clip's start and one past its end.
    const std::vector<Chapter> made = {{5000000, 9000000, "C"},       {0, 4000000, "A"},
                                       {3000000, 6000000, "B"},       {-2000000, -1000000, "Before"},
                                       {12000000, 13000000, "After"}, {9500000, 9800000, "D"}};
    // Every time moves back by 1 s and must then lie within 0 to 10 s. A becomes -1 to 3, is cut
    // at 0 and ends at 2 where B starts; B ends at 4 where C starts; C, 4 to 8, is stretched over
    // the gap to D at 8.5. "Before" and "After" fall outside and are dropped.
    const std::vector<Chapter> placed = engine::placeChapters(made, -1000000, 10000000);
    const std::vector<std::tuple<int64_t, int64_t, std::string>> expected = {
        {0, 2000000, "A"}, {2000000, 4000000, "B"}, {4000000, 8500000, "C"}, {8500000, 8800000, "D"}};
    ASSERT_EQ(placed.size(), expected.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(std::make_tuple(placed[i].startUs, placed[i].endUs, placed[i].title), expected[i]) << i;
    }
    // A list that begins late keeps its times behind an untitled first chapter.
    const std::vector<Chapter> late = engine::placeChapters({{1500000, 2000000, "Late"}}, 0, 2000000);
    ASSERT_EQ(late.size(), 2u);
    // The filler covers 0 to 1.5 s, so "Late" still starts at 1.5 s and is not pulled to the
    // beginning.
    EXPECT_EQ(late[0].title, "");
    EXPECT_EQ(late[0].endUs, 1500000);
    EXPECT_EQ(late[1].startUs, 1500000);

    // Overlapping chapters through a conversion (the ffmpeg tool writes no unsorted list).
    const QString meta = Sources::instance().path(QStringLiteral("messy.txt"));
    QFile f(meta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // With a time base of 1/1000 the numbers are milliseconds: Early runs to 1800 although Late
    // starts at 1500. The output must end Early at 1.5 s.
    f.write(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1800\ntitle=Early\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=2000\ntitle=Late\n");
    // Closed before the tool runs, so that the whole text is on disk when it is read.
    f.close();
    const QString source = Sources::instance().path(QStringLiteral("messy.mkv"));
    // Input 0 is the generated picture and input 1 the text file, from which -map_chapters takes
    // the chapters.
    ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-i", meta,
                                     "-map_chapters", "1", "-c:v", "libx264", "-preset", "ultrafast", source}));
    const profiles::TFormats formats = devicetest::shippedProfiles();
    const devicetest::Conversion out =
        devicetest::convert(source, formats, profileIndex(formats, QStringLiteral("iPod H.264 Video (320x240)")),
                            Sources::instance().folder(QStringLiteral("messy")));
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    expectChapters(out.output, {{0, 1.5, "Early"}, {1.5, 2.0, "Late"}}, "messy");
}

TEST(Chapters, ASongKeepsItsCoverAndTagsInM4a)
{
    const profiles::TFormats formats = devicetest::shippedProfiles();
    const devicetest::Conversion out =
        devicetest::convert(Sources::instance().song(), formats,
                            profileIndex(formats, QStringLiteral("iPod AAC Audio (.m4a)")),
                            Sources::instance().folder(QStringLiteral("song")));
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(testsupport::ffprobe(out.output, "stream=codec_name", "v:0"), "mjpeg");
    // FFmpeg shows a cover as a video stream. The disposition tells a still cover from a film
    // track that happens to be coded as MJPEG.
    EXPECT_EQ(testsupport::ffprobe(out.output, "stream_disposition=attached_pic", "v:0"), "1");
    EXPECT_EQ(testsupport::ffprobe(out.output, "format_tags=title"), "Song");
    EXPECT_EQ(testsupport::ffprobe(out.output, "format_tags=artist"), "Ann Walker");
    EXPECT_EQ(testsupport::ffprobe(out.output, "format_tags=album"), "Summer");
    EXPECT_EQ(testsupport::ffprobe(out.output, "format_tags=date"), "2011");
    EXPECT_EQ(testsupport::ffprobe(out.output, "format_tags=comment"), "Live");
}
