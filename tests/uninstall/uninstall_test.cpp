// The uninstaller: its list reader and path rules directly, then the real
// program on a copy installed by `cmake --install` into the test's folder.
#include "testsupport.h"
#include "uninstalllist.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST(UninstallList, LineEndsBomAndHeader)
{
    const QByteArray longLine(100000, 'a');
    const struct {
        QByteArray bytes;
        int lines; // -1: refused
    } cases[] = {
        {"Veltrano Uninstall\n/p/a\n/p/b\n", 3},
        {"Veltrano Uninstall\r\n/p/a\r\n/p/b\r\n", 3},
        {"\xEF\xBB\xBFVeltrano Uninstall\r\n/p/a\n", 2},
        {"Veltrano Uninstall", 1},
        {"Veltrano Uninstall\n\n\n/p/a\n", 4},
        {"Veltrano Uninstall\n/p/" + longLine + "\n", 2},
        {"Veltrano Uninstall\n/p/\xc3\xa9t\xc3\xa9.txt\n", 2},
        {"veltrano uninstall\n/p/a\n", -1},
        {"Veltrano Uninstall \n/p/a\n", -1},
        {"\n", -1},
        {"", -1},
        {QByteArray("\x00\x01\x02", 3), -1},
    };
    for (const auto &c : cases) {
        const auto lines = uninstall::ParseList(c.bytes);
        if (c.lines < 0) {
            EXPECT_FALSE(lines.has_value()) << c.bytes.left(40).toStdString();
        } else {
            ASSERT_TRUE(lines.has_value()) << c.bytes.left(40).toStdString();
            EXPECT_EQ(lines->size(), c.lines) << c.bytes.left(40).toStdString();
            for (const QString &line : *lines) {
                EXPECT_FALSE(line.contains(QLatin1Char('\r')));
            }
        }
    }
    EXPECT_EQ(uninstall::ParseList("Veltrano Uninstall\n/p/\xc3\xa9t\xc3\xa9.txt\n")->at(1),
              QStringLiteral("/p/été.txt"));
    EXPECT_FALSE(uninstall::ReadList(QStringLiteral("/nonexistent/Uninstall.txt")).has_value());
}

TEST(UninstallList, MarkersAnywhereCutTheFirstCharacters)
{
    using uninstall::EntryKind;
    const struct {
        const char *line;
        EntryKind kind;
        const char *path;
    } cases[] = {
        {"/p/a.txt", EntryKind::File, "/p/a.txt"},
        {"<DIR>/p/data", EntryKind::Dir, "/p/data"},
        {"<SDIR>/p/data", EntryKind::SDir, "/p/data"},
        {"<SDIR><DIR>/p", EntryKind::SDir, "<DIR>/p"},
        {"/p/x<DIR>", EntryKind::Dir, "DIR>"}, // the marker is taken to be the first five characters
        {"", EntryKind::File, ""},
    };
    for (const auto &c : cases) {
        const auto entry = uninstall::ClassifyLine(QString::fromLatin1(c.line));
        EXPECT_EQ(entry.kind, c.kind) << c.line;
        EXPECT_EQ(entry.path, QString::fromLatin1(c.path)) << c.line;
    }
}

// A list is read where it stands now: what it names under the folder it was
// written in (the folder of its own entry) is looked for under its folder now.
TEST(UninstallList, MovedListNamesWhatIsBesideIt)
{
    const QStringList moved{QStringLiteral("Veltrano Uninstall"),
                            QStringLiteral("/old/Velt/veltrano"),
                            QStringLiteral("/old/Velt/data/oldfilm.dat"),
                            QStringLiteral("/new/B/data/added.dat"), // added by an update after the move
                            QStringLiteral("/old/Velt/Uninstall.txt"),
                            QStringLiteral("/old/Velt2/x"), // another folder that starts alike
                            QStringLiteral("/etc/passwd"),
                            QStringLiteral("<DIR>/old/Velt/data"),
                            QStringLiteral("<SDIR>/old/Velt")};
    const auto writtenIn = uninstall::WrittenFolder(moved);
    ASSERT_TRUE(writtenIn.has_value());
    EXPECT_EQ(*writtenIn, QStringLiteral("/old/Velt"));
    const QString now = QStringLiteral("/new/B");
    const struct {
        int line;
        uninstall::EntryKind kind;
        const char *path;
    } cases[] = {
        {1, uninstall::EntryKind::File, "/new/B/veltrano"},
        {2, uninstall::EntryKind::File, "/new/B/data/oldfilm.dat"},
        {3, uninstall::EntryKind::File, "/new/B/data/added.dat"},
        {4, uninstall::EntryKind::File, "/new/B/Uninstall.txt"},
        {5, uninstall::EntryKind::File, "/old/Velt2/x"}, // and then refused as outside the folder
        {6, uninstall::EntryKind::File, "/etc/passwd"},
        {7, uninstall::EntryKind::Dir, "/new/B/data"},
        {8, uninstall::EntryKind::SDir, "/new/B"},
    };
    for (const auto &c : cases) {
        const uninstall::TEntry entry = uninstall::EntryAt(moved.at(c.line), writtenIn, now);
        EXPECT_EQ(entry.kind, c.kind) << c.line;
        EXPECT_EQ(entry.path, QString::fromLatin1(c.path)) << c.line;
    }
    // A list that does not name itself is read as written.
    EXPECT_FALSE(uninstall::WrittenFolder({QStringLiteral("Veltrano Uninstall"), QStringLiteral("/old/Velt/veltrano"),
                                           QStringLiteral("<DIR>/old/Uninstall.txt")})
                     .has_value());
    EXPECT_EQ(uninstall::EntryAt(QStringLiteral("/old/Velt/veltrano"), std::nullopt, now).path,
              QStringLiteral("/old/Velt/veltrano"));
}

// Exec values as the freedesktop.org desktop entry standard writes them (the install
// step's forms among them), read back into the arguments a launcher runs.
TEST(DesktopEntry, ExecReadsBackIntoArguments)
{
    const struct {
        const char *value;
        QStringList args; // {"<none>"}: refused
    } cases[] = {
        {R"("/p/veltrano")", {"/p/veltrano"}},
        {R"(/usr/bin/veltrano)", {"/usr/bin/veltrano"}},
        {R"("/p/Vid\séo/veltrano")", {"/p/Vid éo/veltrano"}},
        {R"("/p/a b/veltrano")", {"/p/a b/veltrano"}},
        {R"("/p/a\\"b/veltrano")", {"/p/a\"b/veltrano"}},
        {R"("/p/\\$x/veltrano")", {"/p/$x/veltrano"}},
        {R"("/p/q\\`y/veltrano")", {"/p/q`y/veltrano"}},
        {R"("/p/back\\\\slash/veltrano")", {"/p/back\\slash/veltrano"}},
        {R"("/p/semi;colon (1) & <x>|'y'~#*?/veltrano")", {"/p/semi;colon (1) & <x>|'y'~#*?/veltrano"}},
        {R"(/bin/sh -c "exec \\"\\$0\\"" "/p/100%%full/veltrano")",
         {"/bin/sh", "-c", "exec \"$0\"", "/p/100%full/veltrano"}},
        {R"("/p/veltrano" %F)", {"/p/veltrano"}},
        {R"(  "/p/veltrano"   --x  )", {"/p/veltrano", "--x"}},
        {R"("")", {""}},
        {"", {}},
        {R"("/p/unterminated)", {"<none>"}},
        {R"("/p/a\\xb")", {"<none>"}}, // inside quotes a backslash escapes only four characters
        {R"("/p/a\")", {"<none>"}},
    };
    for (const auto &c : cases) {
        const auto args = uninstall::ParseExec(QString::fromUtf8(c.value));
        if (c.args == QStringList{"<none>"}) {
            EXPECT_FALSE(args.has_value()) << c.value;
        } else {
            ASSERT_TRUE(args.has_value()) << c.value;
            EXPECT_EQ(*args, c.args) << c.value;
        }
    }
}

TEST(UninstallList, OnlyPathsInsideTheFolderWithoutLinksOnTheWay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString prog = dir.filePath(QStringLiteral("prog"));
    QDir().mkpath(prog + QStringLiteral("/data"));
    QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), prog + QStringLiteral("/escape")));
    const struct {
        QString path;
        bool self;
        bool inside;
    } cases[] = {
        {prog + QStringLiteral("/data/a"), false, true},
        {prog + QStringLiteral("/a"), false, true},
        {prog, false, false},
        {prog, true, true},
        {prog + QStringLiteral("/"), true, true},
        {prog + QStringLiteral("/../elsewhere/a"), false, false},
        {prog + QStringLiteral("/data/../../x"), false, false},
        {prog + QStringLiteral("x/a"), false, false},
        {prog + QStringLiteral("/escape/a"), false, false}, // through a link out of the folder
        {prog + QStringLiteral("/escape"), false, true},    // the link itself
        {QStringLiteral("relative/a"), false, false},
        {QStringLiteral("/etc/passwd"), false, false},
        {QString(), false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(uninstall::IsInsideFolder(prog, c.path, c.self), c.inside) << c.path.toStdString();
    }
}

TEST(UninstallListFuzz, RandomListsRunClean)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString prog = dir.filePath(QStringLiteral("prog"));
    const QByteArray seed =
        "Veltrano Uninstall\r\n" + prog.toUtf8() + "/a\n<DIR>" + prog.toUtf8() + "/data\n<SDIR>" + prog.toUtf8() + "\n";
    const char *pieces[] = {"<DIR>", "<SDIR>", "/..", "\r\n", "\n", "\xEF\xBB\xBF", "/", "\xc3\xa9", "\xff", "//"};
    QRandomGenerator random(8);
    int clean = 0;
    const int runs = 20000;
    for (int i = 0; i < runs; ++i) {
        QByteArray input = seed;
        for (int e = int(random.bounded(1, 10)); e > 0; --e) {
            const int at = int(random.bounded(input.size() + 1));
            switch (random.bounded(3)) {
            case 0:
                input.insert(at, pieces[random.bounded(int(std::size(pieces)))]);
                break;
            case 1:
                input.remove(at, int(random.bounded(1, 6)));
                break;
            default:
                input.insert(at, char(random.bounded(256)));
                break;
            }
        }
        if (const auto lines = uninstall::ParseList(input)) {
            for (const QString &line : *lines) {
                const auto entry = uninstall::ClassifyLine(line);
                if (uninstall::IsInsideFolder(prog, entry.path, true)) {
                    const QString clean = QDir::cleanPath(entry.path);
                    ASSERT_TRUE(clean == prog || clean.startsWith(prog + QLatin1Char('/'))) << clean.toStdString();
                }
            }
        }
        ++clean;
    }
    EXPECT_EQ(clean, runs);
    std::cout << "[ fuzz ] Uninstall.txt reader: " << clean << " random inputs ran clean\n";
}

// An installed copy in the test's folder, with its own data and runtime folders.
class InstalledTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        prefix = scratch.filePath(QStringLiteral("a/b/Veltrano Ünïcode"));
        dataHome = scratch.filePath(QStringLiteral("data"));
        runtime = scratch.filePath(QStringLiteral("runtime"));
        messages = scratch.filePath(QStringLiteral("messages.txt"));
        QDir().mkpath(dataHome);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("HOME"), scratch.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("VELTRANO_TEST_MESSAGES"), messages);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        // GLib and Qt find no session bus (and start none).
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + scratch.filePath("nobus"));
        env.insert(QStringLiteral("TMPDIR"), scratch.path());
        if (!installInSetUp()) {
            return;
        }
        QString given = prefix;
        if (throughLink()) {
            // The prefix as the user typed it runs through a link to the real folder.
            QDir().mkpath(scratch.filePath(QStringLiteral("a")));
            EXPECT_TRUE(QFile::link(scratch.filePath(QStringLiteral("a")), scratch.filePath(QStringLiteral("link"))));
            given = scratch.filePath(QStringLiteral("link/b/Veltrano Ünïcode"));
        }
        QString errors;
        ASSERT_EQ(install(given, &errors), 0) << errors.toStdString();
    }

    virtual bool throughLink() const { return false; }
    virtual bool installInSetUp() const { return true; }

    // `cmake --install` of this build into folder (none: no --prefix); the exit code.
    int install(const QString &folder, QString *errors = nullptr)
    {
        QProcess run;
        run.setProcessEnvironment(env);
        QStringList args{QStringLiteral("--install"), QStringLiteral(VELTRANO_BUILD)};
        if (!folder.isEmpty()) {
            args << QStringLiteral("--prefix") << folder;
        }
        run.start(QStringLiteral("cmake"), args);
        EXPECT_TRUE(run.waitForFinished(120000));
        if (errors) {
            *errors = QString::fromUtf8(run.readAllStandardError());
        }
        return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    }

    // Everything under a folder, relative and sorted.
    static QStringList tree(const QString &folder)
    {
        QStringList out;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out.append(QDir(folder).relativeFilePath(it.next()));
        }
        out.sort();
        return out;
    }
    QString desktopEntry() const { return dataHome + QStringLiteral("/applications/veltrano.desktop"); }
    QString icon() const { return dataHome + QStringLiteral("/icons/hicolor/scalable/apps/veltrano.svg"); }

    // Runs the installed uninstaller (or a copy under another name) to its end.
    int runUninstall(const QString &program)
    {
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(program, {});
        EXPECT_TRUE(run.waitForFinished(60000));
        return run.exitCode();
    }

    QStringList recorded() const
    {
        return QString::fromUtf8(readAll(messages)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList remaining() const { return tree(prefix); }

    QTemporaryDir scratch;
    QString prefix;
    QString dataHome;
    QString runtime;
    QString messages;
    QProcessEnvironment env;
};

TEST_F(InstalledTest, InstallLaysOutTheProgramListAndDesktopEntry)
{
    for (const char *name : {"veltrano", "Upgrade", "Uninstall", "format.dat", "Help.html", "Complete.wav",
                             "data/oldfilm.dat", "Uninstall.txt"}) {
        EXPECT_TRUE(QFileInfo::exists(prefix + QLatin1Char('/') + QLatin1String(name))) << name;
    }
    for (const char *name : {"LibAV", "Merge", "Output", "Snapshot"}) {
        EXPECT_TRUE(QFileInfo(prefix + QLatin1Char('/') + QLatin1String(name)).isDir()) << name;
    }
    // The program folder and nothing else: no developer tool comes along.
    QStringList expected{"Complete.wav",     "Help.html",       "LibAV",
                         "Merge",            "Output",          "Snapshot",
                         "Uninstall",        "Uninstall.txt",   "Upgrade",
                         "data",             "data/oldfilm.dat", "data/splash.png",
                         "data/splash@2x.png", "format.dat",    "veltrano"};
    for (const QString &lib :
         QDir(testsupport::distDir() + QStringLiteral("/LibAV")).entryList(QDir::System | QDir::Files)) {
        expected.append(QStringLiteral("LibAV/") + lib);
    }
    expected.sort();
    EXPECT_EQ(remaining(), expected);
    EXPECT_TRUE(QFileInfo::exists(testsupport::distDir() + QStringLiteral("/veltrano-play")));
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/veltrano")).isExecutable());
    const auto lines = uninstall::ReadList(prefix + QStringLiteral("/Uninstall.txt"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_TRUE(lines->contains(prefix + QStringLiteral("/veltrano")));
    EXPECT_TRUE(lines->contains(QStringLiteral("<DIR>") + prefix + QStringLiteral("/LibAV")));
    EXPECT_EQ(lines->last(), QStringLiteral("<DIR>") + prefix);
    // Every installed file is listed.
    for (const QString &rel : remaining()) {
        const QString path = prefix + QLatin1Char('/') + rel;
        EXPECT_TRUE(lines->contains(path) || lines->contains(QStringLiteral("<DIR>") + path)) << rel.toStdString();
    }
    const QString entry = QString::fromUtf8(readAll(desktopEntry()));
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"") + prefix + QStringLiteral("/veltrano\" %F\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("Categories=AudioVideo;Video;AudioVideoEditing;\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nVersion=1.4\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nPath=") + prefix + QStringLiteral("\n")));
    // "Open with Veltrano" for the media Add Folder takes.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=video/x-msvideo;")));
    EXPECT_TRUE(entry.contains(QStringLiteral(";video/mp4;")));
    EXPECT_TRUE(entry.contains(QStringLiteral(";audio/mpeg;")));
    EXPECT_TRUE(entry.contains(QStringLiteral("Icon=veltrano\n")));
    EXPECT_TRUE(QFileInfo::exists(icon()));
}

TEST_F(InstalledTest, UninstallRemovesEverythingListedAndNothingElse)
{
    // A tampered list: a file outside, a path through a link out of the folder.
    const QString outside = scratch.filePath(QStringLiteral("keep/precious.txt"));
    ASSERT_TRUE(writeFile(outside, "user data"));
    const QString behindLink = scratch.filePath(QStringLiteral("keep/behind.txt"));
    ASSERT_TRUE(writeFile(behindLink, "more user data"));
    QByteArray list = readAll(prefix + QStringLiteral("/Uninstall.txt"));
    list.insert(list.indexOf('\n') + 1, (outside + "\n" + prefix + "/../../../keep/behind.txt\n" + prefix +
                                         "/LibAV/../../../../keep/behind.txt\n<DIR>" + scratch.filePath("keep") + "\n")
                                            .toUtf8());
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/Uninstall.txt"), list));
    // What an update leaves until it is applied, or when it was interrupted:
    // none of it is listed, all of it goes.
    for (const char *name : {"Update/up.txt", "Update/files/data/oldfilm.dat", "Update/.backup/0", "Update.dat",
                             "Update.result", "Update.journal", "Update.journal.new"}) {
        ASSERT_TRUE(writeFile(prefix + QLatin1Char('/') + QLatin1String(name), QByteArray(1000, 'u')));
    }

    EXPECT_EQ(runUninstall(prefix + QStringLiteral("/Uninstall")), 0);
    EXPECT_EQ(recorded(),
              (QStringList{QStringLiteral("question|Are you sure you want to completely remove Veltrano and all of "
                                          "it's components?"),
                           QStringLiteral("information|Veltrano was successfully removed from your computer."),
                           QStringLiteral("open|https://www.veltrano.example.com/")}));
    EXPECT_FALSE(QFileInfo::exists(prefix)) << remaining().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(desktopEntry()));
    EXPECT_FALSE(QFileInfo::exists(icon()));
    EXPECT_EQ(readAll(outside), "user data");
    EXPECT_EQ(readAll(behindLink), "more user data");
    // The LibAV links went, not the system libraries they point to.
    EXPECT_TRUE(QFileInfo(QDir(testsupport::distDir()).filePath(QStringLiteral("LibAV"))).isDir());
}

TEST_F(InstalledTest, UserFilesStayAndKeepTheirFolder)
{
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/Setup.ini"), "[Setup]\n"));
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/Output/film.mp4"), "converted"));
    // A copy under another name asks nothing.
    ASSERT_TRUE(QFile::copy(prefix + QStringLiteral("/Uninstall"), prefix + QStringLiteral("/Uninstall-copy")));
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/Product.ini"), "[product]\nhomepage = https://example.org/a,b\n"));
    EXPECT_EQ(runUninstall(prefix + QStringLiteral("/Uninstall-copy")), 0);
    EXPECT_FALSE(recorded().join(QLatin1Char('\n')).contains(QStringLiteral("question|")));
    EXPECT_TRUE(recorded().contains(QStringLiteral("open|https://example.org/a,b")));
    EXPECT_EQ(remaining(),
              (QStringList{QStringLiteral("Output"), QStringLiteral("Output/film.mp4"), QStringLiteral("Product.ini"),
                           QStringLiteral("Setup.ini"), QStringLiteral("Uninstall-copy")}));
}

TEST_F(InstalledTest, RefusesWhileTheConverterRuns)
{
    QLockFile converter(runtime + QStringLiteral("/Zemko_Veltrano.lock"));
    ASSERT_TRUE(converter.tryLock(0));
    const QStringList before = remaining();
    EXPECT_EQ(runUninstall(prefix + QStringLiteral("/Uninstall")), 0);
    EXPECT_TRUE(recorded().contains(QStringLiteral("error|Veltrano Runing,Can't Uninstall!")));
    EXPECT_EQ(remaining(), before);
    EXPECT_TRUE(QFileInfo::exists(desktopEntry()));
}

TEST_F(InstalledTest, UnusableListRemovesNothing)
{
    ASSERT_TRUE(
        writeFile(prefix + QStringLiteral("/Uninstall.txt"), "Not the list\n" + prefix.toUtf8() + "/veltrano\n"));
    const QStringList before = remaining();
    runUninstall(prefix + QStringLiteral("/Uninstall"));
    EXPECT_TRUE(recorded().contains(QStringLiteral("message|Uninstall error!")));
    EXPECT_EQ(remaining(), before);
    EXPECT_TRUE(QFileInfo::exists(desktopEntry()));
}

TEST_F(InstalledTest, SdirClimbsUpToTheProgramFolderOnly)
{
    // Files first, then "<SDIR>" for a sub-folder: it goes, then the program
    // folder; a/b and a, empty as they are, stay.
    const auto lines = uninstall::ReadList(prefix + QStringLiteral("/Uninstall.txt"));
    ASSERT_TRUE(lines.has_value());
    QByteArray list = "Veltrano Uninstall\n";
    for (const QString &line : *lines) {
        if (!line.contains(QStringLiteral("<DIR>")) && line != lines->first()) {
            list += line.toUtf8() + "\n";
        }
    }
    for (const char *sub : {"LibAV", "Merge", "Output", "Snapshot"}) {
        list += "<DIR>" + prefix.toUtf8() + "/" + sub + "\n";
    }
    list += "<SDIR>" + prefix.toUtf8() + "/data\n";
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/Uninstall.txt"), list));
    EXPECT_EQ(runUninstall(prefix + QStringLiteral("/Uninstall")), 0);
    EXPECT_FALSE(QFileInfo::exists(prefix));
    // The climb ends with the program folder: its empty parents are the user's.
    EXPECT_TRUE(QFileInfo(scratch.filePath(QStringLiteral("a/b"))).isDir());
    EXPECT_TRUE(QFileInfo::exists(messages));
}

class InstalledThroughLinkTest : public InstalledTest
{
  protected:
    bool throughLink() const override { return true; }
};

TEST_F(InstalledThroughLinkTest, ListNamesTheRealFolderSoUninstallRemovesIt)
{
    const auto lines = uninstall::ReadList(prefix + QStringLiteral("/Uninstall.txt"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_TRUE(lines->contains(prefix + QStringLiteral("/veltrano")));
    EXPECT_EQ(runUninstall(scratch.filePath(QStringLiteral("link/b/Veltrano Ünïcode/Uninstall"))), 0);
    EXPECT_FALSE(QFileInfo::exists(prefix)) << remaining().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(desktopEntry()));
}

// Installs made by the tests below, each into a folder of its own choosing.
class InstallFolderTest : public InstalledTest
{
  protected:
    bool installInSetUp() const override { return false; }

    // desktop-file-validate on the written entry: its complaints, empty when clean.
    QString validate() const
    {
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("desktop-file-validate"), {desktopEntry()});
        if (!run.waitForFinished(30000)) {
            return QStringLiteral("desktop-file-validate did not finish");
        }
        const QString out = QString::fromUtf8(run.readAll()).trimmed();
        return run.exitCode() == 0 ? out : QStringLiteral("exit %1: %2").arg(run.exitCode()).arg(out);
    }

    // Starts the entry as the desktop does (gio launch) on an X server of its
    // own (Xvfb). The program holds the converter's lock while it runs, and the
    // lock names its process: what that process runs and where is noted, then
    // it is ended. Empty when the program never started.
    struct Launched {
        QString program;
        QString folder;
        bool added = false; // the file given was added to the job list
    };
    Launched launch(const QString &file = QString())
    {
        const QString script = scratch.filePath(QStringLiteral("launch.sh"));
        const QString report = scratch.filePath(QStringLiteral("launched.txt"));
        QFile::remove(report);
        QFile f(script);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "if [ -n \"$3\" ]; then gio launch \"$1\" \"$3\" || exit 1; else gio launch \"$1\" || exit 1; fi\n"
                "lock=\"$XDG_RUNTIME_DIR/Zemko_Veltrano.lock\"\n"
                "i=0; while [ ! -s \"$lock\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                "pid=$(head -n 1 \"$lock\" 2>/dev/null)\n"
                "[ -n \"$pid\" ] || exit 2\n"
                "{ readlink \"/proc/$pid/exe\"; readlink \"/proc/$pid/cwd\"; } > \"$2\"\n"
                // The file opened with the program reaches the kept job list.
                "if [ -n \"$3\" ]; then\n"
                "  list=\"/proc/$pid/cwd/JobList.json\"; name=$(basename \"$3\")\n"
                "  i=0; while ! grep -qF \"$name\" \"$list\" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                "  grep -qF \"$name\" \"$list\" 2>/dev/null && echo added >> \"$2\"\n"
                "fi\n"
                "kill \"$pid\"\n"
                "while kill -0 \"$pid\" 2>/dev/null; do sleep 0.1; done\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment launchEnv = env;
        launchEnv.remove(QStringLiteral("QT_QPA_PLATFORM")); // the X server's, as on a desktop
        launchEnv.remove(QStringLiteral("DISPLAY"));
        QProcess run;
        run.setProcessEnvironment(launchEnv);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"), script,
                   desktopEntry(), report, file});
        EXPECT_TRUE(run.waitForFinished(120000));
        const QByteArray output = run.readAll();
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        const QStringList lines = QString::fromUtf8(readAll(report)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return {lines.value(0), lines.value(1), lines.value(2) == QLatin1String("added")};
    }
};

// Folder names that need every kind of quoting and escaping: the entry is
// valid, starts the program from the desktop, and goes with the installation.
TEST_F(InstallFolderTest, EntryWorksForAnyFolderName)
{
    const QString clip = scratch.filePath(QStringLiteral("media/opened with clip.mp4"));
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("media"))));
    ASSERT_TRUE(testsupport::makeClip(clip, 1.0));
    for (const char *name :
         {"100%full", "a\"b", "$x", "Vid\xC3\xA9os \xC3\x9C\xC3\xB1\xC3\xAF\xC3\xA7\xC3\xB8\xC3\xB0\xC3\xA9",
          "q`y;w &(1) 'x' #1"}) {
        prefix = scratch.filePath(QStringLiteral("opt/") + QString::fromUtf8(name));
        QString errors;
        ASSERT_EQ(install(prefix, &errors), 0) << name << ": " << errors.toStdString();
        ASSERT_TRUE(QFileInfo::exists(desktopEntry())) << name;
        EXPECT_EQ(validate(), QString()) << name << "\n" << readAll(desktopEntry()).toStdString();

        // Opened with a file, as a file manager's "Open with Veltrano" does.
        const Launched started = launch(clip);
        EXPECT_EQ(started.program, prefix + QStringLiteral("/veltrano")) << name;
        EXPECT_EQ(started.folder, prefix) << name << " (Path=)";
        EXPECT_TRUE(started.added) << name << ": the file opened with the program is not in its job list";

        QFile::remove(messages);
        EXPECT_EQ(runUninstall(prefix + QStringLiteral("/Uninstall")), 0) << name;
        EXPECT_TRUE(
            recorded().contains(QStringLiteral("information|Veltrano was successfully removed from your computer.")))
            << name;
        EXPECT_FALSE(QFileInfo::exists(desktopEntry())) << name;
        EXPECT_FALSE(QFileInfo::exists(icon())) << name;
        // What the program wrote while the opened file was added (its settings and the job list the file
        // went into) is the user's: it stays, and with it the folder.
        EXPECT_EQ(remaining(), (QStringList{QStringLiteral("JobList.json"), QStringLiteral("Setup.ini")})) << name;
    }
    EXPECT_TRUE(QFileInfo(scratch.filePath(QStringLiteral("opt"))).isDir());
}

// A folder with something else in it is not installed into at all.
TEST_F(InstallFolderTest, RefusesAFolderThatHoldsSomethingElse)
{
    prefix = scratch.filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/letter.txt"), "dear"));
    QString errors;
    EXPECT_NE(install(prefix, &errors), 0);
    EXPECT_TRUE(errors.simplified().contains(QStringLiteral("holds no earlier Veltrano installation")))
        << errors.toStdString();
    EXPECT_EQ(remaining(), QStringList{QStringLiteral("letter.txt")});
    EXPECT_EQ(readAll(prefix + QStringLiteral("/letter.txt")), "dear");
    EXPECT_FALSE(QFileInfo::exists(desktopEntry()));
    // A list that is not Veltrano's does not make it one.
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/Uninstall.txt"), "Another Uninstall\n"));
    EXPECT_NE(install(prefix), 0);
    EXPECT_EQ(remaining(), (QStringList{QStringLiteral("Uninstall.txt"), QStringLiteral("letter.txt")}));
}

// Installing again over an earlier installation: what was there before and is
// not the earlier installation's own stays as it was, is never listed, and
// survives the uninstall.
TEST_F(InstallFolderTest, EarlierInstallationKeepsWhatWasThereBefore)
{
    prefix = scratch.filePath(QStringLiteral("Veltrano"));
    ASSERT_EQ(install(prefix), 0);
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/notes.txt"), "mine"));
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/Output/film.mp4"), "converted"));
    // A Help.html the earlier list does not name is the user's, whatever its name.
    QByteArray list = readAll(prefix + QStringLiteral("/Uninstall.txt"));
    list.replace((prefix + QStringLiteral("/Help.html\n")).toUtf8(), "");
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/Uninstall.txt"), list));
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/Help.html"), "my own help"));
    // What an update added earlier stays listed.
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/data/added.dat"), "added by an update"));
    list.insert(list.indexOf('\n') + 1, (prefix + QStringLiteral("/data/added.dat\n")).toUtf8());
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/Uninstall.txt"), list));

    QString errors;
    ASSERT_EQ(install(prefix, &errors), 0) << errors.toStdString();
    EXPECT_EQ(readAll(prefix + QStringLiteral("/Help.html")), "my own help");
    const auto lines = uninstall::ReadList(prefix + QStringLiteral("/Uninstall.txt"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_FALSE(lines->contains(prefix + QStringLiteral("/Help.html")));
    EXPECT_FALSE(lines->contains(prefix + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(lines->contains(prefix + QStringLiteral("/veltrano")));
    EXPECT_TRUE(lines->contains(prefix + QStringLiteral("/data/added.dat")));
    EXPECT_LT(lines->indexOf(prefix + QStringLiteral("/data/added.dat")),
              lines->indexOf(QStringLiteral("<DIR>") + prefix + QStringLiteral("/data")));
    EXPECT_EQ(lines->last(), QStringLiteral("<DIR>") + prefix);

    EXPECT_EQ(runUninstall(prefix + QStringLiteral("/Uninstall")), 0);
    EXPECT_EQ(remaining(), (QStringList{QStringLiteral("Help.html"), QStringLiteral("Output"),
                                        QStringLiteral("Output/film.mp4"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(readAll(prefix + QStringLiteral("/notes.txt")), "mine");
}

// An installation moved as a whole (mv A B): its list still names A. Installing
// over B again takes every program file as Veltrano's and writes a list naming
// B; B's Uninstall removes it all, and what an update had added with it.
TEST_F(InstallFolderTest, MovedInstallationIsStillVeltranos)
{
    const QString first = scratch.filePath(QStringLiteral("A"));
    prefix = scratch.filePath(QStringLiteral("moved/B"));
    ASSERT_EQ(install(first), 0);
    ASSERT_TRUE(writeFile(first + QStringLiteral("/data/added.dat"), "added by an update"));
    QByteArray list = readAll(first + QStringLiteral("/Uninstall.txt"));
    list.insert(list.indexOf('\n') + 1, (first + QStringLiteral("/data/added.dat\n")).toUtf8());
    ASSERT_TRUE(writeFile(first + QStringLiteral("/Uninstall.txt"), list));
    ASSERT_TRUE(writeFile(first + QStringLiteral("/Setup.ini"), "[Setup]\n"));
    QDir().mkpath(scratch.filePath(QStringLiteral("moved")));
    ASSERT_TRUE(QDir().rename(first, prefix));
    const QStringList installed = remaining();

    QProcess reinstall;
    reinstall.setProcessEnvironment(env);
    reinstall.setProcessChannelMode(QProcess::MergedChannels);
    reinstall.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(VELTRANO_BUILD),
                                              QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(reinstall.waitForFinished(120000));
    const QString output = QString::fromUtf8(reinstall.readAll());
    ASSERT_EQ(reinstall.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("not Veltrano's"))) << output.toStdString();
    EXPECT_EQ(remaining(), installed);
    const auto lines = uninstall::ReadList(prefix + QStringLiteral("/Uninstall.txt"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_TRUE(lines->contains(prefix + QStringLiteral("/veltrano")));
    EXPECT_EQ(lines->count(prefix + QStringLiteral("/data/added.dat")), 1);
    EXPECT_EQ(lines->filter(first).size(), 0) << lines->join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(runUninstall(prefix + QStringLiteral("/Uninstall")), 0);
    EXPECT_EQ(remaining(), QStringList{QStringLiteral("Setup.ini")});
    EXPECT_FALSE(QFileInfo::exists(desktopEntry()));
}

// Moved and not installed again: Uninstall finds what its list names beside it.
TEST_F(InstalledTest, MovedInstallationUninstallsWhereItStands)
{
    const QString moved = scratch.filePath(QStringLiteral("elsewhere/Veltrano"));
    QDir().mkpath(scratch.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QDir().rename(prefix, moved));
    ASSERT_TRUE(writeFile(moved + QStringLiteral("/Output/film.mp4"), "converted"));
    EXPECT_EQ(runUninstall(moved + QStringLiteral("/Uninstall")), 0);
    EXPECT_EQ(tree(moved), (QStringList{QStringLiteral("Output"), QStringLiteral("Output/film.mp4")}));
}

// Folder names CMake would change on the way (a blank at the end dropped, a
// backslash taken for a separator) are refused by both ways to install, and
// nothing is made anywhere.
TEST_F(InstallFolderTest, NamesCMakeWouldChangeAreRefused)
{
    const QString opt = scratch.filePath(QStringLiteral("opt"));
    QDir().mkpath(opt);
    for (const char *name : {"Veltrano ", "Veltrano  /", "a\\b"}) {
        const QString asked = opt + QLatin1Char('/') + QString::fromUtf8(name);
        QString errors;
        EXPECT_NE(install(asked, &errors), 0) << name;
        EXPECT_TRUE(errors.contains(QStringLiteral("blank")) || errors.contains(QStringLiteral("backslash")))
            << name << ": " << errors.toStdString();
        QProcess assigned; // --prefix=DIR
        assigned.setProcessEnvironment(env);
        assigned.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(VELTRANO_BUILD),
                                                 QStringLiteral("--prefix=") + asked});
        ASSERT_TRUE(assigned.waitForFinished(120000));
        EXPECT_NE(assigned.exitCode(), 0) << name;
        QProcess script;
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment scriptEnv = env;
        scriptEnv.insert(QStringLiteral("VELTRANO_BUILD_DIR"), QStringLiteral(VELTRANO_BUILD));
        script.setProcessEnvironment(scriptEnv);
        script.start(QStringLiteral(VELTRANO_SOURCE "/tools/install.sh"), {asked});
        ASSERT_TRUE(script.waitForFinished(120000));
        EXPECT_NE(script.exitCode(), 0) << name << ": " << script.readAll().toStdString();
        EXPECT_EQ(tree(opt), QStringList()) << name;
        EXPECT_FALSE(QFileInfo::exists(desktopEntry())) << name;
    }
}

// Without --prefix the install goes where tools/install.sh puts it, in the
// installing user's home, never flat into a shared prefix.
TEST_F(InstallFolderTest, WithoutPrefixInstallsIntoTheUsersProgramFolder)
{
    prefix = scratch.filePath(QStringLiteral("home/.local/opt/veltrano"));
    QString errors;
    ASSERT_EQ(install(QString(), &errors), 0) << errors.toStdString();
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/veltrano")).isExecutable());
    const auto lines = uninstall::ReadList(prefix + QStringLiteral("/Uninstall.txt"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->last(), QStringLiteral("<DIR>") + prefix);
    EXPECT_EQ(validate(), QString());
}

} // namespace
