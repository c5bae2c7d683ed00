/*
 * Maps each kind of user file to a path, either beside the program or in the user's own folders.
 * The choice rests on one value in the product settings, which is looked up again on each call, so
 * nothing is cached here. UserPath() and MakeUserFolders() both take their folders from
 * userFolder(), which keeps the folders made and the paths handed out in step.
 */
#include "common/installation.h"

#include "common/productini.h"

#include <QDir>
#include <QStandardPaths>

namespace common {
namespace {

// Avoids a double slash when the folder already ends in one.
QString joined(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/'))) {
        return folder + name;
    }
    return folder + QLatin1Char('/') + name;
}

QString nameInProgramFolder(UserFile file)
{
    switch (file) {
    case UserFile::SetupIni:
        return QStringLiteral("Setup.ini");
    case UserFile::UserIni:
        return QStringLiteral("User.ini");
    case UserFile::JobList:
        return QStringLiteral("JobList.json");
    case UserFile::Merge:
        return QStringLiteral("Merge");
    case UserFile::Output:
        return QStringLiteral("Output");
    case UserFile::Snapshot:
        return QStringLiteral("Snapshot");
    }
    return {};
}

// The user's folder of one kind for this program: XDG's base directories for
// what the program keeps, the user's own videos and pictures for what it makes.
QString userFolder(UserFile file)
{
    const auto in = [](QStandardPaths::StandardLocation location, const char *name) {
        return joined(QStandardPaths::writableLocation(location), QLatin1String(name));
    };
    switch (file) {
    case UserFile::SetupIni:
    case UserFile::UserIni:
        return in(QStandardPaths::GenericConfigLocation, "veltrano");
    case UserFile::JobList:
        return in(QStandardPaths::GenericDataLocation, "veltrano");
    case UserFile::Merge:
        return in(QStandardPaths::GenericCacheLocation, "veltrano/Merge");
    case UserFile::Output:
        return in(QStandardPaths::MoviesLocation, "Veltrano");
    case UserFile::Snapshot:
        return in(QStandardPaths::PicturesLocation, "Veltrano");
    }
    return {};
}

// For these kinds userFolder() already names the final path; for the others UserPath() still has
// to append a file name.
bool isFolder(UserFile file)
{
    return file == UserFile::Merge || file == UserFile::Output || file == UserFile::Snapshot;
}

} // namespace

bool IsPackageInstall(const QString &programDir)
{
    // Any other value, or none, counts as a program folder install.
    return ProductValue(programDir, QLatin1String(InstallationKey))
               .compare(QLatin1String(PackageInstallation), Qt::CaseInsensitive) == 0;
}

QString UserPath(const QString &programDir, UserFile file)
{
    if (!IsPackageInstall(programDir)) {
        return joined(programDir, nameInProgramFolder(file));
    }
    const QString folder = userFolder(file);
    // With the default folders, Merge stays ~/.cache/veltrano/Merge, while JobList becomes
    // ~/.local/share/veltrano/JobList.json.
    return isFolder(file) ? folder : joined(folder, nameInProgramFolder(file));
}

bool MakeUserFolders(const QString &programDir, QString *failed)
{
    if (!IsPackageInstall(programDir)) {
        return true;
    }
    // UserIni is left out because it shares its folder with SetupIni. A new kind with a folder of
    // its own has to be added here.
    for (const UserFile file : {UserFile::SetupIni, UserFile::JobList, UserFile::Merge, UserFile::Output,
                                UserFile::Snapshot}) {
        const QString folder = userFolder(file);
        // mkpath() also creates missing parents and succeeds when the folder exists, so repeated
        // calls do no harm. The first failure ends the loop, and folders made before it stay.
        if (!QDir().mkpath(folder)) {
            if (failed) {
                *failed = folder;
            }
            return false;
        }
    }
    return true;
}

} // namespace common
