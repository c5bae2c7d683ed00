// Player times, snapshot names and the clip editor's track arithmetic, without windows.
#include "editors/cliprange.h"
#include "editors/playtime.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using namespace editors;

// Checks plain functions for play times, slider positions, snapshot names and clip track places.
// Most tests walk a table of inputs with hand-worked results and stream the input into the failure
// message, so a broken row names itself. The values pin the rounding as much as the arithmetic:
// some functions cut down, others round to nearest or up. The tests share no objects, but the
// parsing test changes the process-wide locale and has to put it back.
TEST(PlayTime, FormatsMicrosecondsWithoutWrappingHours)
{
    // Digits below a millisecond are cut, not rounded: 3723004999 µs is 1 h 2 min 3.004999 s and
    // shows .004, and 59999999 stays at 59.999 instead of turning into a minute.
    const std::pair<int64_t, const char *> cases[] = {
        {0, "00:00:00.000"},           {3723004999LL, "01:02:03.004"}, {90000000000LL, "25:00:00.000"},
        {999, "00:00:00.000"},         {1000, "00:00:00.001"},         {59999999, "00:00:59.999"},
        {360000000000LL, "100:00:00.000"},
    };
    for (const auto &[us, text] : cases) {
        EXPECT_EQ(FormatPlayTime(us), QString::fromLatin1(text)) << us;
    }
}

TEST(PlayTime, ParsesThreePartsWithAPointWhateverTheLocale)
{
    // If the locale is not installed, setlocale changes nothing and the test still passes, only
    // with less to prove.
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // a comma locale, where present
    // Parts may be fractional or above 59: "0.5:0:0" is half an hour, 1800 s. The result is
    // rounded to the nearest µs, so 0.4 µs gives 0 and 0.6 µs gives 1.
    const std::pair<const char *, int64_t> good[] = {
        {"0:0:5", 5000000},          {"1:30:05.250", 5405250000LL}, {"0:0:90", 90000000},
        {"0.5:0:0", 1800000000LL},   {"00:00:02.000", 2000000},     {" 0 : 1 : 0 ", 60000000},
        {"0:0:0.0000004", 0},        {"0:0:0.0000006", 1},
    };
    for (const auto &[text, us] : good) {
        const auto t = ParsePlayTime(QString::fromLatin1(text));
        // The assert ends the test before the next line could dereference an empty optional.
        ASSERT_TRUE(t.has_value()) << text;
        EXPECT_EQ(*t, us) << text;
    }
    // Negative parts are refused like any other bad time (a start before the file).
    for (const char *bad : {"abc", "1:2", "1:2:3:4", "", "0:0:5,5", "0:x:1", "::", "0:0:nan", "0:0:1e300", "0:0:-3",
                            "-1:0:0", "0:-1:90", "0:0:-0.0000001", "0:0:-0"}) {
        // "-0" and "-0.0000001" would both come out as 0 µs, so the sign has to be looked at
        // before the rounding hides it.
        EXPECT_FALSE(ParsePlayTime(QString::fromLatin1(bad)).has_value()) << bad;
    }
    // The locale belongs to the whole process, so later tests would inherit it.
    std::setlocale(LC_ALL, "C");
}

TEST(PlayTime, ASliderValueAsATimeReportsBackOntoTheSameValue)
{
    // A report maps a time down onto the slider (maximum x time div duration):
    // the time of a value must map back onto that value, or a key press is undone
    // by the report of its own seek (for any file of at least one µs per step).
    for (int64_t duration : {int64_t{3023220}, int64_t{4000000}, int64_t{6000000}, int64_t{59999999},
                             int64_t{7200000001}, int64_t{406}, int64_t{977}}) {
        for (int maximum : {270, 406}) {
            for (int value = 0; value <= maximum; ++value) {
                const int64_t t = SliderTime(duration, value, maximum);
                // Only rounding up survives the way back. With 4000000 µs, 270 steps and value 1,
                // the time is 14815: 270 * 14815 / 4000000 gives 1, while 14814 would give 0.
                ASSERT_EQ(maximum * t / duration, value) << duration << " " << maximum << " " << value;
                ASSERT_LE(t, duration);
            }
        }
    }
    EXPECT_EQ(SliderTime(4000000, 27, 270), 400000); // exact where it divides
    // A zero duration or a zero maximum gives time 0 instead of a division by zero.
    EXPECT_EQ(SliderTime(0, 10, 270), 0);
    EXPECT_EQ(SliderTime(4000000, 10, 0), 0);
}

TEST(SnapshotName, FolderBaseNameCountAndExtension)
{
    struct Case {
        const char *folder, *file;
        double count;
        int format;
        const char *name;
    };
    // The number is one above the count, and a fractional count is not cut: 2.6 gives 4, not 3.
    // Only the last suffix goes, so "a.b.mp4" keeps "a.b", and a folder's trailing slash is not
    // doubled.
    const Case cases[] = {
        {"/snap", "/video/clip.flv", 4, 0, "/snap/clip_5.JPG"},
        {"/snap/", "/video/clip.flv", 0, 1, "/snap/clip_1.BMP"},
        {"/snap", "/v/a.b.mp4", 9, 2, "/snap/a.b_10.TGA"},
        {"/snap", "/v/x.mp4", 0, 3, "/snap/x_1.TIFF"},
        {"/snap", "/v/x.mp4", 0, 4, "/snap/x_1.GIF"},
        {"/snap", "/v/x.mp4", 2.6, 5, "/snap/x_4.PNG"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SnapshotFileName(QString::fromLatin1(c.folder), QString::fromLatin1(c.file), c.count, c.format),
                  QString::fromLatin1(c.name));
    }
}

TEST(ClipTrack, StepsPlacesAndTimes)
{
    const int64_t duration = 10000000; // 10 s
    const int64_t step = ClipStepTime(duration);
    // The track runs from place 22 to 421, which is 399 steps: 10000000 / 399 = 25062.66, rounded
    // to 25063.
    EXPECT_EQ(step, 25063);
    // Rounding a step is off by at most half a µs, so 399 steps drift by less than 200 µs; here it
    // is 137.
    EXPECT_LE(std::llabs(ClipTrackSteps * step - duration), 200);
    EXPECT_EQ(ClipMarkerTime(22, step), 0);
    EXPECT_EQ(ClipMarkerTime(421, step), 399 * step);
    EXPECT_EQ(ClipMarkerPlace(0, duration), 22);
    EXPECT_EQ(ClipMarkerPlace(duration, duration), 421);
    // 2 s of 10 s is 79.8 steps, rounded to 80.
    EXPECT_EQ(ClipMarkerPlace(2000000, duration), 22 + 80);
    // The third argument moves the origin: half the track is 199.5 steps, rounded to 200 and
    // counted from 28.
    EXPECT_EQ(ClipMarkerPlace(5000000, duration, 28), 28 + 200);
    EXPECT_EQ(ClipMarkerPlace(5000000, 0), 22); // no length: no scale
}

TEST(ClipTrack, DraggingKeepsSevenPixelsBetweenTheMarkers)
{
    struct Case {
        bool start;
        int startPlace, endPlace, dx, want;
    };
    // The start marker stays between 22 and seven below the end marker, the end marker between
    // seven above the start and 421. Dragging the start from 190 by 5 would reach 195, but with
    // the end at 200 it stops at 193.
    const Case cases[] = {
        {true, 22, 421, 50, 72},   {true, 22, 421, -5, 22},  {true, 100, 200, 200, 193}, {true, 190, 200, 5, 193},
        {true, 193, 200, 1, 193},  {true, 193, 200, -10, 183}, {false, 22, 421, 5, 421},  {false, 22, 421, -21, 400},
        {false, 100, 200, -200, 107}, {false, 100, 110, -3, 107}, {false, 100, 107, 10, 117},
    };
    for (const Case &c : cases) {
        const int got = c.start ? DragStartMarker(c.startPlace, c.endPlace, c.dx)
                                : DragEndMarker(c.startPlace, c.endPlace, c.dx);
        EXPECT_EQ(got, c.want) << (c.start ? "start " : "end ") << c.startPlace << " " << c.endPlace << " " << c.dx;
    }
}

TEST(ClipTrack, EstimatedSizeOfTheRange)
{
    // The range is 3 s at 896000 bit/s, or 336000 bytes. A megabyte is 1000000 bytes here: 1048576
    // would give 0.32.
    EXPECT_EQ(ClipEstimatedSize(2000000, 5000000, 768000, 128000), QStringLiteral("0.34 MB"));
    EXPECT_EQ(ClipEstimatedSize(0, 60000000, 1000000, 0), QStringLiteral("7.50 MB"));
}

} // namespace
