#include "settings/tinifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using settings::TIniFile;

namespace {

QString readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

void writeAll(const QString &path, const QByteArray &text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
}

class IniTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("Setup.ini"); }
};

} // namespace

TEST_F(IniTest, MissingFileSectionOrKeyGivesDefaults)
{
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString("Setup", "OutputDir", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("Setup", "ThreadMode", 3), 3);
    EXPECT_TRUE(ini.ReadBool("Setup", "Sound", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Save_1", "Frame_Rate", -1.0), -1.0);
    EXPECT_FALSE(QFile::exists(path())) << "reading must not create the file";
}

TEST_F(IniTest, SectionsAndKeysIgnoreLetterCase)
{
    writeAll(path(), "[setup]\nthreadmode=5\n");
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadInteger("Setup", "ThreadMode", 3), 5);
    ini.WriteInteger("SETUP", "THREADMODE", 1);
    EXPECT_EQ(readAll(path()), "[setup]\nthreadmode=1\n") << "the key keeps the spelling the file has";
}

TEST_F(IniTest, ValuesAreTakenAsWritten)
{
    writeAll(path(), "[S]\n  Name  =  My profile  \nQuoted=\"a b \"\nEmpty=\n");
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString("S", "Name", "x"), "My profile");
    EXPECT_EQ(ini.ReadString("S", "Quoted", "x"), "a b ");
    EXPECT_EQ(ini.ReadString("S", "Empty", "x"), "");
}

TEST_F(IniTest, BadNumbersGiveTheirDefaults)
{
    writeAll(path(), "[S]\nA=abc\nB=12x\nC=-7\nD=0x1F\nE=\nF=99999999999\nG=2.5\nH=2,5\nI=fast\n");
    TIniFile ini(path());
    const struct {
        const char *key;
        int expected;
    } ints[] = {{"A", 42}, {"B", 42}, {"C", -7}, {"D", 31}, {"E", 42}, {"F", 42}, {"G", 42}};
    for (const auto &c : ints) {
        EXPECT_EQ(ini.ReadInteger("S", c.key, 42), c.expected) << c.key;
    }
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "G", -1), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "H", -1), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "I", -1), -1);
    EXPECT_TRUE(ini.ReadBool("S", "C", false)) << "any non-zero integer is true";
    EXPECT_TRUE(ini.ReadBool("S", "A", true)) << "not a number: the default";
}

TEST_F(IniTest, WritesPreserveOtherLinesAndComments)
{
    writeAll(path(), "; my settings\r\n[Setup]\r\nOutputDir=/tmp/out\r\n\r\n[ProFiles]\r\nDefault=4\r\n");
    TIniFile ini(path());
    ini.WriteBool("Setup", "Sound", false);
    ini.WriteInteger("ProFiles", "Default", 7);
    ini.WriteString("LastClick", "Root", "iPad Video");
    EXPECT_EQ(readAll(path()),
              "; my settings\r\n[Setup]\r\nOutputDir=/tmp/out\r\nSound=0\r\n\r\n[ProFiles]\r\nDefault=7\r\n\r\n"
              "[LastClick]\r\nRoot=iPad Video\r\n");
}

TEST_F(IniTest, NewFileIsReadBackAndWritesAreWhole)
{
    TIniFile ini(path());
    ini.WriteBool("Setup", "ClipMode", true);
    ini.WriteFloat("Save_1", "Frame_Rate", 29.97);
    EXPECT_EQ(readAll(path()), "[Setup]\nClipMode=1\n\n[Save_1]\nFrame_Rate=29.97\n");
    EXPECT_TRUE(TIniFile(path()).ReadBool("Setup", "ClipMode", false));
    EXPECT_DOUBLE_EQ(TIniFile(path()).ReadFloat("Save_1", "Frame_Rate", 0), 29.97);
    // The rename leaves no temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Setup.ini"});
}

TEST_F(IniTest, UnwritableFolderRaisesUnableToWrite)
{
    TIniFile ini(dir.filePath("missing/Setup.ini"));
    try {
        ini.WriteInteger("Setup", "ThreadMode", 1);
        FAIL() << "no error";
    } catch (const settings::EIniFileException &e) {
        EXPECT_EQ(e.message(), "Unable to write to " + dir.filePath("missing/Setup.ini"));
    }
}

TEST_F(IniTest, DeleteKeyEraseSectionAndListing)
{
    writeAll(path(), "[A]\nx=1\ny=2\n[B]\nz=3\n");
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadSection("a"), (QStringList{"x", "y"}));
    ini.DeleteKey("A", "X");
    ini.EraseSection("b");
    EXPECT_EQ(readAll(path()), "[A]\ny=2\n");
    EXPECT_TRUE(ini.SectionExists("A"));
    EXPECT_FALSE(ini.ValueExists("A", "x"));
}

namespace {

// Runs body as a user who may not read the file (a child process dropped to
// "nobody" when the tests run as root, else the file's read permission taken
// away). Returns the child's exit code, or body's result when no child was needed.
int asUserWhoCannotRead(const QString &file, const QString &folder, const std::function<int()> &body)
{
    if (::geteuid() != 0) {
        QFile::setPermissions(file, QFileDevice::WriteOwner);
        const int result = body();
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return result;
    }
    // The folder stays writable for the other user, so only the read can fail.
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    ::chmod(QFile::encodeName(file).constData(), 0600);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

} // namespace

TEST_F(IniTest, ExistingFileThatCannotBeReadIsNeverReplaced)
{
    const QByteArray original = "[Setup]\nOutputDir=/videos\nThreadMode=2\n[ProFiles]\nDefault=7\n";
    writeAll(path(), original);
    const QString file = path();
    const int code = asUserWhoCannotRead(file, dir.path(), [file] {
        try {
            TIniFile(file).WriteInteger("Setup", "Sound", 0);
            return 1; // the write went through
        } catch (const settings::EIniFileException &e) {
            return e.message() == "Unable to write to " + file ? 0 : 2;
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readAll(path()), QString::fromUtf8(original));
}

TEST_F(IniTest, LineBreaksInNamesOrValuesAreRefusedAndChangeNothing)
{
    writeAll(path(), "[Setup]\nSnapshot=/shots\n[ProFiles]\nDefault=0\n");
    TIniFile ini(path());
    struct Case {
        QString section, key, value;
    };
    const Case cases[] = {
        {"Setup", "Snapshot", "/home/u/a\n[ProFiles]\nDefault=2"},
        {"Setup", "Snapshot", "/home/u/a\rDefault=2"},
        {"Setup", "Snap\nshot", "x"},
        {"Set\nup", "Snapshot", "x"},
    };
    for (const Case &c : cases) {
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), settings::EIniFileException) << c.value.toStdString();
    }
    EXPECT_EQ(readAll(path()), "[Setup]\nSnapshot=/shots\n[ProFiles]\nDefault=0\n");
    EXPECT_EQ(ini.ReadInteger("ProFiles", "Default", -1), 0);
}

TEST_F(IniTest, StaleTemporaryFilesOfAnInterruptedWriteAreRemoved)
{
    const QStringList stale{"Setup.ini.AbC123", "Setup.ini.q0ZZxy", "Setup.ini.XYZABC"};
    const QStringList kept{"Setup.ini",         "Setup.ini.backup", "Setup.ini.bak",
                           "Setup.ini.AbC1234", "User.ini.AbC123",  "xSetup.ini.AbC123"};
    for (const QString &name : stale + kept) {
        writeAll(dir.filePath(name), "x");
    }
    EXPECT_EQ(settings::RemoveStaleTemporaries(path()), int(stale.size()));
    QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(left, expected);
}
