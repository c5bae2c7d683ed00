// The real program run as a child process from a private program folder: a
// start without its libraries, and a second start while a copy runs.
#include "apptest.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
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

    void start(QProcess &process)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("VELTRANO_TEST_MESSAGES", messagesFile());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(runtime.path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program(), {});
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
};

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

} // namespace
