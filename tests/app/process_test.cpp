// The real program run as a child process from a private program folder: a
// start without its libraries, and a second start while a copy runs.
#include "apptest.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Generous bounds that only keep a hung program from hanging the test run.
constexpr int StartBoundMs = 30000;

class ProgramProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(apptest::writeFile(folder.file("format.dat"), apptest::validFormatDat()));
        ASSERT_TRUE(QFileInfo(program()).isExecutable());
    }

    QString program() const { return folder.file("veltrano"); }
    QString messagesFile() const { return runtime.filePath("messages.txt"); }
    // The lock and socket live in the runtime folder, so this test's copies
    // never meet a copy the user or another test is running.
    QString socketFile() const { return runtime.filePath("Zemko_Veltrano"); }

    void start(QProcess &process, const QStringList &arguments = {}, const QString &display = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (display.isEmpty()) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", display);
        }
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("VELTRANO_TEST_MESSAGES", messagesFile());
        if (adjustEnvironment) {
            adjustEnvironment(env);
        }
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(runtime.path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program(), arguments);
    }

    // The sources of the jobs in the program's kept list, in list order.
    QStringList listedSources() const
    {
        QFile file(folder.file("JobList.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QJsonArray jobs = QJsonDocument::fromJson(file.readAll()).object().value("Jobs").toArray();
        QStringList sources;
        for (const QJsonValue &job : jobs) {
            sources.append(job.toObject().value("Record").toObject().value("SourceFile").toString());
        }
        return sources;
    }

    QStringList messages() const
    {
        QFile file(messagesFile());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    testsupport::ProgramFolder folder;
    QTemporaryDir runtime;
    std::function<void(QProcessEnvironment &)> adjustEnvironment; // for the copies start() starts
};

// Every file and folder under a folder, with its size, for telling whether
// anything in it changed.
QStringList contentsOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries.append(QStringLiteral("%1 %2").arg(info.filePath()).arg(info.isSymLink() ? -1 : info.size()));
    }
    entries.sort();
    return entries;
}

TEST_F(ProgramProcessTest, WithoutLibrariesWarnsAndEndsWithoutAWindow)
{
    ASSERT_TRUE(QDir(folder.file("LibAV")).removeRecursively());
    QProcess process;
    start(process);
    ASSERT_TRUE(process.waitForFinished(StartBoundMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(messages(), QStringList{"Can not find required files, please reinstall!"});
}

TEST_F(ProgramProcessTest, WithoutCatalogueWarnsAndEnds)
{
    ASSERT_TRUE(QFile::remove(folder.file("format.dat")));
    QProcess process;
    start(process);
    ASSERT_TRUE(process.waitForFinished(StartBoundMs));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(messages(), QStringList{"Can not find required files, please reinstall!"});
}

TEST_F(ProgramProcessTest, SecondCopyAsksTheFirstForwardAndEnds)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(first.waitForStarted(StartBoundMs));
    // The first copy listens once it holds the lock.
    for (int i = 0; i < StartBoundMs / 50 && !QFileInfo::exists(socketFile()); ++i) {
        ASSERT_EQ(first.state(), QProcess::Running) << "the first copy ended while starting";
        QThread::msleep(50);
    }
    ASSERT_TRUE(QFileInfo::exists(socketFile()));

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(StartBoundMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(messages().isEmpty());

    first.terminate();
    if (!first.waitForFinished(StartBoundMs)) {
        first.kill();
        first.waitForFinished();
    }
}

TEST_F(ProgramProcessTest, LockLeftByACrashedCopyDoesNotBlockTheNextStart)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(first.waitForStarted(StartBoundMs));
    for (int i = 0; i < StartBoundMs / 50 && !QFileInfo::exists(socketFile()); ++i) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(QFileInfo::exists(socketFile()));
    first.kill(); // no clean-up: lock file and socket stay behind
    first.waitForFinished();

    QProcess next;
    start(next);
    ASSERT_TRUE(next.waitForStarted(StartBoundMs));
    // The new copy takes over the lock and listens itself instead of ending as a second copy.
    bool listening = false;
    for (int i = 0; i < StartBoundMs / 50 && !listening && next.state() == QProcess::Running; ++i) {
        QLocalSocket socket;
        socket.connectToServer(socketFile());
        listening = socket.waitForConnected(50);
        if (!listening) {
            QThread::msleep(50);
        }
    }
    EXPECT_TRUE(listening);
    EXPECT_EQ(next.state(), QProcess::Running);
    next.terminate();
    if (!next.waitForFinished(StartBoundMs)) {
        next.kill();
        next.waitForFinished();
    }
}

// Installed by the package manager (its Product.ini says so), the window keeps
// the user's settings and job list in the user's own folders, makes the user's
// output, snapshot and merge folders there, and writes nothing into the program
// folder, which is not the user's to write.
TEST_F(ProgramProcessTest, APackageInstallationKeepsTheUsersFilesInTheUsersFolders)
{
    ASSERT_TRUE(apptest::writeFile(folder.file("Product.ini"), "[Product]\nInstallation=package\n"));
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString clip = home.filePath("clip.mp4");
    ASSERT_TRUE(testsupport::makeClip(clip, 1.0));
    adjustEnvironment = [&home](QProcessEnvironment &env) {
        env.insert("HOME", home.path());
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            env.remove(name); // the defaults under HOME
        }
    };
    const QStringList before = contentsOf(folder.path());

    QProcess running;
    start(running, {clip});
    ASSERT_TRUE(running.waitForStarted(StartBoundMs));
    const QString jobList = home.filePath(".local/share/veltrano/JobList.json");
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            QFile file(jobList);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(clip.toUtf8());
        },
        StartBoundMs))
        << "no job list in the user's data folder";
    running.terminate();
    if (!running.waitForFinished(StartBoundMs)) {
        running.kill();
        running.waitForFinished();
    }
    EXPECT_TRUE(QFileInfo::exists(home.filePath(".config/veltrano/Setup.ini")));
    for (const char *made : {".cache/veltrano/Merge", "Videos/Veltrano", "Pictures/Veltrano"}) {
        EXPECT_TRUE(QFileInfo(home.filePath(made)).isDir()) << made;
    }
    EXPECT_EQ(contentsOf(folder.path()), before);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
}

// An X server of the test's own for the two copies below, on a display
// number it picks itself; ended with the test.
class OwnXServer
{
  public:
    OwnXServer()
    {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        if (!m_server.waitForStarted(StartBoundMs)) {
            return;
        }
        while (!m_server.canReadLine() && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(StartBoundMs);
        }
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty()) {
            m_display = QStringLiteral(":") + QString::fromLatin1(number);
        }
    }
    ~OwnXServer()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(StartBoundMs)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
    QString display() const { return m_display; }

  private:
    QProcess m_server;
    QString m_display;
};

// Files given at start are added; a second start hands its files and folders
// (a relative name among them) to the running copy and ends at once.
TEST_F(ProgramProcessTest, FilesGivenAtStartAndHandedToTheRunningCopy)
{
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    const QString first = media.filePath("first clip.mp4");
    const QString second = media.filePath("Vidéo 2.mp4");
    ASSERT_TRUE(QDir(media.path()).mkpath("folder"));
    const QString inFolder = media.filePath("folder/in folder.mp4");
    for (const QString &clip : {first, second, inFolder}) {
        ASSERT_TRUE(testsupport::makeClip(clip, 1.0));
    }
    OwnXServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";

    QProcess running;
    start(running, {first}, x.display());
    ASSERT_TRUE(running.waitForStarted(StartBoundMs));
    ASSERT_TRUE(testsupport::waitFor([&] { return listedSources() == QStringList{first}; }, StartBoundMs))
        << listedSources().join(" | ").toStdString();

    QProcess another;
    another.setWorkingDirectory(media.path()); // the relative name is taken from here
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", x.display());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("VELTRANO_TEST_MESSAGES", messagesFile());
    another.setProcessEnvironment(env);
    another.setProcessChannelMode(QProcess::SeparateChannels);
    another.start(program(), {"Vidéo 2.mp4", media.filePath("folder"), media.filePath("missing.mp4")});
    ASSERT_TRUE(another.waitForFinished(StartBoundMs));
    // The missing file is named on standard error; the others were handed over.
    EXPECT_EQ(another.exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(another.readAllStandardError()).contains("missing.mp4: No such file or directory"));
    EXPECT_TRUE(testsupport::waitFor([&] { return listedSources().size() == 3; }, StartBoundMs));
    EXPECT_EQ(listedSources(), (QStringList{first, second, inFolder}));
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();

    running.terminate();
    if (!running.waitForFinished(StartBoundMs)) {
        running.kill();
        running.waitForFinished();
    }
}

} // namespace
