#include "settings/tinifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
