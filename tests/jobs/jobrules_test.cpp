// The texts and rules of a job row: what is taken from the probe's report, the
// record of a new file, the cell pictures and Add Folder's candidate test.
#include "jobs/jobrules.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace jobs;

namespace {

// The probe's report for a file, as it joins its lines.
QString report(const QString &size, const QString &duration)
{
    // The duration is followed by another line, so a text cut too late would run into "Bit Rate".
    return QStringLiteral("File Name: /media/in/Holiday.avi\r\nFormat Name: avi\r\n") + QStringLiteral("File Size: ") +
           size + QStringLiteral("\r\nDuration: ") + duration + QStringLiteral("\r\nBit Rate: 1200 kb/s\r\n");
}

// The three texts after the report are the expected results: the duration, at most 8 characters
// long, the play time, at most 12, and the size in capitals.
struct ReportCase {
    const char *name;
    QString report;
    QString duration;
    QString playTime;
    QString size;
};

class ReportTextTest : public ::testing::TestWithParam<ReportCase>
{
};

TEST_P(ReportTextTest, TakesTheTextsAtTheirPlaces)
{
    const ReportCase &c = GetParam();
    // Both texts start at the same place and differ in length. "00:03:20.000" gives "00:03:20" and
    // the whole text. With three digits for the hours the cut falls earlier: "123:04:05.678" gives
    // "123:04:0" and "123:04:05.67".
    EXPECT_EQ(DurationTextOf(c.report), c.duration);
    EXPECT_EQ(PlayTimeTextOf(c.report), c.playTime);
    EXPECT_EQ(SizeTextOf(c.report), c.size);
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and use only letters, digits and underscores. A key that is not found gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportTextTest,
    ::testing::Values(ReportCase{"Plain", report("1.50 mb", "00:03:20.000"), "00:03:20", "00:03:20.000", "1.50 MB"},
                      ReportCase{"LongFilm", report("2.05 gb", "123:04:05.678"), "123:04:0", "123:04:05.67", "2.05 GB"},
                      // An unknown duration shows as the report says it, cut at the line's end.
                      ReportCase{"UnknownDuration", report("512", "N/A"), "N/A", "N/A", "512"},
                      // The keys count only at the start of a line, not inside a file name.
                      ReportCase{"KeysInTheFileName",
                                 QStringLiteral("File Name: /in/Duration: 77:77:77.777 File Size: 9 TB.avi\r\n"
                                                "File Size: 3.00 mb\r\nDuration: 00:00:09.000\r\n"),
                                 "00:00:09", "00:00:09.000", "3.00 MB"},
                      ReportCase{"KeyOnlyInTheFileName",
                                 QStringLiteral("File Name: /in/Duration: 77:77:77.777.avi\r\nDuration: N/A"), "N/A",
                                 "N/A", ""},
                      ReportCase{"LineFeedsOnly", QStringLiteral("File Size: 1 byte\nDuration: 00:01\nBit Rate: N/A"),
                                 "00:01", "00:01", "1 BYTE"},
                      // A size line without a carriage return in reach ends after 40 characters.
                      ReportCase{"NoLineEnd", QStringLiteral("File Size: ") + QString(60, QLatin1Char('k')), "", "",
                                 QString(40, QLatin1Char('K'))},
                      ReportCase{"LastLine", QStringLiteral("Duration: 00:00:01.500\r\nFile Size: 12.00 kb"),
                                 "00:00:01", "00:00:01.500", "12.00 KB"},
                      ReportCase{"Nothing", QString(), "", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MakeJobRecord, FillsANewRowWithoutProfile)
{
    TProbeFacts facts;
    facts.Report = report("1.50 mb", "00:03:20.000");
    // The same length as in the report, in microseconds: 3 minutes 20 seconds are 200 seconds.
    facts.Duration = 200000000;
    facts.AudioStreams = 1;
    facts.VideoStreams = 1;
    facts.Width = 640;
    facts.Height = 360;
    const TTree job = MakeJobRecord(QStringLiteral("/media/in/Holiday.avi"), facts, 7);
    EXPECT_EQ(job.Id, 7);
    EXPECT_EQ(job.SourceFile, "/media/in/Holiday.avi");
    EXPECT_EQ(job.FileName, "Holiday.avi");
    // Without a profile there is no output name yet, and the field starts as the source path.
    EXPECT_EQ(job.OutputName, job.SourceFile);
    EXPECT_EQ(job.DurationText, "00:03:20");
    EXPECT_EQ(job.SizeText, "1.50 MB");
    EXPECT_EQ(job.Duration, 200000000);
    EXPECT_TRUE(job.HasAudio);
    EXPECT_TRUE(job.HasVideo);
    EXPECT_EQ(job.SourceWidth, 640);
    EXPECT_EQ(job.SourceHeight, 360);
    // Dashes fill the columns that depend on a profile, and the index -1 says that none is chosen.
    EXPECT_EQ(job.ProfileName, "---");
    EXPECT_EQ(job.EstimatedSize, "---");
    EXPECT_EQ(job.State, "---");
    EXPECT_EQ(job.ProfileIndex, -1);
    EXPECT_EQ(job.AudioVolume, -1);
}

TEST(MakeJobRecord, AudioOnlyFileHasNoPicture)
{
    // Size, duration and report are left unset, and the record shows -1 for the numbers it could
    // not learn. Code that uses them has to expect that value.
    TProbeFacts facts;
    facts.AudioStreams = 1;
    const TTree job = MakeJobRecord(QStringLiteral("/music/song.mp3"), facts, 0);
    EXPECT_TRUE(job.HasAudio);
    EXPECT_FALSE(job.HasVideo);
    EXPECT_EQ(job.SourceWidth, -1);
    EXPECT_EQ(job.SourceHeight, -1);
    EXPECT_EQ(job.Duration, -1);
}

// The name may be a whole path, as in "/some.dir/noext".
struct CandidateCase {
    const char *name;
    bool candidate;
};

class FolderCandidateTest : public ::testing::TestWithParam<CandidateCase>
{
};

TEST_P(FolderCandidateTest, ExtensionOccursInTheList)
{
    // Read as UTF-8 because one of the names begins with a non-ASCII letter.
    EXPECT_EQ(IsFolderCandidate(QString::fromUtf8(GetParam().name)), GetParam().candidate) << GetParam().name;
}

// The last extension decides, in capitals or not: "a.AVI" passes, while "film.mkv.part" fails by
// its "part". A dot in a folder's name does not count. Even "x.m" passes, so a stricter comparison
// would change which files are taken.
INSTANTIATE_TEST_SUITE_P(Names, FolderCandidateTest,
                         ::testing::Values(CandidateCase{"a.AVI", true}, CandidateCase{"b.txt", false},
                                           CandidateCase{"c", false}, CandidateCase{"x.m", true},
                                           CandidateCase{"clip.Mp4", true}, CandidateCase{"show.dvr-ms", true},
                                           CandidateCase{"backup.tar.gz", false}, CandidateCase{"film.mkv.part", false},
                                           CandidateCase{"tune.FLAC", true}, CandidateCase{"/some.dir/noext", false},
                                           CandidateCase{"Überraschung.ogg", true}));

// The level separates rows whose texts alone would not: jobs are 0, markers and merge members 1,
// detail rows 2.
struct ImageCase {
    const char *text;
    const char *source;
    int level;
    bool merge;
    int image;
};

class ImageIndexTest : public ::testing::TestWithParam<ImageCase>
{
};

TEST_P(ImageIndexTest, PicksThePictureOfTheRow)
{
    const ImageCase &c = GetParam();
    TTree record;
    record.FileName = QString::fromLatin1(c.text);
    record.SourceFile = QString::fromLatin1(c.source);
    record.IsMerge = c.merge;
    // The text alone does not decide: the level and the merge flag are needed too.
    EXPECT_EQ(Tree1GetImageIndex(record, c.level), c.image) << c.text;
}

// A job gives 0, or 1 when it is a merge. On level 1 the text picks the picture and anything else
// counts as a member, 0. Level 2 gives 5. The numbers 0 to 2 therefore occur for different kinds
// of row, and a caller needs the level to know which list they index.
INSTANTIATE_TEST_SUITE_P(Rows, ImageIndexTest,
                         ::testing::Values(ImageCase{"a.avi", "/in/a.avi", 0, false, 0},
                                           ImageCase{"Merged.mp4", "/in/a.avi", 0, true, 1},
                                           ImageCase{"Effect", "", 1, false, 1}, ImageCase{"Merge", "", 1, false, 2},
                                           ImageCase{"Clip", "", 1, false, 3}, ImageCase{"Crop", "", 1, false, 4},
                                           ImageCase{"b.avi", "/in/b.avi", 1, false, 0},
                                           ImageCase{"StartTime = 00:00:01.000", "", 2, false, 5}));

TEST(Tree1GetText, ColumnsShowTheirFields)
{
    TTree job;
    job.FileName = "a.avi";
    job.DurationText = "00:00:05";
    job.SizeText = "1.00 MB";
    job.ProfileName = "iPod";
    job.EstimatedSize = "0.50 MB";
    job.State = "Ready";
    // Seven texts for six columns: column 6 lies past the last one and must give an empty text.
    const QStringList expected{"a.avi", "00:00:05", "1.00 MB", "iPod", "0.50 MB", "Ready", ""};
    for (int column = 0; column < expected.size(); ++column) {
        EXPECT_EQ(Tree1GetText(job, column), expected.at(column)) << column;
    }
}

// The comparison minds capitals, so "clip" is not a marker. "Merge" has a picture of its own on
// level 1 but is no edit row.
TEST(IsMarkerText, OnlyTheThreeEditRows)
{
    EXPECT_TRUE(IsMarkerText("Effect"));
    EXPECT_TRUE(IsMarkerText("Clip"));
    EXPECT_TRUE(IsMarkerText("Crop"));
    EXPECT_FALSE(IsMarkerText("clip"));
    EXPECT_FALSE(IsMarkerText("Merge"));
}

} // namespace
