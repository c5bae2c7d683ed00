// The program's command line: converting and checking files without a window.
//
//   veltrano --list-profiles
//   veltrano --convert --profile NAME_OR_NUMBER [--output DIR] [--audio-track N|LANG|all]
//            [--subtitle N|LANG|none] [--burn-subtitle] [--forced-only] [--deinterlace auto|on|off] FILE...
//   veltrano --check --profile NAME_OR_NUMBER FILE
//   veltrano --help | --version
//
// It uses the program folder's format.dat and User.ini, the options builder,
// the engine, the output naming and the device check of the window; it reads
// Setup.ini (the output folder) but never writes it, and never takes the
// window's single-instance lock, so it runs beside an open window.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

namespace profiles {
struct TCatalogue;
}

namespace app {

// Exit statuses: every file done (and playing on its device); some file
// failed; the command itself could not run (bad usage, unknown profile, no
// output folder, missing program files).
inline constexpr int ExitOk = 0;
inline constexpr int ExitFileFailed = 1;
inline constexpr int ExitUsage = 2;

struct TCommandLine {
    enum class Mode { None, Help, Version, ListProfiles, Convert, Check };
    Mode mode = Mode::None;
    QString profile;   // --profile
    QString output;    // --output; empty: the configured output folder
    QString audioTrack;  // --audio-track N|LANG|all; empty: the file's default (the profile's language)
    QString subtitle;    // --subtitle N|LANG|none; empty: a track the file marks default or forced
    bool burnSubtitle = false; // --burn-subtitle
    bool forcedOnly = false;   // --forced-only
    QString deinterlace; // --deinterlace auto|on|off; empty: as set in the window
    QStringList files; // operands
    QString error;     // set when the arguments make no sense; mode is then None
};

// Whether the arguments (without the program name) ask for the command line
// rather than the window: any option does (an argument starting with "-",
// before a "--"). Files and folders alone open the window with them added.
bool WantsCommandLine(const QStringList &arguments);

// GNU style: long options with "=VALUE" or a separate value, "-h", "-V",
// "--" ends the options.
TCommandLine ParseCommandLine(const QStringList &arguments);

// The catalogue index a --profile value names: a number counts from 1 as
// --list-profiles shows; anything else is a profile's name, letter case aside.
// -1 with the reason in `error` when it names none (or several).
int FindProfile(const profiles::TCatalogue &catalogue, const QString &nameOrNumber, QString *error);

// Runs a parsed command line with the program folder's files; messages and
// progress go to `err`, results to `out`. Returns the exit status.
int RunCommandLine(const TCommandLine &command, const QString &programDir, std::FILE *out, std::FILE *err);

// The text of --help.
QString UsageText();

} // namespace app
