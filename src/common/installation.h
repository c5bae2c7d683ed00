// How this copy of Veltrano was installed, and so where each user's own files
// live. A program folder its user owns (the build's dist folder, an install by
// tools/install.sh) keeps them beside the program, as it always has. A program
// folder the system's package manager installed says so in its Product.ini
// ("Installation=package", a line the Debian package alone ships); no user may
// write there, so each user keeps them in the XDG base directories, and the
// package manager alone updates and removes the program.
#pragma once

#include <QString>

namespace common {

inline constexpr char InstallationKey[] = "Installation";
inline constexpr char PackageInstallation[] = "package";

// Whether the package manager installed the program in programDir.
bool IsPackageInstall(const QString &programDir);

// What a user makes and the program keeps.
enum class UserFile {
    SetupIni, // Setup.ini, the settings
    UserIni,  // User.ini, the saved profiles
    JobList,  // JobList.json, the kept job list (a damaged one is kept beside it)
    Merge,    // the folder of a run's temporary merge clips
    Output,   // the default output folder
    Snapshot, // the default snapshot folder
};

// Where one of them is for the program in programDir (a trailing separator is
// allowed). In a program folder: programDir/Setup.ini, User.ini, JobList.json,
// Merge, Output, Snapshot. In a package installation:
//   Setup.ini, User.ini  $XDG_CONFIG_HOME/veltrano (default ~/.config/veltrano)
//   JobList.json         $XDG_DATA_HOME/veltrano (default ~/.local/share/veltrano)
//   Merge                $XDG_CACHE_HOME/veltrano/Merge (default ~/.cache/veltrano/Merge)
//   Output, Snapshot     Veltrano in the user's videos and pictures folders
//                        (XDG_VIDEOS_DIR, XDG_PICTURES_DIR; default ~/Videos, ~/Pictures)
QString UserPath(const QString &programDir, UserFile file);

// Makes the folders of a package installation's user files where they are
// missing (a program folder has its own from its layout, and nothing is made
// for it). False, with the folder that could not be made, otherwise.
bool MakeUserFolders(const QString &programDir, QString *failed = nullptr);

} // namespace common
