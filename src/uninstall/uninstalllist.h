// The uninstaller's rules without a window: reading Uninstall.txt, what each
// line asks for, which paths it may touch and the desktop entry it removes.
// Shares no code with the converter but the small common library.
#pragma once

#include "common/uninstallfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace uninstall {

// The list file's format (common/uninstallfile.h), shared with Upgrade and
// the converter, which add what an update brings.
using common::uninstallfile::ClassifyLine;
using common::uninstallfile::EntryAt;
using common::uninstallfile::EntryKind;
using common::uninstallfile::ListHeader;
using common::uninstallfile::ParseList;
using common::uninstallfile::ReadList;
using common::uninstallfile::TEntry;
using common::uninstallfile::WrittenFolder;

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

// What an update leaves in the program folder until it is applied or given up
// (the staged files and the backups under Update/, Update.dat, the journal of
// an interrupted update, Update.result): none of it is listed, all of it goes.
void RemoveUpdateFiles(const QString &folder);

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
