// Files and folders given at start and handed from a second copy to the
// running one.
#include "app/startpaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(StartPaths, OperandsBecomeAbsoluteFilesAndFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub folder")));
    // The files must exist, because a name that is not found ends up among the errors. The names
    // cover a leading dash, non-ASCII letters and a line break.
    for (const char *name : {"a.mp4", "-dash.avi", "Vidéo ü.mkv", "line\nbreak.mp4"}) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString d = dir.path();
    // Relative names are resolved against the folder given as the second argument, not the
    // process's current one. The trailing slash of the folder is dropped, and a file URL is
    // percent-decoded, so %20 becomes a blank. After "--" a leading dash no longer marks an
    // option, which lets "-dash.avi" through as a file.
    const app::TStartPaths paths = app::StartPathsFromArguments(
        {QStringLiteral("a.mp4"), d + QStringLiteral("/sub folder/"), QStringLiteral("missing.mp4"),
         QStringLiteral("file://") + d + QStringLiteral("/Vid%C3%A9o%20%C3%BC.mkv"), QStringLiteral("file:relative%20name"),
         QStringLiteral("--"), QStringLiteral("-dash.avi"), QStringLiteral("line\nbreak.mp4")},
        d);
    EXPECT_TRUE(paths.usageError.isEmpty());
    EXPECT_EQ(paths.files, (QStringList{d + QStringLiteral("/a.mp4"), d + QStringLiteral("/Vidéo ü.mkv"),
                                        d + QStringLiteral("/-dash.avi"), d + QStringLiteral("/line\nbreak.mp4")}));
    EXPECT_EQ(paths.folders, QStringList{d + QStringLiteral("/sub folder")});
    // Errors repeat the operand as it was typed, still percent-encoded, not the path it was
    // resolved to.
    EXPECT_EQ(paths.errors, (QStringList{QStringLiteral("missing.mp4: No such file or directory"),
                                         QStringLiteral("file:relative%20name: No such file or directory")}));

    // An option this program does not take: nothing else counts.
    const app::TStartPaths bad = app::StartPathsFromArguments({QStringLiteral("a.mp4"), QStringLiteral("--bogus")}, d);
    EXPECT_EQ(bad.usageError, QStringLiteral("unknown option --bogus"));
    // The valid a.mp4 stood before the unknown option and is dropped all the same, so a caller can
    // check usageError first and needs nothing else.
    EXPECT_TRUE(bad.isEmpty());
}

TEST(StartPaths, TheHandOverCarriesEveryNameAndNothingElse)
{
    app::TStartPaths paths;
    paths.files = {QStringLiteral("/m/a.mp4"), QStringLiteral("/m/line\nbreak \"q\".mp4"), QStringLiteral("/m/Vidéo.mkv")};
    paths.folders = {QStringLiteral("/m/folder")};
    const QByteArray request = app::HandOverRequest(paths);
    EXPECT_TRUE(request.endsWith("\nactivate\n"));
    QStringList files;
    QStringList folders;
    // The request is read line by line, so a line break inside a name must not appear as such in
    // it; the second file would otherwise fall into two pieces. The closing "activate" line and
    // the empty piece after the last line break pass through the parser too and must add nothing.
    for (const QByteArray &line : request.split('\n')) {
        QString path;
        bool isFolder = false;
        if (app::ParseHandOverLine(line, path, isFolder)) {
            (isFolder ? folders : files).append(path);
        }
    }
    EXPECT_EQ(files, paths.files);
    EXPECT_EQ(folders, paths.folders);

    // Lines that are not ours, or name no absolute path, add nothing.
    for (const QByteArray &line :
         {QByteArray("activate"), QByteArray("file "), QByteArray("file !!notbase64"), QByteArray("remove Lw=="),
          QByteArray("file ") + QByteArray("relative.mp4").toBase64(), QByteArray("file ") + QByteArray("/a\0b", 4).toBase64()}) {
        QString path;
        bool isFolder = false;
        // The refused lines include a relative path and a path with a zero byte, both properly
        // encoded, so the decoded path is checked and not just the encoding. The zero byte needs
        // the explicit length 4, as the text would otherwise end before it.
        EXPECT_FALSE(app::ParseHandOverLine(line, path, isFolder)) << line.toStdString();
    }
}
