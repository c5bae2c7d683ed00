// The Debian package as `cmake --build build --target package` makes it, made
// here from a copy of the build's program folder into the test's own folder:
// what it installs (and what it leaves out), its control data, and its desktop
// entry and AppStream data as their validators read them.
#include "../testsupport.h"
#include "common/installation.h"
#include "common/productini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// A status of -1 means that there is no exit code: the program did not finish, or it crashed.
struct Ran {
    int status = -1;
    QString out;
    QString err;
};

// Runs a program to its end and collects both outputs. The arguments go over as a list without a
// shell, so blanks and brackets in paths need no quoting.
Ran run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Ran result;
    // The limit is 300000 ms, five minutes. A program that could not be started also arrives here,
    // so "did not finish" covers that case too. The second wait lets the killed process end before
    // the QProcess object is destroyed.
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("did not finish");
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Creates no folders; the one that is to hold the file must exist. A short write counts as
// failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty. A check that some text is absent therefore proves
// something only next to one that finds a text in the same file.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The exit status is not looked at: a missing field or a failed call gives an empty text, which
// the comparisons then report. Trimming removes the line break at the end of the output.
QString field(const QString &deb, const QString &name)
{
    return run(QStringLiteral("dpkg-deb"), {"--field", deb, name}).out.trimmed();
}

} // namespace

TEST(DebianPackage, InstallsTheProgramFolderAndDependsOnTheSystemsLibraries)
{
    for (const char *tool : {"dpkg-deb", "dpkg-shlibdeps", "dpkg-query"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            GTEST_SKIP() << tool << " is not installed (Debian package dpkg-dev): no package was made";
        }
    }
    // A program folder as a release lays it out: its own Product.ini, and
    // what a user and an install made there, which the package must leave out.
    testsupport::ProgramFolder dist;
    ASSERT_TRUE(dist.isValid());
    // The byte order mark, the lower-case section name, the CRLF line ends and the second section
    // are there to show later that the package script adds its line without disturbing them.
    ASSERT_TRUE(writeFile(dist.file("Product.ini"), "\xEF\xBB\xBF; the release's\r\n[product]\r\nUpdateKey=abc\r\n[Other]\r\nx=1\r\n"));
    for (const char *made : {"Setup.ini", "User.ini", "JobList.json", "Uninstall.txt", "Output/a_(new).mp4"}) {
        ASSERT_TRUE(writeFile(dist.file(made), "x"));
    }
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // The build passes its definitions as one text with "|" between them, so no definition may
    // contain that character itself.
    const QStringList arguments = QString::fromUtf8(VELTRANO_PACKAGE_ARGS).split(QLatin1Char('|'));
    // The definitions must come before -P, because CMake reads the command line in order and the
    // script would not see those that follow it.
    Ran made = run(QStringLiteral(VELTRANO_CMAKE), arguments + QStringList{"-DDIST=" + dist.path(), "-DOUT=" + out.path(),
                                                                          "-P", QStringLiteral(VELTRANO_PACKAGE_SCRIPT)});
    // Nothing below makes sense without a package, so this stops the test and prints the script's
    // output.
    ASSERT_EQ(made.status, 0) << made.err.toStdString() << made.out.toStdString();

    // The architecture is part of the package's file name, so it is asked of dpkg and not written
    // down here.
    const QString arch = run(QStringLiteral("dpkg"), {"--print-architecture"}).out.trimmed();
    const QString deb = QDir(out.path()).filePath(QStringLiteral("veltrano_%1_%2.deb").arg(VELTRANO_VERSION, arch));
    ASSERT_TRUE(QFileInfo::exists(deb)) << QDir(out.path()).entryList().join(' ').toStdString();

    // Control data.
    EXPECT_EQ(field(deb, "Package"), "veltrano");
    EXPECT_EQ(field(deb, "Version"), VELTRANO_VERSION);
    EXPECT_EQ(field(deb, "Architecture"), arch);
    EXPECT_FALSE(field(deb, "Maintainer").isEmpty());
    EXPECT_FALSE(field(deb, "Description").isEmpty());
    const QStringList depends = field(deb, "Depends").split(QStringLiteral(", "));
    // Compares a whole entry, with an optional version in brackets: "libc6 (>= 2)" matches the
    // pattern libc6, "libc6-dev" does not. Without the anchors a longer package name could stand
    // in for the one that is needed.
    const auto dependsOn = [&depends](const QString &pattern) {
        const QRegularExpression re(QLatin1Char('^') + pattern + QStringLiteral("( \\(.*\\))?$"));
        return std::any_of(depends.begin(), depends.end(), [&re](const QString &d) { return re.match(d).hasMatch(); });
    };
    // Opened at run time, so named from the packages that own them; linked,
    // so found by dpkg-shlibdeps; and the interface font.
    for (const char *package : {"libavutil[0-9]+", "libavcodec[0-9]+", "libavformat[0-9]+", "libavfilter[0-9]+",
                                "libswscale[0-9]+", "libswresample[0-9]+", "libsdl2-2\\.0-0", "libqt6widgets6",
                                "libqt6network6", "libsodium[0-9]+", "libc6", "fonts-inter"}) {
        EXPECT_TRUE(dependsOn(QLatin1String(package))) << package << " in " << depends.join(", ").toStdString();
    }
    // A missing or unreadable field converts to 0 and fails the next check. The lower bound is
    // loose, just enough to notice a package without its contents.
    const int installedKiB = field(deb, "Installed-Size").toInt();
    EXPECT_GT(installedKiB, 1000);

    // Contents: every file and link, nothing more.
    const Ran listing = run(QStringLiteral("dpkg-deb"), {"--contents", deb});
    ASSERT_EQ(listing.status, 0) << listing.err.toStdString();
    QStringList entries;
    QStringList links;
    // Takes a listing line apart: 1 is the mode, 2 the owner and group, 3 the path without its
    // leading "./", 4 the target when the entry is a link. The size, date and time are matched but
    // not kept. The path is matched as short as possible, so that " -> " and the target do not
    // become part of it.
    static const QRegularExpression line(QStringLiteral("^(\\S+) (\\S+) +\\d+ \\S+ \\S+ \\./(.*?)(?: -> (.*))?$"));
    for (const QString &text : listing.out.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        EXPECT_EQ(m.captured(2), "root/root") << text.toStdString();
        const QString mode = m.captured(1);
        // Folders are checked for their mode and then left out, so the expected list names files
        // and links alone.
        if (mode.startsWith('d')) {
            EXPECT_EQ(mode, "drwxr-xr-x") << text.toStdString();
            continue;
        }
        entries.append(m.captured(3));
        if (mode.startsWith('l')) {
            // A link goes into both lists: its name is compared with the files, its target
            // separately.
            links.append(m.captured(3) + " -> " + m.captured(4));
        } else {
            // The program itself is the one regular file that may be executable.
            EXPECT_EQ(mode, m.captured(3) == "usr/lib/veltrano/veltrano" ? "-rwxr-xr-x" : "-rw-r--r--")
                << text.toStdString();
        }
    }
    // The list is compared for equality, so the Setup.ini, User.ini, JobList.json, Uninstall.txt
    // and Output file made above would show as surplus entries if they were packed.
    QStringList expected{"usr/bin/veltrano",
                         "usr/lib/veltrano/veltrano",
                         "usr/lib/veltrano/format.dat",
                         "usr/lib/veltrano/Complete.wav",
                         "usr/lib/veltrano/Help.html",
                         "usr/lib/veltrano/Product.ini",
                         "usr/lib/veltrano/data/oldfilm.dat",
                         "usr/lib/veltrano/data/splash.png",
                         "usr/lib/veltrano/data/splash@2x.png",
                         "usr/share/applications/veltrano.desktop",
                         "usr/share/icons/hicolor/scalable/apps/veltrano.svg",
                         "usr/share/man/man1/veltrano.1.gz",
                         "usr/share/bash-completion/completions/veltrano",
                         "usr/share/metainfo/com.example.veltrano.metainfo.xml",
                         "usr/share/doc/veltrano/copyright",
                         "usr/share/doc/veltrano/changelog.gz"};
    QStringList expectedLinks{"usr/bin/veltrano -> ../lib/veltrano/veltrano"};
    for (const char *lib : {"avutil", "swresample", "swscale", "avcodec", "avformat", "avfilter"}) {
        // The version at the end of a library's name depends on the system, so the name is looked
        // up in the program folder. Exactly one match is required, since the first is used below.
        const QStringList found = QDir(dist.file("LibAV")).entryList({QStringLiteral("lib%1.so.*").arg(lib)});
        ASSERT_EQ(found.size(), 1) << lib;
        // Gives the absolute path the link leads to. The package must hold the same target
        // relative to its own folder: from /usr/lib/veltrano/LibAV, a library in /usr/lib/x is
        // reached by ../../x.
        const QString target = QFileInfo(dist.file("LibAV/" + found.first())).symLinkTarget();
        expected.append("usr/lib/veltrano/LibAV/" + found.first());
        // Relative, so the link also holds inside a chroot or a mounted image.
        expectedLinks.append("usr/lib/veltrano/LibAV/" + found.first() + " -> " +
                             QDir("/usr/lib/veltrano/LibAV").relativeFilePath(target));
    }
    // The order inside the package does not matter, so both sides are sorted before they are
    // compared.
    entries.sort();
    expected.sort();
    links.sort();
    expectedLinks.sort();
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(links, expectedLinks);

    // The files as installed.
    const QString root = QDir(out.path()).filePath("root");
    // Unpacks the files into a folder of the test without installing anything, so neither root
    // rights nor a change to the system is needed.
    const Ran extracted = run(QStringLiteral("dpkg-deb"), {"-x", deb, root});
    ASSERT_EQ(extracted.status, 0) << extracted.err.toStdString();
    const QString programDir = root + "/usr/lib/veltrano";
    EXPECT_TRUE(common::IsPackageInstall(programDir)) << readFile(programDir + "/Product.ini").toStdString();
    // The program folder the package was made from must not count as a package install; the
    // difference comes from the line added to Product.ini.
    EXPECT_FALSE(common::IsPackageInstall(dist.path()));
    // The package's line first in the release's own [Product] section, the rest as it was.
    QFile product(programDir + "/Product.ini");
    ASSERT_TRUE(product.open(QIODevice::ReadOnly));
    // Compared as raw bytes, so the mark at the start and the line ends count. The added line ends
    // in a plain line feed, while the lines around it keep their CRLF.
    EXPECT_EQ(product.readAll().toStdString(),
              "\xEF\xBB\xBF; the release's\r\n[product]\r\nInstallation=package\nUpdateKey=abc\r\n[Other]\r\nx=1\r\n");
    // The value must still be found below the added line, in a section written in lower case, and
    // without the carriage return that ends its line.
    EXPECT_EQ(common::ProductValue(programDir, "UpdateKey"), "abc");

    const QString desktop = root + "/usr/share/applications/veltrano.desktop";
    const QString entry = readFile(desktop);
    // The line breaks on both sides make this match a complete line. %F is the desktop entry code
    // for a list of files, so several files can be opened at once.
    EXPECT_TRUE(entry.contains("\nExec=veltrano %F\n")) << entry.toStdString();
    EXPECT_FALSE(entry.contains("\nPath=")) << entry.toStdString();
    const QString metainfo = root + "/usr/share/metainfo/com.example.veltrano.metainfo.xml";
    EXPECT_TRUE(readFile(metainfo).contains("<launchable type=\"desktop-id\">veltrano.desktop</launchable>"));
    EXPECT_TRUE(readFile(metainfo).contains(QStringLiteral("<release version=\"%1\"").arg(VELTRANO_VERSION)))
        << "the AppStream file names no release of this version";
    // Read from the source tree, not from the package. The text must stand at the very start, so
    // the entry for the current version has to be the topmost one.
    EXPECT_TRUE(readFile(QStringLiteral(VELTRANO_SOURCE_DIR "/assets/debian/changelog"))
                    .startsWith(QStringLiteral("veltrano (%1) ").arg(VELTRANO_VERSION)))
        << "assets/debian/changelog has no entry for this version";

    // The validators are optional: where one is missing a note is printed and the test goes on,
    // since the checks above have already done their work.
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        std::printf("[ NOTE     ] desktop-file-validate is not installed: the desktop entry was not validated\n");
    } else {
        const Ran valid = run("desktop-file-validate", {desktop});
        EXPECT_EQ(valid.status, 0);
        // The output must be empty as well, because a validator can print a warning and still end
        // with status 0.
        EXPECT_EQ(valid.out + valid.err, "");
    }
    if (QStandardPaths::findExecutable("appstreamcli").isEmpty()) {
        std::printf("[ NOTE     ] appstreamcli is not installed: the AppStream file was not validated\n");
    } else {
        // The tree as installed: the AppStream file with its desktop entry and icon.
        // --no-net: the addresses are the product site's, not reachable from here.
        const Ran valid = run("appstreamcli", {"validate-tree", "--no-net", "--pedantic", root});
        // Here the exit status decides, and the printed output serves to explain a failure.
        EXPECT_EQ(valid.status, 0) << valid.out.toStdString() << valid.err.toStdString();
    }
}
