// Uninstall.txt, the list of what an installation put into its program folder:
// written by the install step, extended by Upgrade (and by the converter when
// it finishes an interrupted update), read by Uninstall.
//
// Its first line is ListHeader; each further line is a full path of a file, or
// "<DIR>"/"<SDIR>" followed by a full path of a folder. The paths name the
// folder the list was written in. A program folder can be moved as a whole
// afterwards, so a list is read against where it now stands: the list names
// itself ("<folder>/Uninstall.txt"), and every path under that folder is taken
// to be under the folder the list is in now.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace common::uninstallfile {

inline constexpr char ListHeader[] = "Veltrano Uninstall";
inline constexpr char ListName[] = "Uninstall.txt";

// The lines of the list file: a UTF-8 byte order mark is dropped and lines may
// end with LF or CR LF. Nothing when the first line is not the header.
std::optional<QStringList> ParseList(const QByteArray &bytes);
// The same for the file; nothing when it cannot be read.
std::optional<QStringList> ReadList(const QString &path);

enum class EntryKind { File, Dir, SDir };
struct TEntry {
    EntryKind kind = EntryKind::File;
    QString path;
};
// A line is a folder entry when a marker occurs anywhere in it ("<SDIR>"
// first); the marker is then taken to be the line's first 6 or 5 characters.
TEntry ClassifyLine(const QString &line);
// The line for an entry.
QString EntryLine(const TEntry &entry);

// The folder the list was written in: the folder of its own file entry (the
// first file entry naming an absolute ".../Uninstall.txt"). Nothing when the
// list does not name itself.
std::optional<QString> WrittenFolder(const QStringList &lines);

// The entry of a line as it applies to a list now standing in folder: a path
// under the folder the list was written in is moved under folder.
TEntry EntryAt(const QString &line, const std::optional<QString> &writtenIn, const QString &folder);

// The list's lines with every path moved from the folder it was written in to
// folder (the header stays first).
QStringList Rebased(const QStringList &lines, const QString &folder);

} // namespace common::uninstallfile
