/*
 * Checks SetupIni's typed getters and setters against a real Setup.ini in a scratch folder. The
 * fixture gives each test an empty temporary folder and one SetupIni on it, so the file is absent
 * until the test makes it. Reading tests put bytes on disk and call the getters; writing tests
 * call the setters and then look at the file itself. The one object is kept while the file changes
 * beneath it, so a getter has to answer from what the file holds at that moment.
 */
#include "inireader.h"
#include "settings/setupini.h"
#include "settings/tinifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using settings::SetupIni;

namespace {

// Opening with WriteOnly truncates, so each call replaces the whole file, and the text is flushed
// and closed when f goes out of scope. ASSERT_TRUE needs a void function; it leaves only this
// helper, and the calling test runs on with the failure recorded.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class SetupIniTest : public ::testing::Test
{
  protected:
    // Must stay declared before ini: members are initialised in declaration order, and ini's
    // initialiser calls dir.path().
    QTemporaryDir dir;
    SetupIni ini{dir.path()};
};

} // namespace

TEST(SetupIniPath, IsProgramFolderPlusFileName)
{
    EXPECT_EQ(SetupIni::pathFor("/opt/veltrano"), "/opt/veltrano/Setup.ini");
    // A trailing slash on the folder must not end up doubled in the path.
    EXPECT_EQ(SetupIni::pathFor("/opt/veltrano/"), "/opt/veltrano/Setup.ini");
    EXPECT_EQ(SetupIni("/opt/veltrano").defaultOutputDir(), "/opt/veltrano/Output");
    EXPECT_EQ(SetupIni("/opt/veltrano/").defaultSnapshot(), "/opt/veltrano/Snapshot");
    EXPECT_EQ(SetupIni("/opt/veltrano").defaultSoundFile(), "/opt/veltrano/Complete.wav");
    // The slot number is appended without padding, so 1 gives Recent_1 and 10 gives Recent_10.
    EXPECT_EQ(SetupIni::recentKey(1), "Recent_1");
    EXPECT_EQ(SetupIni::recentKey(10), "Recent_10");
}

TEST_F(SetupIniTest, MissingFileGivesTheTableDefaults)
{
    const QString d = dir.path();
    EXPECT_EQ(ini.outputDir(), d + "/Output");
    EXPECT_EQ(ini.snapshot(), d + "/Snapshot");
    EXPECT_EQ(ini.soundFile(), d + "/Complete.wav");
    EXPECT_EQ(ini.snapshotCount(), 0);
    EXPECT_EQ(ini.snapshotFormat(), 0);
    EXPECT_EQ(ini.threadMode(), 3);
    EXPECT_TRUE(ini.sound());
    EXPECT_TRUE(ini.clipMode());
    EXPECT_TRUE(ini.update());
    EXPECT_EQ(ini.autoupdate(), 1);
    EXPECT_EQ(ini.date(), "2010-02-02");
    EXPECT_EQ(ini.dateCount(), 0);
    EXPECT_EQ(ini.defaultProfile(), 0);
    // Slots run from 1 to 10. An unset one reads as -1, which keeps it apart from 0, the value
    // defaultProfile() falls back to.
    for (int slot = 1; slot <= 10; ++slot) {
        EXPECT_EQ(ini.recent(slot), -1) << slot;
    }
    EXPECT_EQ(ini.lastClickRoot(), "");
    EXPECT_EQ(ini.lastClickSubitem(), -1);
    EXPECT_FALSE(QFile::exists(ini.path())) << "reading must not create the file";
}

TEST_F(SetupIniTest, ReadsAFileWrittenByHandWhateverTheLetterCase)
{
    // The section and key spellings differ from the table on purpose ([setup], [PROFILES],
    // outputdir), and the text adds a comment line, CRLF line ends and spaces around one value.
    writeFile(ini.path(), "; written by hand\r\n"
                          "[setup]\r\n"
                          "outputdir=/media/out\r\n"
                          "Snapshot = /media/shots \r\n"
                          "SoundFile=/media/ding.wav\r\n"
                          "Snapshot_count=41\r\n"
                          "Snapshot_format=5\r\n"
                          "ThreadMode=0\r\n"
                          "Sound=0\r\n"
                          "ClipMode=0\r\n"
                          "Update=0\r\n"
                          "Autoupdate=2\r\n"
                          "Date=2024-03-01\r\n"
                          "Date_count=6\r\n"
                          "[PROFILES]\r\n"
                          "Default=17\r\n"
                          "Recent_1=17\r\n"
                          "Recent_10=3\r\n"
                          "[LastClick]\r\n"
                          "Root=iPod\r\n"
                          "Subitem=4\r\n");
    EXPECT_EQ(ini.outputDir(), "/media/out");
    // The blanks on both sides of "=" and after the value are not part of it.
    EXPECT_EQ(ini.snapshot(), "/media/shots");
    EXPECT_EQ(ini.soundFile(), "/media/ding.wav");
    EXPECT_EQ(ini.snapshotCount(), 41);
    EXPECT_EQ(ini.snapshotFormat(), 5);
    EXPECT_EQ(ini.threadMode(), 0);
    EXPECT_FALSE(ini.sound());
    EXPECT_FALSE(ini.clipMode());
    EXPECT_FALSE(ini.update());
    EXPECT_EQ(ini.autoupdate(), 2);
    EXPECT_EQ(ini.date(), "2024-03-01");
    EXPECT_EQ(ini.dateCount(), 6);
    EXPECT_EQ(ini.defaultProfile(), 17);
    EXPECT_EQ(ini.recent(1), 17);
    // Recent_2 is absent between two slots that are set; a gap reads as -1 and does not shift the
    // others.
    EXPECT_EQ(ini.recent(2), -1);
    EXPECT_EQ(ini.recent(10), 3);
    EXPECT_EQ(ini.lastClickRoot(), "iPod");
    EXPECT_EQ(ini.lastClickSubitem(), 4);
}

TEST_F(SetupIniTest, ValuesOutsideTheirRangeOrNotNumbersGiveTheDefault)
{
    // The result is an int so that number and switch getters fit one table; the lambdas turn true
    // into 1 and false into 0.
    struct Case {
        const char *line;
        std::function<int(const SetupIni &)> read;
        int expected;
    };
    // Limits are tested from both sides: ThreadMode=5 is kept, while 6 and -1 fall back to 3. A
    // switch takes any non-zero integer as true, so Sound=2 and Sound=-1 give 1; Sound=no is not a
    // number and gives the default, which is also true.
    const Case cases[] = {
        {"ThreadMode=6", &SetupIni::threadMode, 3},
        {"ThreadMode=-1", &SetupIni::threadMode, 3},
        {"ThreadMode=fast", &SetupIni::threadMode, 3},
        {"ThreadMode=5", &SetupIni::threadMode, 5},
        {"Snapshot_format=6", &SetupIni::snapshotFormat, 0},
        {"Snapshot_format=4", &SetupIni::snapshotFormat, 4},
        {"Autoupdate=3", &SetupIni::autoupdate, 1},
        {"Autoupdate=0", &SetupIni::autoupdate, 0},
        {"Snapshot_count=-7", &SetupIni::snapshotCount, 0},
        {"Snapshot_count=x12", &SetupIni::snapshotCount, 0},
        {"Snapshot_count=12", &SetupIni::snapshotCount, 12},
        {"Date_count=many", &SetupIni::dateCount, 0},
        {"Sound=2", [](const SetupIni &i) { return int(i.sound()); }, 1},
        {"Sound=-1", [](const SetupIni &i) { return int(i.sound()); }, 1},
        {"Sound=0", [](const SetupIni &i) { return int(i.sound()); }, 0},
        {"Sound=no", [](const SetupIni &i) { return int(i.sound()); }, 1},
        {"ClipMode=0", [](const SetupIni &i) { return int(i.clipMode()); }, 0},
    };
    for (const Case &c : cases) {
        // The file is rewritten with a single key, so nothing from the previous row can influence
        // this one. The QByteArray comes first because two plain char pointers cannot be joined
        // with +.
        writeFile(ini.path(), QByteArray("[Setup]\n") + c.line + "\n");
        EXPECT_EQ(c.read(ini), c.expected) << c.line;
    }
}

TEST_F(SetupIniTest, WritesLeaveAnOrdinaryIniFileWithTheTableNames)
{
    ini.setOutputDir("/media/out");
    ini.setSnapshot("/media/shots");
    ini.setSoundFile("/media/ding.wav");
    ini.setSnapshotCount(12);
    ini.setSnapshotFormat(3);
    ini.setThreadMode(1);
    ini.setSound(false);
    ini.setClipMode(true);
    ini.setUpdate(false);
    ini.setAutoupdate(0);
    ini.setDate("2024-03-01");
    ini.setDateCount(2);
    ini.setDefaultProfile(9);
    ini.setRecent(1, 9);
    ini.setRecent(10, 4);
    ini.setLastClickRoot("iPhone");
    ini.setLastClickSubitem(2);

    // The file is read back with a separate reader instead of SetupIni's getters, so a wrong key
    // name used by both setter and getter would still show.
    const testrec::IniText text = testrec::readIniText(ini.path());
    EXPECT_TRUE(text.badLines.isEmpty()) << text.badLines.join('|').toStdString();
    // The order is that in which the setters above first touch each section.
    EXPECT_EQ(text.sections, (QStringList{"Setup", "ProFiles", "LastClick"}));
    // Whole maps are compared, so a surplus key fails as surely as a missing one. ClipMode=1 is
    // expected although true is the default: setting a default value still writes it.
    const QMap<QString, QString> expectedSetup{
        {"OutputDir", "/media/out"},
        {"Snapshot", "/media/shots"},
        {"SoundFile", "/media/ding.wav"},
        {"Snapshot_count", "12"},
        {"Snapshot_format", "3"},
        {"ThreadMode", "1"},
        {"Sound", "0"},
        {"ClipMode", "1"},
        {"Update", "0"},
        {"Autoupdate", "0"},
        {"Date", "2024-03-01"},
        {"Date_count", "2"},
    };
    EXPECT_EQ(text.values.value("Setup"), expectedSetup);
    const QMap<QString, QString> expectedProfiles{{"Default", "9"}, {"Recent_1", "9"}, {"Recent_10", "4"}};
    EXPECT_EQ(text.values.value("ProFiles"), expectedProfiles);
    const QMap<QString, QString> expectedLastClick{{"Root", "iPhone"}, {"Subitem", "2"}};
    EXPECT_EQ(text.values.value("LastClick"), expectedLastClick);
}

TEST_F(SetupIniTest, TwoObjectsOnOneFolderNeverDisagree)
{
    // Created before the first write. The writes then go both ways, 4 through one object and 2
    // through the other, so an object holding on to its own earlier value would fail.
    SetupIni other(dir.path());
    ini.setThreadMode(4);
    EXPECT_EQ(other.threadMode(), 4);
    other.setThreadMode(2);
    EXPECT_EQ(ini.threadMode(), 2);
}

TEST_F(SetupIniTest, AFailedWriteRaisesWithThePath)
{
    // A folder in the file's place defeats the write whoever runs the test.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Setup.ini"));
    try {
        ini.setSound(false);
        FAIL() << "no exception";
    } catch (const settings::EIniFileException &e) {
        EXPECT_EQ(e.message(), "Unable to write to " + ini.path());
    }
    // The default is true, so this also shows that the refused false was not kept in memory.
    EXPECT_TRUE(ini.sound()) << "an unreadable file reads as the defaults";
}
