// Saved profiles in User.ini without windows: the slotMap moving down on "Save as",
// real numbers kept exactly, damaged slotMap skipped, names that round-trip, and
// the rules for a new profile's name.
#include "../testsupport.h"
#include "profiles/catalogue.h"
#include "profiles/userprofiles.h"
#include "settings/tinifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <gtest/gtest.h>

using namespace profiles;

namespace {

// Runs the saved-profile functions on a real User.ini in a temporary folder. A test puts text or
// bytes in the file or lets SaveJobAsProfile change it, then reads it back with load(), the raw
// readers or TIniFile. The file is the only state the helpers share, and gtest builds a new
// fixture for each test, so each starts with no User.ini at all.
class UserProfilesTest : public ::testing::Test
{
  protected:
    QString userIni() const { return dir.filePath("User.ini"); }

    // ASSERT_TRUE needs a void function and leaves only this helper when it fails: the test is
    // marked as failed, but its body carries on after the call.
    void writeText(const QString &text) const
    {
        QFile f(userIni());
        // Without QIODevice::Text a "\n" stays a single byte on Windows too, which the checks for
        // whole lines ending in "\n" count on. Truncate matters where a test writes the file a
        // second time with shorter text.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    QString readText() const
    {
        QFile f(userIni());
        // A file that cannot be opened gives an empty string rather than a test failure, so a
        // missing file shows up only in the check made on the text.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Frame rate and width are the two values a test can vary, so that a slot can be recognised
    // after it has moved; the rest stay fixed and are checked one by one in the first test.
    static jobs::TTree job(double frameRate, int width = 640)
    {
        jobs::TTree j;
        // Points at the second base entry in load(), so a job saved from here gets its Extension
        // and SizeList from the .m4v entry.
        j.ProfileIndex = 1;
        j.Width = width;
        j.Height = 480;
        j.VideoBitrate = 1500000;
        j.FrameRate = frameRate;
        j.SampleRate = 48000;
        j.AudioBitrate = 96000;
        j.Channels = 6;
        j.Interpolation = 2;
        j.ResizeStyle = 1;
        j.Zoom = 3;
        j.AudioEncoder = "aac";
        j.VideoEncoder = "Default";
        j.Norm = 1;
        j.Formate = 4;
        return j;
    }

    // Takes bytes as they are, for content that is not valid UTF-8 and that writeText() could not
    // produce, since it encodes everything as UTF-8.
    void writeBytes(const QByteArray &bytes) const
    {
        QFile f(userIni());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QByteArray readBytes() const
    {
        QFile f(userIni());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The slotMap as the program reads them at start-up, with a base catalogue of two profiles.
    TFormats load(QVector<int> *slotMap = nullptr, QStringList *damaged = nullptr) const
    {
        // The two base entries hold indexes 0 and 1, so saved profiles are appended from index 2.
        // The returned list leaves the base entries out, while slotMap still counts them: a
        // slotMap value of 3 is element 1 of the result.
        TFormats formats(2);
        formats[0].Extension = ".mp4";
        formats[1].Extension = ".m4v";
        formats[1].SizeList = "640*480";
        AppendUserProfiles(userIni(), formats, 1, slotMap, damaged);
        return formats.mid(2);
    }

    // A slot with every key "Save as" writes; `changed` replaces values (a
    // null value leaves the key out).
    static QString fullSlot(int slot, const QString &name, const QList<QPair<QString, const char *>> &changed = {})
    {
        // The order of the keys matters to the tests: the first missing key is the one reported,
        // so a slot cut inside Frame_Rate is expected to complain about Sample_Rate. Index and
        // Name come first so that a cut slot can still be named.
        QList<QPair<QString, QString>> keys{{"Index", "1"},          {"Name", name},        {"categoryid", "5"},
                                            {"Width", "320"},        {"Height", "240"},     {"Video_Bitrate", "768000"},
                                            {"Frame_Rate", "29.97"}, {"Sample_Rate", "44100"}, {"Audio_Bitrate", "128000"},
                                            {"Channels", "2"},       {"Interpolation", "0"}, {"ResizeStyle", "0"},
                                            {"Zoom", "0"},           {"AudioEncoder", "aac"}, {"VideoEncoder", "Default"},
                                            {"Norm", "0"},           {"Formate", "0"}};
        QString text = QStringLiteral("[Save_%1]\n").arg(slot);
        for (const auto &[k, v] : keys) {
            // Only keys from the list above are looked up, so a misspelled key in `changed` has no
            // effect. {"Width", "640"} writes Width=640, and {"Width", nullptr} writes no Width
            // line.
            const auto it = std::find_if(changed.begin(), changed.end(), [&k](const auto &c) { return c.first == k; });
            if (it == changed.end()) {
                text += k + "=" + v + "\n";
            } else if (it->second) {
                text += k + "=" + QString::fromUtf8(it->second) + "\n";
            }
        }
        // The text ends with a line break, so slots can be joined with + and the next header
        // starts on its own line.
        return text;
    }

    // Deletes the folder and the User.ini in it when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(UserProfilesTest, SaveIntoMissingFileMakesSaveOneOnly)
{
    SaveJobAsProfile(userIni(), job(25.0), "First");
    ASSERT_TRUE(QFile::exists(userIni()));
    QVector<int> slotMap;
    const TFormats saved = load(&slotMap);
    ASSERT_EQ(saved.size(), 1);
    const TFormat &f = saved.first();
    EXPECT_EQ(f.Name, "First");
    EXPECT_EQ(f.Category, UserDefinedCategory);
    EXPECT_EQ(f.Extension, ".m4v"); // from the base profile named by Index
    EXPECT_EQ(f.SizeList, "640*480");
    EXPECT_EQ(f.Width, 640);
    EXPECT_EQ(f.Height, 480);
    EXPECT_EQ(f.VideoBitrate, 1500000);
    EXPECT_EQ(f.FrameRate, 25.0);
    EXPECT_EQ(f.SampleRate, 48000);
    EXPECT_EQ(f.AudioBitrate, 96000);
    EXPECT_EQ(f.Channels, 6);
    EXPECT_EQ(f.Interpolation, 2);
    EXPECT_EQ(f.ResizeStyle, 1);
    EXPECT_EQ(f.Zoom, 3);
    EXPECT_EQ(f.AudioEncoder, "aac");
    EXPECT_EQ(f.VideoEncoder, "Default");
    EXPECT_EQ(f.Norm, 1);
    EXPECT_EQ(f.Formate, 4);
    // The map has one entry for each possible slot, however few are used. Save_1 gives 2, the
    // first index after the two base profiles, and an unused slot gives -1.
    EXPECT_EQ(slotMap.size(), SavedSlotCount);
    EXPECT_EQ(slotMap.first(), 2);
    EXPECT_EQ(slotMap.count(-1), SavedSlotCount - 1);
}

TEST_F(UserProfilesTest, TwentySlotsMoveDownTheOldestIsDroppedAndRealsStayExact)
{
    // 21 saves: the first (29.97) ends in Save_20 after 20 saves and is dropped by the 21st.
    SaveJobAsProfile(userIni(), job(29.97, 100), "P0");
    // Name, frame rate and width all derive from i, so values mixed up between two slots would
    // show. With P0 this makes twenty saves: P19 is then in Save_1 and P0 in Save_20.
    for (int i = 1; i <= 19; ++i) {
        SaveJobAsProfile(userIni(), job(10.0 + i, 100 + i), QStringLiteral("P%1").arg(i));
    }
    QVector<int> slotMap;
    TFormats saved = load(&slotMap);
    ASSERT_EQ(saved.size(), 20);
    EXPECT_EQ(saved.first().Name, "P19");
    EXPECT_EQ(saved.last().Name, "P0");
    // Moved nineteen times, still the very same double.
    EXPECT_EQ(saved.last().FrameRate, 29.97);
    // Checks the digits in the file as well, because a longer spelling such as 29.969999999999999
    // could read back as the same double and pass the comparison above.
    EXPECT_TRUE(readText().contains("Frame_Rate=29.97\n")) << readText().toStdString();

    SaveJobAsProfile(userIni(), job(23.976, 999), "Newest");
    saved = load(&slotMap);
    ASSERT_EQ(saved.size(), 20);
    QStringList names;
    for (const TFormat &f : saved) {
        names << f.Name;
    }
    QStringList expected{"Newest"};
    for (int i = 19; i >= 1; --i) {
        expected << QStringLiteral("P%1").arg(i);
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(saved.first().FrameRate, 23.976);
    EXPECT_EQ(saved.first().Width, 999);
    // Position i now holds P(20 - i): at i = 1 that is P19 with 29.0 and 119, at i = 19 it is P1
    // with 11.0 and 101.
    for (int i = 1; i < 20; ++i) {
        EXPECT_EQ(saved.at(i).FrameRate, 10.0 + (20 - i)) << i;
        EXPECT_EQ(saved.at(i).Width, 100 + (20 - i)) << i;
    }
    // load() does not read past Save_20, so a profile pushed into a 21st section would go
    // unnoticed without this look at the file itself.
    EXPECT_FALSE(settings::TIniFile(userIni()).SectionExists("Save_21"));
}

TEST_F(UserProfilesTest, AFileThatCannotBeReadIsNeverReplaced)
{
    // A folder in the file's place: it exists, yet cannot be read as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("User.ini"));
    // A missing file is simply created, but one that exists and cannot be read must stop the save:
    // going on as if it were empty would overwrite the profiles and other sections in it.
    EXPECT_THROW(SaveJobAsProfile(userIni(), job(25.0), "Mine"), settings::EIniFileException);
    EXPECT_TRUE(QFileInfo(userIni()).isDir());
}

TEST_F(UserProfilesTest, ASaveKeepsOtherSectionsAndComments)
{
    // This Save_1 lacks most of its keys and would be left out by load(), so the checks below read
    // the file directly. The move has to carry the section along whether or not it is complete.
    writeText("; my notes\n[Other]\nKey=kept\n[Save_1]\nIndex=1\nName=Old\nWidth=320\nHeight=240\n");
    SaveJobAsProfile(userIni(), job(25.0), "New");
    const QString text = readText();
    EXPECT_TRUE(text.startsWith("; my notes\n")) << text.toStdString();
    EXPECT_EQ(settings::TIniFile(userIni()).ReadString("Other", "Key", ""), "kept");
    EXPECT_EQ(settings::TIniFile(userIni()).ReadString("Save_2", "Name", ""), "Old");
}

TEST_F(UserProfilesTest, NamesRoundTripThroughTheFile)
{
    // Each name holds something an INI reader could take for syntax or alter: separators, section
    // brackets, quotes at the ends or inside, comment signs, a final backslash, or letters beyond
    // ASCII. Ten names fit in the twenty slots, so none is dropped.
    const QStringList names{"a=b",          "[Save_3]",     "\"quoted\"", "'single'", "He said \"hi\"",
                            "Ünïcødé 名前", "semi;colon #", "trailing\\", "x]",       "=start"};
    for (const QString &name : names) {
        SaveJobAsProfile(userIni(), job(25.0), name);
    }
    const TFormats saved = load();
    ASSERT_EQ(saved.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        // Each save pushes the earlier ones down, so the names come back in reverse: position 0
        // holds names.at(9), the last one saved.
        EXPECT_EQ(saved.at(i).Name, names.at(names.size() - 1 - i)) << i;
    }
    // Moving the quoted names down must not strip a pair of quotes per move.
    SaveJobAsProfile(userIni(), job(25.0), "one more");
    const TFormats again = load();
    // "quoted" is names.at(2): it stood at position 7 after ten saves, and the extra save moves it
    // to 8, which is names.size() - 2. By the same count 'single' goes from 6 to 7.
    EXPECT_EQ(again.at(names.size() - 2).Name, "\"quoted\"");
    EXPECT_EQ(again.at(names.size() - 3).Name, "'single'");
}

struct DamageCase {
    const char *what;
    const char *key;   // the key of the damaged Save_2 that is wrong
    const char *value; // its value; null: the key is missing
    const char *why;   // what the start-up warning says about it
};

// Adds the DamageCase parameter to the same fixture, so each case runs in a folder and User.ini of
// its own.
class DamagedSlotTest : public UserProfilesTest, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P(DamagedSlotTest, IsSkippedNamedAndTheOthersLoad)
{
    const QString good1 = fullSlot(1, "Good one");
    const QString good3 = fullSlot(3, "Good three", {{"Index", "0"}, {"Width", "640"}, {"Height", "480"}});
    // The damaged slot stands between two good ones, so the test shows both that reading goes on
    // after it and that its neighbours keep their own slots.
    writeText(good1 + fullSlot(2, "Bad", {{GetParam().key, GetParam().value}}) + good3);
    QVector<int> slotMap;
    QStringList damaged;
    const TFormats saved = load(&slotMap, &damaged);
    ASSERT_EQ(saved.size(), 2) << GetParam().what;
    EXPECT_EQ(saved.at(0).Name, "Good one");
    EXPECT_EQ(saved.at(0).FrameRate, 29.97);
    EXPECT_EQ(saved.at(1).Name, "Good three");
    // The damaged slot gets -1 like an empty one and takes no catalogue index, so Save_3 gets 3
    // and not 4.
    EXPECT_EQ(slotMap.mid(0, 3), (QVector<int>{2, -1, 3}));
    EXPECT_EQ(damaged, QStringList{QString("Save_2 \"Bad\": ") + GetParam().why}) << GetParam().what;

    // Saving moves the damaged slot as it is, and the good ones stay good.
    SaveJobAsProfile(userIni(), job(25.0), "New");
    // Emptied by hand so that the next check sees only what the second load reports.
    damaged.clear();
    const TFormats after = load(&slotMap, &damaged);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.at(0).Name, "New");
    EXPECT_EQ(after.at(1).Name, "Good one");
    EXPECT_EQ(after.at(1).FrameRate, 29.97);
    EXPECT_EQ(after.at(2).Name, "Good three");
    // New takes Save_1 and the others move down one: Good one is in Save_2, the damaged slot in
    // Save_3 and Good three in Save_4. The -1 moves along with its slot.
    EXPECT_EQ(slotMap.mid(0, 4), (QVector<int>{2, 3, -1, 4}));
    EXPECT_EQ(damaged, QStringList{QString("Save_3 \"Bad\": ") + GetParam().why});
}

// The numeric cases fail for different reasons: 99999999 fits a 32-bit integer and is refused by
// range, 99999999999 does not fit, and 1e308 and nan are values a double can hold, so parsing
// alone would let them through. A missing Index is not listed because it marks an empty slot, not
// a damaged one. Cases are named by number because gtest test names may not contain the spaces and
// commas found in `what`.
INSTANTIATE_TEST_SUITE_P(
    UserIni, DamagedSlotTest,
    ::testing::Values(DamageCase{"letters for the index", "Index", "one", "Index=one is not a valid value"},
                      DamageCase{"letters for a width", "Width", "wide", "Width=wide is not a valid value"},
                      DamageCase{"letters for the frame rate", "Frame_Rate", "fast", "Frame_Rate=fast is not a valid value"},
                      DamageCase{"a negative height", "Height", "-480", "Height=-480 is not a valid value"},
                      DamageCase{"a width past any screen", "Width", "99999999", "Width=99999999 is not a valid value"},
                      DamageCase{"an endless frame rate", "Frame_Rate", "1e308", "Frame_Rate=1e308 is not a valid value"},
                      DamageCase{"a frame rate that is no number", "Frame_Rate", "nan", "Frame_Rate=nan is not a valid value"},
                      DamageCase{"a sample rate too high", "Sample_Rate", "99999999", "Sample_Rate=99999999 is not a valid value"},
                      DamageCase{"a hundred channels", "Channels", "100", "Channels=100 is not a valid value"},
                      DamageCase{"a bit rate past 32 bits", "Video_Bitrate", "99999999999", "Video_Bitrate=99999999999 is not a valid value"},
                      DamageCase{"category 0, the recent list", "categoryid", "0", "categoryid=0 is not a valid value"},
                      DamageCase{"category 9", "categoryid", "9", "categoryid=9 is not a valid value"},
                      DamageCase{"letters for the norm", "Norm", "PAL", "Norm=PAL is not a valid value"},
                      // "Save as" writes every key: a slot without one was cut short or edited by hand.
                      DamageCase{"no category", "categoryid", nullptr, "categoryid is missing"},
                      DamageCase{"no width", "Width", nullptr, "Width is missing"},
                      DamageCase{"no height", "Height", nullptr, "Height is missing"},
                      DamageCase{"no video bit rate", "Video_Bitrate", nullptr, "Video_Bitrate is missing"},
                      DamageCase{"no frame rate", "Frame_Rate", nullptr, "Frame_Rate is missing"},
                      DamageCase{"no sample rate", "Sample_Rate", nullptr, "Sample_Rate is missing"},
                      DamageCase{"no audio bit rate", "Audio_Bitrate", nullptr, "Audio_Bitrate is missing"},
                      DamageCase{"no channels", "Channels", nullptr, "Channels is missing"},
                      DamageCase{"no interpolation", "Interpolation", nullptr, "Interpolation is missing"},
                      DamageCase{"no resize style", "ResizeStyle", nullptr, "ResizeStyle is missing"},
                      DamageCase{"no zoom", "Zoom", nullptr, "Zoom is missing"},
                      DamageCase{"no audio encoder", "AudioEncoder", nullptr, "AudioEncoder is missing"},
                      DamageCase{"no video encoder", "VideoEncoder", nullptr, "VideoEncoder is missing"},
                      DamageCase{"no norm", "Norm", nullptr, "Norm is missing"},
                      DamageCase{"no format choice", "Formate", nullptr, "Formate is missing"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(UserProfilesTest, SlotsOutsideOneToTwentyAreNeverRead)
{
    writeText("[Save_0]\nIndex=1\nName=Zero\n[Save_21]\nIndex=1\nName=TwentyOne\n[Save_x]\nIndex=1\nName=X\n" +
              fullSlot(2, "Two"));
    const TFormats saved = load();
    // Save_1 is absent here, so an unused slot does not end the reading: Save_2 is still found.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().Name, "Two");
}

TEST_F(UserProfilesTest, ASlotCutShortIsLeftOutAndNamed)
{
    // Cut inside a value: "Frame_Rate=2" of "29.97", the keys after it gone.
    // Loaded, it would convert at 2 frames a second without a word.
    const QString whole = fullSlot(1, "Whole");
    const QString cut = fullSlot(2, "Cut");
    // Keeps everything up to and including the 2 of 29.97: the 12 characters of "Frame_Rate=2",
    // counted from where the key starts. The file then ends without a line break.
    writeText(whole + cut.left(cut.indexOf("Frame_Rate=") + QString("Frame_Rate=2").size()));
    QStringList damaged;
    const TFormats saved = load(nullptr, &damaged);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).Name, "Whole");
    // Frame_Rate=2 passes as a valid number, so the cut is noticed only through the next key.
    // Several keys are gone, but just the first one is reported for the slot.
    EXPECT_EQ(damaged, QStringList{"Save_2 \"Cut\": Sample_Rate is missing"});

    // Cut inside the name: the warning names the slot with what it has.
    writeText(whole + "[Save_2]\nIndex=1\nName=Cut o");
    damaged.clear();
    EXPECT_EQ(load(nullptr, &damaged).size(), 1);
    EXPECT_EQ(damaged, QStringList{"Save_2 \"Cut o\": categoryid is missing"});
    // A carriage return, not "\n", divides the heading from the slot's entry.
    EXPECT_EQ(DamagedSlotsMessage(damaged),
              "A saved profile in User.ini is damaged and was left out:\rSave_2 \"Cut o\": categoryid is missing");

    // An empty slot is no damage, with or without its other keys.
    writeText(whole + "[Save_2]\nIndex=-1\n[Save_3]\nName=No index\n");
    damaged.clear();
    EXPECT_EQ(load(nullptr, &damaged).size(), 1);
    EXPECT_TRUE(damaged.isEmpty());
    EXPECT_TRUE(DamagedSlotsMessage(damaged).isEmpty());
}

TEST_F(UserProfilesTest, ANameInTheWindowsCodePageKeepsItsBytesWhenItMoves)
{
    // Swaps the UTF-8 bytes for the Windows-1252 ones, E9 for é and 80 for €. Neither is valid
    // UTF-8 where it stands, so the reader has to fall back to the code page for this name.
    writeBytes(fullSlot(1, "Caf\u00e9 \u20ac").toUtf8().replace("Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xE9 \x80"));
    // Confirms that the replacement found its text; otherwise the rest would run on ordinary UTF-8
    // and prove nothing about the code page.
    ASSERT_TRUE(readBytes().contains("Name=Caf\xE9 \x80\n"));
    EXPECT_EQ(load().at(0).Name, QString::fromUtf8("Café €"));

    SaveJobAsProfile(userIni(), job(25.0), QString::fromUtf8("Nouveau né"));
    const QByteArray after = readBytes();
    // The file now mixes encodings: the moved name keeps its old bytes, while the new one is
    // written as UTF-8.
    EXPECT_TRUE(after.contains("Name=Caf\xE9 \x80\n")) << after.toStdString();
    EXPECT_TRUE(after.contains("Name=Nouveau n\xC3\xA9\n"));
    // EF BF BD is U+FFFD in UTF-8, which a lossy decode and rewrite of the old name would leave
    // behind.
    EXPECT_FALSE(after.contains("\xEF\xBF\xBD")) << "no replacement character";
    const TFormats saved = load();
    ASSERT_EQ(saved.size(), 2);
    // Both names read correctly from the same file, so one encoding cannot be chosen for the file
    // as a whole.
    EXPECT_EQ(saved.at(0).Name, QString::fromUtf8("Nouveau né"));
    EXPECT_EQ(saved.at(1).Name, QString::fromUtf8("Café €"));
}

TEST_F(UserProfilesTest, TheProfileTheNextSaveWouldDropIsKnown)
{
    EXPECT_EQ(ProfileDroppedBySave(userIni()), std::nullopt) << "no file";
    // After nineteen saves Save_20 is still empty, so the next save only fills it. The twentieth
    // save moves P0 there, and from then on P0 is the one to be lost.
    for (int i = 0; i < SavedSlotCount - 1; ++i) {
        SaveJobAsProfile(userIni(), job(25.0), QStringLiteral("P%1").arg(i));
    }
    EXPECT_EQ(ProfileDroppedBySave(userIni()), std::nullopt) << "nineteen saved";
    SaveJobAsProfile(userIni(), job(25.0), "P19");
    EXPECT_EQ(ProfileDroppedBySave(userIni()), "P0");
    EXPECT_TRUE(DroppedProfileQuestion("New", "P0").contains("\"P0\""));

    // A damaged slot 20 would be lost as well.
    writeText(fullSlot(20, "Half", {{"Zoom", nullptr}}));
    EXPECT_EQ(ProfileDroppedBySave(userIni()), "Half");
    // Index=-1 makes the slot empty whatever Name it still has, so there is nothing to lose.
    writeText("[Save_20]\nIndex=-1\nName=Gone\n");
    EXPECT_EQ(ProfileDroppedBySave(userIni()), std::nullopt);
}

TEST(ProfileNameProblem, RulesForANewName)
{
    const QStringList saved{"My iPad", "Ünïcødé"};
    struct Case {
        QString name;
        bool accepted;
    };
    // Spaces at the ends do not count, so a blank name is as bad as an empty one and "  My iPad  "
    // clashes with the saved name. The comparison ignores case beyond ASCII as well, but takes the
    // whole name: "My iPad 2" is fine. The length limit itself is still allowed. A line break
    // would split the Name entry in the file.
    const QList<Case> cases{{"", false},
                            {"   ", false},
                            {"my ipad", false}, // a saved name, letter case aside
                            {"  My iPad  ", false},
                            {"ÜNÏCØDÉ", false},
                            {QString(MaxProfileNameLength, 'x'), true},
                            {QString(MaxProfileNameLength + 1, 'x'), false},
                            {"two\nlines", false},
                            {"tab\there", false},
                            {"My iPad 2", true},
                            {"a=b [c] \"d\"", true},
                            {"名前", true}};
    for (const Case &c : cases) {
        // ProfileNameProblem returns the objection as text, and an empty text means the name is
        // accepted.
        EXPECT_EQ(ProfileNameProblem(c.name, saved).isEmpty(), c.accepted) << c.name.toStdString();
    }
}

TEST(SavedSlots, ShiftAndEntries)
{
    // Fills Save_1, Save_3 and Save_20, to cover the front, a gap and the slot that falls off the
    // end.
    QVector<int> slotMap(SavedSlotCount, -1);
    slotMap[0] = 7;
    slotMap[2] = 9;
    slotMap[19] = 11;
    const QVector<int> shifted = ShiftSavedSlots(slotMap, 12);
    ASSERT_EQ(shifted.size(), SavedSlotCount);
    // The map follows the same move as the sections in the file: 12 enters at the front, and the
    // gap moves from position 1 to 2 instead of being closed up. The 11 from the last position is
    // gone.
    EXPECT_EQ(shifted.mid(0, 4), (QVector<int>{12, 7, -1, 9}));
    EXPECT_FALSE(shifted.contains(11));
    // The second argument is the catalogue size, so 13 admits indexes up to 12. Empty slots are
    // left out and slot order is kept. With a size of 10 below, 12 is dropped and 9 is the highest
    // index that still fits.
    EXPECT_EQ(UserDefinedEntries(shifted, 13), (QVector<int>{12, 7, 9}));
    // An index the catalogue does not hold is never offered.
    EXPECT_EQ(UserDefinedEntries(shifted, 10), (QVector<int>{7, 9}));
}

} // namespace

TEST_F(UserProfilesTest, ASavedProfileKeepsItsDevice)
{
    // The base profile names the first iPad; a slot written before devices
    // existed takes the base profile's, a slot with the key keeps its own
    // even when format.dat later names another device for that base.
    const QString rest = "categoryid=5\nWidth=640\nHeight=480\nVideo_Bitrate=1000\nFrame_Rate=25\n"
                        "Sample_Rate=44100\nAudio_Bitrate=128\nChannels=2\nInterpolation=0\nResizeStyle=0\n"
                        "Zoom=0\nAudioEncoder=aac\nVideoEncoder=libx264\nNorm=0\nFormate=0\n";
    // `rest` holds the other required keys and ends with a line break, so the Device line appended
    // at the end belongs to Save_2.
    writeText("[Save_1]\nIndex=1\nName=Old\n" + rest + "[Save_2]\nIndex=1\nName=Kept\n" + rest + "Device=iPod\n");
    // Builds its own catalogue instead of calling load(), whose base entries are given no Device
    // to fall back on.
    TFormats formats(2);
    formats[1].Device = "iPad";
    QVector<int> slotMap;
    AppendUserProfiles(userIni(), formats, 1, &slotMap);
    ASSERT_EQ(formats.size(), 4);
    EXPECT_EQ(formats[2].Name, "Old");
    EXPECT_EQ(formats[2].Device, "iPad");
    EXPECT_EQ(formats[3].Name, "Kept");
    EXPECT_EQ(formats[3].Device, "iPod");
    EXPECT_EQ(slotMap.count(-1), SavedSlotCount - 2) << "a slot without the key is not damaged";

    // "Save as" writes the job's device and moves it with the slot.
    jobs::TTree j = job(25.0);
    j.Device = "Apple TV 3";
    SaveJobAsProfile(userIni(), j, "Newest");
    const settings::TIniFile ini(userIni());
    EXPECT_EQ(ini.ReadString("Save_1", "Device", "?"), "Apple TV 3");
    // The default "?" tells a missing key from an empty one: a Device line with no value would not
    // read back as "?".
    EXPECT_EQ(ini.ReadString("Save_2", "Device", "?"), "?") << "the old slot had no key and still has none";
    EXPECT_EQ(ini.ReadString("Save_3", "Device", "?"), "iPod");
    // Starts from a new list because AppendUserProfiles adds to what it is given; the earlier list
    // already holds two saved profiles, which would shift the indexes checked below.
    formats = TFormats(2);
    formats[1].Device = "iPad";
    AppendUserProfiles(userIni(), formats, 1);
    ASSERT_EQ(formats.size(), 5);
    EXPECT_EQ(formats[2].Device, "Apple TV 3");
    // The old slot still has no key after its move, so it takes the base profile's device again at
    // this load.
    EXPECT_EQ(formats[3].Device, "iPad");
    EXPECT_EQ(formats[4].Device, "iPod");
}
