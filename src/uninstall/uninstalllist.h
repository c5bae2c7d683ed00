// The uninstaller's rules without a window: reading Uninstall.txt, what each
// line asks for, which paths it may touch and the desktop entry it removes.
// Shares no code with the converter but the small common library.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace uninstall {

inline constexpr char ListHeader[] = "Veltrano Uninstall";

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

// True when path lies inside folder (or is folder itself, with allowSelf) and
// no folder between them is a symbolic link: what a damaged list names
// elsewhere is never touched. The last part may itself be a link (it is
// removed, not followed).
bool IsInsideFolder(const QString &folder, const QString &path, bool allowSelf);

// Removes a file entry (a file or a link, never a folder); false when it stayed.
bool RemoveFile(const QString &folder, const QString &path);
// Removes one empty folder inside folder (or folder itself).
bool RemoveEmptyFolder(const QString &folder, const QString &path);
// "<SDIR>": the folder, then each of its parents in turn as long as each is
// empty (rmdir removes empty folders only), up to the program folder itself:
// the climb stops there, its parent is never touched.
void RemoveFolderAndEmptyParents(const QString &folder, const QString &path);

// The arguments of a desktop entry's Exec value, read as the freedesktop.org
// desktop entry standard writes them: the string escapes (\s \n \t \r \\) first, then
// the arguments, split at blanks, double-quoted ones holding \" \` \$ \\ for
// the character itself, and "%%" for a percent sign; an argument that is a
// field code alone ("%F") is left out. Nothing when a quote is not closed or a
// quoted backslash escapes anything else.
std::optional<QStringList> ParseExec(const QString &value);

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share).
QString DataHome();
QString DesktopEntryPath();
QString IconPath();
// Removes the desktop entry and the icon when the entry starts this folder's
// veltrano (another installed copy keeps its own).
bool RemoveDesktopEntry(const QString &folder);

} // namespace uninstall
