// Files and folders handed to the program at start: the operands of its
// command line (what a file manager's "Open with" passes), and the lines
// through which a second copy hands them to the copy already running.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace app {

struct TStartPaths {
    QStringList files;   // absolute paths of existing files, in the order given
    QStringList folders; // absolute paths of existing folders
    QStringList errors;  // "PATH: reason" for each operand that was left out
    QString usageError;  // an option this program does not take; nothing else is then valid
    bool isEmpty() const { return files.isEmpty() && folders.isEmpty(); }
};

// An option rather than an operand: "-x" or "--word" ("-" alone is an operand;
// "--" ends the options and is handled by the callers).
bool IsOption(const QString &argument);

// The operands (without the program name): relative paths are taken from
// `currentDir`, "file:" URLs as the local file they name, "--" ends the
// options. A path that exists neither as a file nor as a folder is left out
// with a reason.
TStartPaths StartPathsFromArguments(const QStringList &arguments, const QString &currentDir);

// What a second copy sends through the single-instance socket: one line per
// path ("file " or "folder " and the path's bytes in base64, since a file
// name may hold a line break), then "activate".
QByteArray HandOverRequest(const TStartPaths &paths);

// One line of that request (its line break removed). Returns false for a line
// that is not a path line ("activate", or anything unknown).
bool ParseHandOverLine(const QByteArray &line, QString &path, bool &isFolder);

// The longest line the running copy reads; longer ones are dropped.
inline constexpr qsizetype MaxHandOverLine = 64 * 1024;

} // namespace app
