// The README's recipe for converting a library on several machines with GNU
// parallel, run with a local login ("-S :") on three files: each is converted
// by the command line into the folder the recipe returns, under its own name.
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int BoundMs = 180000; // only keeps a hung tool from hanging the test run

QString run(const QString &program, const QStringList &arguments, const QString &folder,
            const QProcessEnvironment &env, int *exitCode)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(BoundMs)) {
        process.kill();
        process.waitForFinished();
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

} // namespace

TEST(ParallelRecipe, ConvertsThreeFilesWithALocalLogin)
{
    testsupport::ProgramFolder program;
    QTemporaryDir scratch;
    ASSERT_TRUE(program.isValid() && scratch.isValid());
    // GNU parallel keeps its own files under HOME: the test's folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), scratch.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("PARALLEL_HOME"), scratch.filePath(QStringLiteral("home/.parallel")));
    env.remove(QStringLiteral("DISPLAY"));
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("home"))));

    int status = -1;
    const QString help = run(program.file(QStringLiteral("veltrano")), {QStringLiteral("--help")}, scratch.path(), env,
                             &status);
    if (status != 0 || !help.contains(QLatin1String("--convert"))) {
        GTEST_SKIP() << "not yet: this build's veltrano has no --convert (the command line comes with the device "
                        "profiles)";
    }

    const QStringList names = {QStringLiteral("one"), QStringLiteral("two words"), QStringLiteral("três (3)")};
    QStringList files;
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("library"))));
    for (const QString &name : names) {
        files.append(QStringLiteral("library/") + name + QStringLiteral(".mp4"));
        ASSERT_TRUE(testsupport::makeClip(scratch.filePath(files.last()), 1.0, QStringLiteral("320x180")));
    }

    // The README's command, with "-S :" for the hosts file.
    const QString command = QStringLiteral("mkdir -p converted && '%1' --convert --profile 'iPod MPEG-4 Video "
                                           "(320x240)' --output converted {}")
                                .arg(program.file(QStringLiteral("veltrano")));
    QStringList arguments = {QStringLiteral("-S"),         QStringLiteral(":"),
                             QStringLiteral("--transferfile"), QStringLiteral("{}"),
                             QStringLiteral("--return"),   QStringLiteral("converted/{/.}_(new).mp4"),
                             QStringLiteral("--cleanup"),  command,
                             QStringLiteral(":::")};
    arguments += files;
    const QString output = run(QStringLiteral("parallel"), arguments, scratch.path(), env, &status);
    ASSERT_EQ(status, 0) << output.toStdString();

    for (const QString &name : names) {
        const QString converted = scratch.filePath(QStringLiteral("converted/") + name + QStringLiteral("_(new).mp4"));
        ASSERT_TRUE(QFileInfo::exists(converted)) << name.toStdString() << "\n" << output.toStdString();
        EXPECT_EQ(testsupport::ffprobe(converted, QStringLiteral("stream=width"), QStringLiteral("v:0")), "320");
        EXPECT_EQ(testsupport::ffprobe(converted, QStringLiteral("stream=height"), QStringLiteral("v:0")), "240");
        EXPECT_NEAR(testsupport::ffprobe(converted, QStringLiteral("format=duration")).toDouble(), 1.0, 0.2);
    }
    EXPECT_EQ(QDir(scratch.filePath(QStringLiteral("converted"))).entryList(QDir::Files).size(), 3);
    // The sources are left as they were.
    for (const QString &file : files) {
        EXPECT_TRUE(QFileInfo::exists(scratch.filePath(file)));
    }
}
