#include "settings/tinifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <thread>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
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

// ------------------------------------------------------------------ Encodings

TEST_F(IniTest, BytesThatAreNotUtf8SurviveAWriteUnchangedAndReadAsTheWindowsCodePage)
{
    // A name the Windows program wrote in its code page, a line of UTF-8, and
    // a byte order mark.
    const QByteArray before = "\xEF\xBB\xBF[Save_1]\r\nName=Caf\xE9 \x80 5\r\nUtf=Caf\xC3\xA9\r\n[Setup]\r\nX=1\r\n";
    writeAll(path(), before);
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString("Save_1", "Name", ""), QString::fromUtf8("Café € 5"));
    EXPECT_EQ(ini.ReadString("Save_1", "Utf", ""), QString::fromUtf8("Café"));
    EXPECT_EQ(ini.ReadRawValue("Save_1", "Name"), QByteArray("Caf\xE9 \x80 5"));

    ini.WriteInteger("Setup", "X", 2);
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(before).replace("X=1", "X=2"));

    // A raw value moves with its bytes.
    ini.WriteRawValue("Save_2", "Name", *ini.ReadRawValue("Save_1", "Name"));
    EXPECT_EQ(ini.ReadString("Save_2", "Name", ""), QString::fromUtf8("Café € 5"));
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().endsWith("[Save_2]\r\nName=Caf\xE9 \x80 5\r\n"));
    EXPECT_THROW(ini.WriteRawValue("Save_2", "Name", "a\nb"), settings::EIniFileException);
}

// ------------------------------------------------------------------ The copy in memory

namespace {

void setTimes(const QString &file, const timespec &modified)
{
    const timespec times[2] = {modified, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

timespec modifiedTime(const QString &file)
{
    struct stat st {};
    ::stat(QFile::encodeName(file).constData(), &st);
    return st.st_mtim;
}

} // namespace

// Another program (or this one through another path) writes the file between
// two reads: the next read gives what the file now holds, however it was written.
TEST_F(IniTest, AChangeByAnotherWriterIsSeen)
{
    struct Writer {
        const char *what;
        std::function<void(const QString &)> write;
    };
    const QList<Writer> writers{
        {"rewritten in place, same size, within the same clock tick",
         [](const QString &file) { writeAll(file, "[Setup]\nThreadMode=7\n"); }},
        {"rewritten in place, same size, old modification time put back",
         [](const QString &file) {
             const timespec old = modifiedTime(file);
             writeAll(file, "[Setup]\nThreadMode=7\n");
             setTimes(file, old);
         }},
        {"replaced by a rename",
         [](const QString &file) {
             writeAll(file + ".new", "[Setup]\nThreadMode=7\n");
             ASSERT_EQ(::rename(QFile::encodeName(file + ".new").constData(), QFile::encodeName(file).constData()), 0);
         }},
        {"grown", [](const QString &file) { writeAll(file, "[Setup]\nThreadMode=7\nSound=0\n"); }},
        {"removed", [](const QString &file) { QFile::remove(file); }},
    };
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.what);
        QFile::remove(path());
        TIniFile ini(path());
        // Written by this class, so the copy in memory is the file as it is now.
        ini.WriteInteger("Setup", "ThreadMode", 3);
        EXPECT_EQ(ini.ReadInteger("Setup", "ThreadMode", -1), 3);
        w.write(path());
        const int expected = QFile::exists(path()) ? 7 : -1;
        EXPECT_EQ(ini.ReadInteger("Setup", "ThreadMode", -1), expected);
        EXPECT_EQ(TIniFile(path()).ReadInteger("setup", "threadmode", -1), expected);
    }

    // A file read long after its last change is trusted on its figures, and a
    // later change in place is still seen, also when the writer puts the old
    // modification time back (the change time tells).
    writeAll(path(), "[Setup]\nThreadMode=1\n");
    setTimes(path(), timespec{1000000000, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(TIniFile(path()).ReadInteger("Setup", "ThreadMode", -1), 1);
    writeAll(path(), "[Setup]\nThreadMode=2\n");
    setTimes(path(), timespec{1000000000, 0});
    EXPECT_EQ(TIniFile(path()).ReadInteger("Setup", "ThreadMode", -1), 2);
    writeAll(path(), "[Setup]\nThreadMode=3\n");
    EXPECT_EQ(TIniFile(path()).ReadInteger("Setup", "ThreadMode", -1), 3);
}

namespace {

struct FileStamp {
    struct stat st {};
    bool operator==(const FileStamp &o) const
    {
        return st.st_ino == o.st.st_ino && st.st_size == o.st.st_size && st.st_mtim.tv_sec == o.st.st_mtim.tv_sec &&
               st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec && st.st_ctim.tv_sec == o.st.st_ctim.tv_sec &&
               st.st_ctim.tv_nsec == o.st.st_ctim.tv_nsec;
    }
};

FileStamp stampOf(const QString &file)
{
    FileStamp s;
    ::stat(QFile::encodeName(file).constData(), &s.st);
    return s;
}

} // namespace

// File times move in clock ticks: a write in place, of the same size, within
// the tick of the write before leaves size, inode and every time as they were.
// Such a change is seen too. Whether two writes share a tick depends on the
// machine's load, so the pair is tried until it did (and the test is skipped
// on a machine too busy for that).
TEST_F(IniTest, AChangeWithinTheSameClockTickIsSeen)
{
    int sameTick = 0;
    for (int attempt = 0; attempt < 200 && sameTick < 3; ++attempt) {
        writeAll(path(), "[Setup]\nThreadMode=1\n");
        EXPECT_EQ(TIniFile(path()).ReadInteger("Setup", "ThreadMode", -1), 1);
        const FileStamp before = stampOf(path());
        writeAll(path(), "[Setup]\nThreadMode=2\n");
        if (!(stampOf(path()) == before)) {
            continue; // the clock moved on between the two writes: seen by its times
        }
        ++sameTick;
        EXPECT_EQ(TIniFile(path()).ReadInteger("Setup", "ThreadMode", -1), 2) << "attempt " << attempt;
    }
    if (sameTick == 0) {
        GTEST_SKIP() << "no two writes fell within one clock tick";
    }
}

// Parsed once: while the file stays as it is, every read is answered from the
// copy in memory, even when the process has no file handle left to open it again.
TEST_F(IniTest, AnUnchangedFileIsNotReadAgain)
{
    writeAll(path(), "[Setup]\nOutputDir=/videos\n[ProFiles]\nDefault=7\n");
    setTimes(path(), timespec{1000000000, 0});
    // Changed (its times) well before it is first read: its figures are trusted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const QString file = path();
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 0;
        if (TIniFile(file).ReadInteger("ProFiles", "Default", -1) != 7) {
            code = 1;
        }
        // Every handle taken: opening the file again is impossible from here on.
        const rlimit few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        if (TIniFile(file).ReadString("Setup", "OutputDir", "") != "/videos" ||
            TIniFile(file).ReadInteger("ProFiles", "Default", -1) != 7) {
            code = 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// "Update" reads once and writes once; a writer that comes between the read and
// the write is not overwritten: the edit runs again on what that writer left.
TEST_F(IniTest, UpdateIsOneWriteAndKeepsAWriteThatCameBetween)
{
    writeAll(path(), "[A]\nx=1\n");
    TIniFile ini(path());
    int runs = 0;
    ini.Update([&](settings::TCustomIniFile &edit) {
        ++runs;
        if (runs == 1) {
            // Another program changes the file while this edit is under way.
            writeAll(path(), "[A]\nx=1\ny=2\n");
        }
        edit.WriteInteger("A", "x", edit.ReadInteger("A", "x", 0) + 10);
        edit.WriteString("B", "z", "3");
        EXPECT_EQ(edit.ReadString("B", "z", ""), "3");
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(readAll(path()), "[A]\nx=11\ny=2\n\n[B]\nz=3\n");

    // An edit that changes nothing writes nothing; one that raises writes nothing.
    setTimes(path(), timespec{1000000000, 0});
    ini.Update([](settings::TCustomIniFile &edit) { edit.DeleteKey("A", "missing"); });
    EXPECT_EQ(modifiedTime(path()).tv_sec, 1000000000);
    EXPECT_THROW(ini.Update([](settings::TCustomIniFile &edit) {
        edit.WriteString("A", "x", "99");
        edit.WriteString("A", "bad", "line\nbreak");
    }),
                 settings::EIniFileException);
    EXPECT_EQ(ini.ReadInteger("A", "x", -1), 11);
}

// Sections long enough to be looked up through an index behave as short ones:
// letter case, the first of two equal keys or sections, and writes.
TEST_F(IniTest, LongFilesAndLongSectionsKeepTheRules)
{
    QByteArray text = "; head\n";
    for (int s = 0; s < 300; ++s) {
        text += "[Sect" + QByteArray::number(s) + "]\n";
        const int keys = s == 7 ? 500 : 3;
        for (int k = 0; k < keys; ++k) {
            text += "Key" + QByteArray::number(k) + "=" + QByteArray::number(s * 1000 + k) + "\n";
        }
    }
    text += "[sect7]\nkey3=second\n[Sect7]\nKey999=hidden\n";
    writeAll(path(), text);
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadInteger("SECT7", "key499", -1), 7499);
    EXPECT_EQ(ini.ReadInteger("sect7", "KEY3", -1), 7003);
    EXPECT_EQ(ini.ReadInteger("Sect7", "Key999", -1), -1) << "only the first section of a name counts";
    EXPECT_EQ(ini.ReadInteger("Sect299", "Key2", -1), 299002);
    EXPECT_EQ(ini.ReadSection("sect7").size(), 500);

    ini.WriteInteger("Sect7", "key250", 1);
    ini.WriteInteger("Sect7", "New", 2);
    EXPECT_EQ(ini.ReadInteger("Sect7", "Key250", -1), 1);
    EXPECT_EQ(ini.ReadInteger("Sect7", "new", -1), 2);
    ini.EraseSection("sect7");
    EXPECT_EQ(ini.ReadString("Sect7", "Key3", ""), "second") << "the next section of that name comes forward";
    const QString after = readAll(path());
    EXPECT_TRUE(after.startsWith("; head\n[Sect0]\nKey0=0\n"));
    EXPECT_FALSE(after.contains("Key250=1"));
    EXPECT_TRUE(after.endsWith("[sect7]\nkey3=second\n[Sect7]\nKey999=hidden\n"));
    EXPECT_EQ(TIniFile(path()).ReadInteger("Sect8", "Key1", -1), 8001);

    // A written line that reads as a header is one from then on, as for any reader of the file.
    ini.WriteString("Sect8", "[Odd]", "1");
    EXPECT_TRUE(ini.SectionExists("Odd"));
    EXPECT_EQ(ini.ReadInteger("Sect8", "Key1", -1), 8001);
}
