// The profile menu's rules without windows: item sizes, item names, the recent
// list's shift and what the "Recent" submenu shows of it.
#include "profiles/profilemenu.h"

#include <QString>
#include <QVector>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace profiles;

namespace {

// One description length and the height in pixels that its entry must get.
struct HeightCase {
    int length;
    int height;
};

// GoogleTest finds this overload through the argument's type; without it a failing case would be
// printed as raw bytes.
void PrintTo(const HeightCase &c, std::ostream *os)
{
    *os << c.length << " characters";
}

class ProfileItemHeight : public ::testing::TestWithParam<HeightCase>
{
};

// The expected heights are 27 plus 17 for each started line of 63 characters: 63 characters give
// 27 + 17 = 44, 64 give 27 + 34 = 61, and 141 need three lines, so 27 + 51 = 78. An empty
// description keeps just the 27.
TEST_P(ProfileItemHeight, CountsSixtyThreeCharactersALine)
{
    const HeightCase c = GetParam();
    const QSize size = MeasureMenuItem(MenuItemKind::Profile, QString(c.length, QLatin1Char('x')));
    EXPECT_EQ(size, QSize(380, c.height)) << "description of " << c.length << " characters";
}

INSTANTIATE_TEST_SUITE_P(Descriptions, ProfileItemHeight,
                         ::testing::Values(HeightCase{0, 27}, HeightCase{1, 44}, HeightCase{63, 44}, HeightCase{64, 61},
                                           HeightCase{126, 61}, HeightCase{127, 78}, HeightCase{141, 78}),
                         [](const auto &info) { return "Length" + std::to_string(info.param.length); });

TEST(MeasureMenuItem, CategoryItemsIgnoreAnyText)
{
    EXPECT_EQ(MeasureMenuItem(MenuItemKind::Category), QSize(130, 25));
    EXPECT_EQ(MeasureMenuItem(MenuItemKind::Category, QString(200, QLatin1Char('x'))), QSize(130, 25));
}

// Counting bytes would make 126 of these letters, hence two lines and a height of 61.
TEST(MeasureMenuItem, CountsCharactersNotBytes)
{
    // 63 letters that take two bytes each in UTF-8 still make one line.
    EXPECT_EQ(MeasureMenuItem(MenuItemKind::Profile, QString(63, QChar(0x00E9))).height(), 44);
}

// The name also becomes part of the test's name, so it must be unique in the list and hold only
// letters, digits and underscores.
struct ShiftCase {
    const char *name;
    QVector<int> before;
    int chosen;
    QVector<int> after;
};

void PrintTo(const ShiftCase &c, std::ostream *os)
{
    *os << c.name;
}

class RecentShift : public ::testing::TestWithParam<ShiftCase>
{
};

// The old entry of the choice turns into -1, the list moves down by one and the choice takes the
// first slot. From 3, 7, 5 with 7 chosen, 3, -1, 5 moves down and gives 7, 3, -1, 5. The hole is
// not closed up.
TEST_P(RecentShift, MovesDownAndPutsTheChoiceFirst)
{
    const ShiftCase c = GetParam();
    EXPECT_EQ(ShiftRecent(c.before, c.chosen), c.after);
}

// Ten free slots. The mark is -1 because 0 is a valid profile index.
const QVector<int> E(10, -1);

// Fills a short list up to the ten slots with -1, so that a case needs to name only its leading
// entries.
QVector<int> slotsOf(std::initializer_list<int> head)
{
    QVector<int> v(head);
    v.resize(10, -1);
    return v;
}

// The short and the long list are passed as they are, without slotsOf, because the function itself
// has to bring them to ten slots.
INSTANTIATE_TEST_SUITE_P(
    Lists, RecentShift,
    ::testing::Values(
        // The example of the description: the old entry of 7 leaves a hole.
        ShiftCase{"ChosenFromTheMiddle", slotsOf({3, 7, 5}), 7, slotsOf({7, 3, -1, 5})},
        ShiftCase{"EmptyList", E, 4, slotsOf({4})},
        ShiftCase{"NewProfileOnAFullList", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 11, {11, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // The last slot falls off whether or not it held the choice.
        ShiftCase{"ChosenFromTheLastSlot", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        ShiftCase{"HolesStay", slotsOf({-1, 2, -1, 3}), 5, slotsOf({5, -1, 2, -1, 3})},
        ShiftCase{"EveryEarlierEntryGoes", slotsOf({2, 5, 2}), 2, slotsOf({2, -1, 5, -1})},
        ShiftCase{"ShortListIsPadded", {8}, 1, slotsOf({1, 8})},
        ShiftCase{"LongListIsCut", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12, {12, 1, 2, 3, 4, 5, 6, 7, 8, 9}}),
    [](const auto &info) { return std::string(info.param.name); });

// Valid profile indexes run from 0 to catalogueSize - 1.
struct EntriesCase {
    const char *name;
    QVector<int> recentSlots;
    int catalogueSize;
    QVector<int> shown;
};

void PrintTo(const EntriesCase &c, std::ostream *os)
{
    *os << c.name;
}

class RecentMenuEntries : public ::testing::TestWithParam<EntriesCase>
{
};

TEST_P(RecentMenuEntries, ShowsEachKnownProfileOnceInSlotOrder)
{
    const EntriesCase c = GetParam();
    EXPECT_EQ(RecentEntries(c.recentSlots, c.catalogueSize), c.shown);
}

// With a catalogue of 10, index 10 is the first one out of range. Of a repeat the first place
// counts, so 4, 2, 4 shows 4, 2. An empty catalogue drops even index 0.
INSTANTIATE_TEST_SUITE_P(Lists, RecentMenuEntries,
                         ::testing::Values(EntriesCase{"HolesAreSkipped", slotsOf({7, 3, -1, 5}), 10, {7, 3, 5}},
                                           EntriesCase{
                                               "UnknownProfilesAreSkipped", slotsOf({7, 10, 3, -5}), 10, {7, 3}},
                                           EntriesCase{"ARepeatIsShownOnce", slotsOf({4, 2, 4}), 10, {4, 2}},
                                           EntriesCase{"EmptyCatalogue", slotsOf({0, 1}), 0, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

struct NameCase {
    const char *name;
    int index;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << '"' << c.name << '"';
}

class ItemNames : public ::testing::TestWithParam<NameCase>
{
};

// Just digits may follow the letter: a sign, a blank, another letter, no digits at all or a number
// too large for an int gives -1. The letter itself is not part of the result.
TEST_P(ItemNames, TheIndexFollowsTheFirstLetter)
{
    const NameCase c = GetParam();
    EXPECT_EQ(ItemNameIndex(QString::fromLatin1(c.name)), c.index) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Names, ItemNames,
                         ::testing::Values(NameCase{"C12", 12}, NameCase{"H0", 0}, NameCase{"U20", 20},
                                           NameCase{"R5", 5}, NameCase{"C", -1}, NameCase{"", -1}, NameCase{"C-1", -1},
                                           NameCase{"C+1", -1}, NameCase{"C 3", -1}, NameCase{"Cx", -1},
                                           NameCase{"C99999999999", -1}),
                         [](const auto &info) { return "Case" + std::to_string(info.index); });

// Writing and reading must agree, because an entry's name is what carries its profile index.
TEST(ItemNames, MadeAndReadBack)
{
    EXPECT_EQ(ProfileItemName(CategoryItemLetter, 12), QStringLiteral("C12"));
    EXPECT_EQ(ProfileItemName(RecentItemLetter, 0), QStringLiteral("H0"));
    EXPECT_EQ(ProfileItemName(UserItemLetter, 3), QStringLiteral("U3"));
    EXPECT_EQ(ItemNameIndex(ProfileItemName(RecentItemLetter, 27)), 27);
}

TEST(Categories, NamesAndCaptionsInMenuOrder)
{
    const QStringList captions{"Recent", "iPad Video", "iPod Video", "iPhone Video", "Apple TV Video", "User Defined"};
    for (int n = 0; n < MenuCategoryCount; ++n) {
        EXPECT_EQ(CategoryItemName(n), QStringLiteral("R%1").arg(n));
        EXPECT_EQ(CategoryCaption(n), captions.at(n));
    }
    // Positions on either side of the valid range give an empty caption.
    EXPECT_TRUE(CategoryCaption(6).isEmpty());
    EXPECT_TRUE(CategoryCaption(-1).isEmpty());
}

// Qt menus take an ampersand as the mark of a shortcut letter. Only the character itself goes, so
// the blanks on both sides of it remain, and a doubled one is not kept as a literal ampersand.
TEST(MenuText, AmpersandsAreDropped)
{
    EXPECT_EQ(MenuText(QStringLiteral("Audio & Video")), QStringLiteral("Audio  Video"));
    EXPECT_EQ(MenuText(QStringLiteral("&&A&")), QStringLiteral("A"));
    EXPECT_EQ(MenuText(QStringLiteral("Plain")), QStringLiteral("Plain"));
}

} // namespace
